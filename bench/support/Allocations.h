#pragma once

// Counts the calls of operator new in the whole program (every thread), for benchmarks that report
// allocations per item. The counting operators are defined once, in the benchmark program that
// includes Allocations.cpp among its sources.
#include <atomic>
#include <cstdint>

namespace benchalloc {

extern std::atomic<uint64_t> count;
// The calls made on the calling thread.
uint64_t onThisThread();

// Allocations made while `work` runs, on any thread.
template<class F> uint64_t during(F&& work)
{
    const uint64_t before = count.load(std::memory_order_relaxed);
    work();
    return count.load(std::memory_order_relaxed) - before;
}

} // namespace benchalloc
