// Attribute lookups and updates for 0..5 entries: packed_storage (linear, exact-size array)
// against std::unordered_map. Keys looked up are present except with 0 entries. The "ratio" counter
// is subject time / baseline time over the same number of runs.
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <framework/stdext/packed_storage.h>
#include <unordered_map>

namespace {

void BM_PackedStorageGet(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    stdext::packed_storage<uint8> s;
    std::unordered_map<uint8, uint32> m;
    for (int k = 0; k < n; ++k) {
        s.set(uint8(k * 3), uint32(k));
        m[uint8(k * 3)] = uint32(k);
    }
    const uint8 key = uint8(n > 0 ? (n - 1) * 3 : 0);
    compare(
        state, [&] { benchmark::DoNotOptimize(s.get<uint32>(key)); },
        [&] {
            auto it = m.find(key);
            benchmark::DoNotOptimize(it != m.end() ? it->second : 0u);
        });
}
BENCHMARK(BM_PackedStorageGet)->DenseRange(0, 5);

// Fills an empty container with n entries: every packed insert reallocates.
void BM_PackedStorageSet(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    compare(
        state,
        [n] {
            stdext::packed_storage<uint8> s;
            for (int k = 0; k < n; ++k)
                s.set(uint8(k), uint32(k));
            s.set(uint8(0), uint32(7)); // and one in-place replacement
            benchmark::DoNotOptimize(s.size());
        },
        [n] {
            std::unordered_map<uint8, uint32> m;
            for (int k = 0; k < n; ++k)
                m[uint8(k)] = uint32(k);
            m[uint8(0)] = 7;
            benchmark::DoNotOptimize(m.size());
        });
}
BENCHMARK(BM_PackedStorageSet)->DenseRange(0, 5);

} // namespace
