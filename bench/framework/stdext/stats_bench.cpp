// Nanoseconds per sample of Stats::add and ProfileScope, alone and with two threads recording into
// the same name, against a bare pair of steady_clock::now() calls (the least a timed sample costs).
#include <framework/stdext/ProfileScope.h>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

double clockPairSeconds(int64_t samples)
{
    const auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < samples; ++i) {
        auto a = std::chrono::steady_clock::now();
        auto b = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

// Each thread compares its own loop with the baseline run on the same thread right after it.
template<typename Body>
void measure(benchmark::State& state, Body body)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        body();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Averaged over the threads, so the label cannot carry it.
    state.counters["ratio"] = benchmark::Counter(
        elapsed.count() / clockPairSeconds(static_cast<int64_t>(state.iterations())), benchmark::Counter::kAvgThreads);
    if (state.thread_index() == 0) {
        state.SetLabel("ratio vs a clock pair, no goal: reported");
        g_stats.clearAll();
    }
}

void BM_ClockPair(benchmark::State& state)
{
    for (auto _ : state) {
        auto a = std::chrono::steady_clock::now();
        auto b = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_ClockPair)->Threads(1)->Threads(2);

void BM_StatsAdd(benchmark::State& state)
{
    measure(state, [] { g_stats.add(3, 12, "Protocol::onRecv"); });
}
BENCHMARK(BM_StatsAdd)->Threads(1)->Threads(2);

void BM_StatsAddSample(benchmark::State& state)
{
    measure(state, [] { g_stats.add(3, StatsSample{12, "Protocol::onRecv", {}}); });
}
BENCHMARK(BM_StatsAddSample)->Threads(1)->Threads(2);

void BM_ProfileScope(benchmark::State& state)
{
    measure(state, [] { ProfileScope scope(3, "Protocol::onRecv"); });
}
BENCHMARK(BM_ProfileScope)->Threads(1)->Threads(2);

} // namespace
