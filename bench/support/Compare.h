#pragma once

// Runs a subject beside its yardstick and reports subject ÷ yardstick as the "ratio" counter, with the
// goal beside it ("goal_max" and the label). Both sides run the same number of times in alternating
// rounds on this thread's CPU time (on a loaded machine wall time mostly measures the other processes);
// the best round of each side counts. Under callgrind the inclusive instruction counts of
// measureSubject and measureYardstick give the same ratio in instructions
// (bench/support/instructions.sh prints it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>

inline double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template<class F>
double secondsFor(F&& f, int64_t runs)
{
    const double start = threadCpuSeconds();
    for (int64_t i = 0; i < runs; ++i)
        f();
    return threadCpuSeconds() - start;
}

// Two names callgrind can tell apart.
template<class F>
[[gnu::noinline]] double measureSubject(F& f, int64_t runs)
{
    return secondsFor(f, runs);
}
template<class F>
[[gnu::noinline]] double measureYardstick(F& f, int64_t runs)
{
    return secondsFor(f, runs);
}

// Prints the ratio with its goal (goalMax 0: no goal, the ratio is only reported).
inline void reportRatio(benchmark::State& state, double ratio, double goalMax)
{
    state.counters["ratio"] = ratio;
    char label[96];
    if (goalMax > 0) {
        state.counters["goal_max"] = goalMax;
        std::snprintf(label, sizeof label, "ratio %.2f, goal <= %.2f: %s", ratio, goalMax,
                      ratio <= goalMax ? "holds" : "MISSED");
    } else {
        std::snprintf(label, sizeof label, "ratio %.2f, no goal: reported", ratio);
    }
    state.SetLabel(label);
}

// Beside the ratio, a goal on the subject's own time: the counter `name` holds the value and the label
// says whether it stays under the goal.
inline void reportTimeGoal(benchmark::State& state, const char* name, double value, double goal, const char* unit)
{
    state.counters[name] = value;
    char label[128];
    std::snprintf(label, sizeof label, "ratio %.2f; %s %.2f %s, goal < %.0f %s: %s",
                  static_cast<double>(state.counters["ratio"]), name, value, unit, goal, unit,
                  value < goal ? "holds" : "MISSED");
    state.SetLabel(label);
}

// Returns the subject's seconds per run in its best round. `minRuns` a round and side: lower it for
// subjects that take a large fraction of a second.
template<class Subject, class Yardstick>
double compare(benchmark::State& state, Subject&& subject, Yardstick&& yardstick, double goalMax = 0,
               int64_t minRuns = 10)
{
    for (auto _ : state)
        subject();
    // About a fifth of the timed loop per round and side.
    const int64_t runs = std::max<int64_t>(state.iterations() / 5, minRuns);
    secondsFor(yardstick, runs / 10); // warm up
    double best[2] = {1e9, 1e9};
    for (int round = 0; round < 5; ++round) {
        best[0] = std::min(best[0], measureSubject(subject, runs));
        best[1] = std::min(best[1], measureYardstick(yardstick, runs));
    }
    reportRatio(state, best[0] / best[1], goalMax);
    return best[0] / static_cast<double>(runs);
}
