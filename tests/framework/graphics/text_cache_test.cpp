// The text cache's keys, storage and trimming (no GL: entries only).
#include <framework/core/Clock.h>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/TextCache.h>
#include <gtest/gtest.h>

namespace {

TEST(TextCache, KeyFollowsTheRollingHash)
{
    // "A" (65), box 10x20, alignment 5, font 7, all wrapping at 64 bits.
    uint64 h = 1125899906842597ULL;
    // Each step multiplies by 31 before adding, so the order of the parts matters: text bytes
    // first, then width, height, alignment and font id.
    h = h * 31 + 65;
    const uint64 expected = (((h * 31 + 10) * 31 + 20) * 31 + 5) * 31 + 7;
    EXPECT_EQ(TextCache::makeKey("A", Size(10, 20), 5, 7), expected);
    // Bytes count as signed: 0xE9 adds -23.
    uint64 s = 1125899906842597ULL * 31 - 23;
    // A zero part still costs its multiplication by 31, so the four zeros after the byte are not
    // skipped.
    EXPECT_EQ(TextCache::makeKey("\xe9", Size(0, 0), 0, 0), (((s * 31) * 31) * 31) * 31);
}

// Fonts that are never loaded are enough for keys and entries.
BitmapFontPtr newFont()
{
    return BitmapFontPtr(new BitmapFont("keys"));
}

TEST(TextCache, LookupStoresOnceAndRefusesEmptyLayouts)
{
    TextCache cache;
    const BitmapFontPtr font = newFont();
    const uint64 key = cache.lookup(font, "hello", Size(50, 12), 5);
    // With nothing stored before it, the layout gets its plain hash as key, built with the font's
    // id.
    EXPECT_EQ(key, TextCache::makeKey("hello", Size(50, 12), 5, uint64(font->getId())));
    EXPECT_EQ(cache.lookup(font, "hello", Size(50, 12), 5), key);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.touch(key));
    EXPECT_FALSE(cache.touch(key + 1));

    // A key of 0 stands for a refused layout: empty text, a negative width or height, or no font.
    // The size check below shows that none of them left an entry.
    EXPECT_EQ(cache.lookup(font, "", Size(50, 12), 5), 0u);
    EXPECT_EQ(cache.lookup(font, "x", Size(-1, 12), 5), 0u);
    EXPECT_EQ(cache.lookup(font, "x", Size(1, -1), 5), 0u);
    EXPECT_EQ(cache.lookup(nullptr, "x", Size(1, 1), 5), 0u);
    EXPECT_EQ(cache.size(), 1u);
}

TEST(TextCache, EachPartOfTheLayoutMakesItsOwnKey)
{
    TextCache cache;
    const BitmapFontPtr font = newFont(), other = newFont();
    const uint64 base = cache.lookup(font, "label", Size(80, 14), Fw::AlignLeft);
    // Each lookup differs from the base in exactly one part: alignment, width, height, font or
    // letter case.
    const uint64 changed[] = {
        cache.lookup(font, "label", Size(80, 14), Fw::AlignCenter),
        cache.lookup(font, "label", Size(81, 14), Fw::AlignLeft),
        cache.lookup(font, "label", Size(80, 13), Fw::AlignLeft),
        cache.lookup(other, "label", Size(80, 14), Fw::AlignLeft),
        cache.lookup(font, "Label", Size(80, 14), Fw::AlignLeft),
    };
    for (uint64 key : changed)
        EXPECT_NE(key, base);
    // The loop compares only with the base; six entries show that the five changed layouts also
    // differ from one another.
    EXPECT_EQ(cache.size(), 6u);
    const TextRenderCachePtr entry = cache.touch(base);
    EXPECT_EQ(entry->font, font);
    EXPECT_EQ(entry->text, "label");
    EXPECT_EQ(entry->size, Size(80, 14));
}

TEST(TextCache, CollidingLayoutsNeverShareAnEntry)
{
    // "Aa" and "BB" hash alike (65 * 31 + 97 = 66 * 31 + 66).
    TextCache cache;
    const BitmapFontPtr font = newFont();
    // The texts hash alike before the box, alignment and font are folded in, so they collide for
    // any equal values of those. The rest of the test depends on it.
    ASSERT_EQ(TextCache::makeKey("Aa", Size(9, 9), 0, 1), TextCache::makeKey("BB", Size(9, 9), 0, 1));
    const uint64 aa = cache.lookup(font, "Aa", Size(9, 9), 0);
    const uint64 bb = cache.lookup(font, "BB", Size(9, 9), 0);
    EXPECT_EQ(bb, aa + TextCache::kShards) << "the next key of the same shard";
    EXPECT_EQ(TextCache::shardOf(bb), TextCache::shardOf(aa));
    // Asking again must find each layout by its own content, even though both start from the same
    // hash.
    EXPECT_EQ(cache.lookup(font, "BB", Size(9, 9), 0), bb);
    EXPECT_EQ(cache.lookup(font, "Aa", Size(9, 9), 0), aa);
    EXPECT_EQ(cache.touch(aa)->layoutText, "Aa");
    EXPECT_EQ(cache.touch(bb)->layoutText, "BB");
}

TEST(TextCache, AgeLimitByShardSize)
{
    const struct
    {
        size_t entries;
        // Limits are in milliseconds and change just past 99, 250 and 500 entries. The 0 for small
        // shards means no trimming, not an immediate one.
        int64 limit;
    } cases[] = {{99, 0}, {100, 1000}, {250, 1000}, {251, 100}, {500, 100}, {501, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(TextCache::ageLimit(c.entries), c.limit) << c.entries;
}

// Stores `count` layouts whose keys fall in `shard`; their keys.
std::vector<uint64> fillShard(TextCache& cache, const BitmapFontPtr& font, size_t shard, int count,
                              const std::string& prefix)
{
    std::vector<uint64> keys;
    // Tries numbered texts until enough of them hash into the shard; the others are never stored,
    // so no other shard fills. The box, alignment and font id must match those of the lookup
    // below, and `shard` must be one that shardOf can return, or the loop finds nothing.
    for (int i = 0; int(keys.size()) < count; ++i) {
        const std::string text = prefix + std::to_string(i);
        if (TextCache::shardOf(TextCache::makeKey(text, Size(1, 1), 0, uint64(font->getId()))) == shard)
            keys.push_back(cache.lookup(font, text, Size(1, 1), 0));
    }
    return keys;
}

TEST(TextCache, EvictVisitsOneShardPerCall)
{
    TextCache cache;
    const BitmapFontPtr font = newFont();
    g_clock.updateTo(10'000'000);        // 10 s
    fillShard(cache, font, 0, 120, "t"); // the shard visited first
    fillShard(cache, font, 1, 1, "o");
    const size_t total = cache.size();

    g_clock.updateTo(10'500'000); // half a second later: younger than the one-second limit
    cache.evict();
    EXPECT_EQ(cache.size(), total);

    // The entries are now 2 s old, past the limit of 1000 ms for 120 entries. The earlier call
    // already moved on from shard 0, so a full round is needed to reach it again. The lone entry
    // of shard 1 is as old but stays, its shard being under 100.
    g_clock.updateTo(12'000'000);
    for (int i = 0; i < TextCache::kShards; ++i)
        cache.evict();
    EXPECT_EQ(cache.size(), total - 120) << "only the full shard is trimmed";
    // The clock is shared by all tests, so the time set here must not carry over.
    g_clock.update();
}

TEST(TextCache, TrimmingFollowsTheShardsFill)
{
    const BitmapFontPtr font = newFont();
    const struct
    {
        int entries;
        int64 drawnAgo; // of the one entry drawn since
        bool drawnStays;
        size_t left;
    } cases[] = {
        {99, 5000, true, 99}, // too few to trim, however old
        {100, 999, true, 1},  // the rest, 5 s old, go
        {100, 1001, false, 0}, {600, 9, true, 1}, {600, 11, false, 0},
    };
    for (const auto& c : cases) {
        TextCache cache;
        g_clock.updateTo(100'000'000);
        const auto keys = fillShard(cache, font, 0, c.entries, "e");
        // Touching renews an entry's time of last use. For 999 this sets the clock to 104,001,000,
        // so at the trim entry 7 is 999 ms old and the others 5000 ms.
        g_clock.updateTo(105'000'000 - c.drawnAgo * 1000);
        ASSERT_TRUE(cache.touch(keys[7]));
        g_clock.updateTo(105'000'000);
        // One call is enough: a new cache visits shard 0 first, where all the entries are.
        cache.evict();
        EXPECT_EQ(bool(cache.touch(keys[7])), c.drawnStays) << c.entries << " entries, drawn " << c.drawnAgo;
        EXPECT_EQ(cache.size(), c.left) << c.entries << " entries, drawn " << c.drawnAgo;
    }
    g_clock.update();
}

TEST(TextCache, AMemoServesItsLayoutUntilSomethingChangesOrLeaves)
{
    TextCache cache;
    const BitmapFontPtr font = newFont(), other = newFont();
    TextLayoutMemo memo;
    uint64 key = 0;
    const TextRenderCachePtr first = cache.acquire(font, "12", Size(30, 30), Fw::AlignBottomRight, key, memo);
    ASSERT_TRUE(first);
    uint64 again = 0;
    // The unchanged layout returns the same entry and still fills in the key, which starts at 0
    // here.
    EXPECT_EQ(cache.acquire(font, "12", Size(30, 30), Fw::AlignBottomRight, again, memo), first);
    EXPECT_EQ(again, key);

    // Each part of the layout asks the cache again, and gets the layout's own key.
    const struct
    {
        BitmapFontPtr font;
        std::string text;
        Size size;
        int alignment;
    } changes[] = {{font, "13", Size(30, 30), Fw::AlignBottomRight},
                   {font, "13", Size(31, 30), Fw::AlignBottomRight},
                   {font, "13", Size(31, 30), Fw::AlignCenter},
                   {other, "13", Size(31, 30), Fw::AlignCenter}};
    // Each row changes one part of the layout the memo last held: text, width, alignment, then
    // font.
    for (const auto& c : changes) {
        uint64 changed = 0;
        cache.acquire(c.font, c.text, c.size, c.alignment, changed, memo);
        EXPECT_EQ(changed, cache.lookup(c.font, c.text, c.size, c.alignment)) << c.text;
        EXPECT_EQ(changed, TextCache::makeKey(c.text, c.size, c.alignment, uint64(c.font->getId()))) << c.text;
    }

    // Entries that left the cache are not served from the memo: the layout is stored again.
    cache.clear();
    // The layout is the one the memo served last, so only the clearing can make it ask the cache
    // again.
    const TextRenderCachePtr afterClear = cache.acquire(other, "13", Size(31, 30), Fw::AlignCenter, key, memo);
    EXPECT_NE(afterClear, nullptr);
    EXPECT_EQ(cache.find(key), afterClear);

    g_clock.updateTo(200'000'000);
    // These push the shard of `key` past 100 entries, so the 1000 ms limit applies to it; alone,
    // the entry would never be trimmed.
    const auto keys = fillShard(cache, font, TextCache::shardOf(key), 120, "m");
    g_clock.updateTo(210'000'000);
    for (int i = 0; i < TextCache::kShards; ++i)
        cache.evict();
    ASSERT_FALSE(cache.find(key)) << "trimmed with the other old entries";
    const TextRenderCachePtr afterTrim = cache.acquire(other, "13", Size(31, 30), Fw::AlignCenter, key, memo);
    // `afterClear` still holds the old entry, so the new one cannot reuse its address and the
    // pointers can be compared.
    EXPECT_NE(afterTrim, afterClear);
    EXPECT_EQ(cache.find(key), afterTrim);
    g_clock.update();
}

} // namespace
