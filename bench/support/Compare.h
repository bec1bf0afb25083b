#pragma once

// Runs a subject beside its baseline and reports subject time / baseline time as the "ratio" counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

template<class F>
double secondsFor(F&& f, int64_t runs)
{
    auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < runs; ++i)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template<class Subject, class Baseline>
void compare(benchmark::State& state, Subject&& subject, Baseline&& baseline)
{
    for (auto _ : state)
        subject();
    const int64_t runs = std::max<int64_t>(state.iterations(), 1000);
    secondsFor(baseline, runs / 10); // warm up
    state.counters["ratio"] = secondsFor(subject, runs) / secondsFor(baseline, runs);
}
