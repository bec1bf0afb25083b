// The text cache's keys, storage and trimming (no GL: entries only).
#include <framework/core/Clock.h>
#include <framework/graphics/TextCache.h>
#include <gtest/gtest.h>

namespace {

TEST(TextCache, KeyFollowsTheRollingHash)
{
    // "A" (65), box 10x20, alignment 5, font 7, all wrapping at 64 bits.
    uint64 h = 1125899906842597ULL;
    h = h * 31 + 65;
    const uint64 expected = (((h * 31 + 10) * 31 + 20) * 31 + 5) * 31 + 7;
    EXPECT_EQ(TextCache::makeKey("A", Size(10, 20), 5, 7), expected);
    // Bytes count as signed: 0xE9 adds -23.
    uint64 s = 1125899906842597ULL * 31 - 23;
    EXPECT_EQ(TextCache::makeKey("\xe9", Size(0, 0), 0, 0), (((s * 31) * 31) * 31) * 31);
}

TEST(TextCache, LookupStoresOnceAndRefusesEmptyLayouts)
{
    TextCache cache;
    const uint64 key = cache.lookup(3, nullptr, "hello", Size(50, 12), 5);
    EXPECT_EQ(key, TextCache::makeKey("hello", Size(50, 12), 5, 3));
    EXPECT_EQ(cache.lookup(3, nullptr, "hello", Size(50, 12), 5), key);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.touch(key));
    EXPECT_FALSE(cache.touch(key + 1));

    EXPECT_EQ(cache.lookup(3, nullptr, "", Size(50, 12), 5), 0u);
    EXPECT_EQ(cache.lookup(3, nullptr, "x", Size(-1, 12), 5), 0u);
    EXPECT_EQ(cache.lookup(0, nullptr, "x", Size(1, 1), 5), 0u);
    EXPECT_EQ(cache.size(), 1u);
}

TEST(TextCache, AgeLimitByShardSize)
{
    const struct
    {
        size_t entries;
        int64 limit;
    } cases[] = {{99, 0}, {100, 1000}, {250, 1000}, {251, 100}, {500, 100}, {501, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(TextCache::ageLimit(c.entries), c.limit) << c.entries;
}

TEST(TextCache, EvictVisitsOneShardPerCall)
{
    TextCache cache;
    g_clock.updateTo(10'000'000); // 10 s
    // 120 keys in the shard visited first (keys are spread by key % 10).
    int stored = 0;
    for (int i = 0; stored < 120; ++i) {
        const std::string text = "t" + std::to_string(i);
        if (TextCache::makeKey(text, Size(1, 1), 0, 1) % TextCache::kShards == 0) {
            cache.lookup(1, nullptr, text, Size(1, 1), 0);
            ++stored;
        }
    }
    for (int i = 0;; ++i) {
        const std::string text = "o" + std::to_string(i);
        if (TextCache::makeKey(text, Size(1, 1), 0, 1) % TextCache::kShards == 1) {
            cache.lookup(1, nullptr, text, Size(1, 1), 0);
            break;
        }
    }
    const size_t total = cache.size();

    g_clock.updateTo(10'500'000); // half a second later: younger than the one-second limit
    cache.evict();
    EXPECT_EQ(cache.size(), total);

    g_clock.updateTo(12'000'000);
    for (int i = 0; i < TextCache::kShards; ++i)
        cache.evict();
    EXPECT_EQ(cache.size(), total - 120) << "only the full shard is trimmed";
    g_clock.update();
}

} // namespace
