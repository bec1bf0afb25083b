// The text cache's lookup of a text already stored (the per-frame cost of every recorded text)
// against a plain hash-map lookup of the same string under a mutex.
#include <benchmark/benchmark.h>
#include <framework/graphics/TextCache.h>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::vector<std::string> labels()
{
    std::vector<std::string> texts;
    for (int i = 0; i < 1000; ++i)
        texts.push_back("Label number " + std::to_string(i) + " of a window");
    return texts;
}

void BM_TextCacheLookupHit(benchmark::State& state)
{
    TextCache cache;
    const auto texts = labels();
    for (const auto& text : texts)
        cache.lookup(1, nullptr, text, Size(200, 14), 5);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.lookup(1, nullptr, texts[i], Size(200, 14), 5));
        i = (i + 1) % texts.size();
    }
}
BENCHMARK(BM_TextCacheLookupHit);

void BM_HashMapLookupBaseline(benchmark::State& state)
{
    std::mutex mutex;
    std::unordered_map<std::string, int> map;
    const auto texts = labels();
    for (size_t k = 0; k < texts.size(); ++k)
        map[texts[k]] = int(k);
    size_t i = 0;
    for (auto _ : state) {
        std::lock_guard<std::mutex> lock(mutex);
        benchmark::DoNotOptimize(map.find(texts[i]));
        i = (i + 1) % texts.size();
    }
}
BENCHMARK(BM_HashMapLookupBaseline);

} // namespace
