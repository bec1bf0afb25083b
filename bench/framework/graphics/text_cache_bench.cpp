// The text cache's per-frame work: a frame of 2,000 lookups of texts already stored (what the logic
// thread pays for its recorded texts) beside the same lookups in a plain hash map under a mutex, and
// one trim step over a full shard beside a plain walk of a map of the same size.
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <framework/core/Clock.h>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/TextCache.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kTextsPerFrame = 2000;

std::vector<std::string> labels()
{
    std::vector<std::string> texts;
    for (int i = 0; i < kTextsPerFrame; ++i)
        texts.push_back("Label number " + std::to_string(i) + " of a window");
    return texts;
}

void BM_TextCacheFrameOfLookups(benchmark::State& state)
{
    TextCache cache;
    const BitmapFontPtr font(new BitmapFont("bench"));
    const auto texts = labels();
    for (const auto& text : texts)
        cache.lookup(font, text, Size(200, 14), 5);

    std::mutex mutex;
    std::unordered_map<std::string, int> map;
    for (size_t k = 0; k < texts.size(); ++k)
        map[texts[k]] = int(k);

    // An ordered map and the layout check come on top of the hash lookup, hence the goal of 2.5.
    compare(
        state,
        [&] {
            for (const auto& text : texts)
                benchmark::DoNotOptimize(cache.lookup(font, text, Size(200, 14), 5));
        },
        [&] {
            for (const auto& text : texts) {
                std::lock_guard<std::mutex> lock(mutex);
                benchmark::DoNotOptimize(map.find(text));
            }
        },
        2.5);
    state.SetItemsProcessed(state.iterations() * kTextsPerFrame);
}
BENCHMARK(BM_TextCacheFrameOfLookups);

// A step over a shard of 600 fresh entries: the 10 ms limit applies and nothing is old enough.
void BM_TextCacheEvictStep(benchmark::State& state)
{
    TextCache cache;
    const BitmapFontPtr font(new BitmapFont("bench"));
    g_clock.update();
    for (int i = 0; cache.size() < 6000; ++i)
        cache.lookup(font, "entry " + std::to_string(i), Size(100, 14), 5);

    std::map<uint64, std::shared_ptr<TextRenderCache>> plain;
    for (uint64 k = 0; k < 600; ++k)
        plain[k] = std::make_shared<TextRenderCache>();
    std::mutex mutex;
    const int64 oldest = g_clock.millis() - 10;

    compare(
        state, [&] { cache.evict(); },
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            int stale = 0;
            for (const auto& [key, entry] : plain)
                stale += entry->lastUse < oldest;
            benchmark::DoNotOptimize(stale);
        },
        1.5);
}
BENCHMARK(BM_TextCacheEvictStep);

} // namespace
