// Event dispatcher throughput against a plain mutex + std::deque queue of callbacks (the least a
// cross-thread queue can cost); the "ratio" counter is subject time / baseline time over the same
// number of runs. The dispatcher also pays for one statistics sample per event and per poll.
#include <algorithm>
#include <atomic>
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <deque>
#include <framework/core/Clock.h>
#include <framework/core/EventDispatcher.h>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace {

constexpr int kBatch = 1000;
constexpr int kProducers = 3;
constexpr int kPerProducer = 10000;
constexpr int kPendingTimers = 10000;

// The baseline: callbacks queued under one mutex, taken out in one swap per poll.
class MutexDequeQueue
{
public:
    void add(std::function<void()> callback)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(callback));
    }
    void poll()
    {
        std::deque<std::function<void()>> events;
        {
            std::lock_guard lock(m_mutex);
            events.swap(m_events);
        }
        for (auto& callback : events)
            callback();
    }

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_events;
};

void BM_Dispatcher_SameThreadAddPoll(benchmark::State& state)
{
    EventDispatcher dispatcher(1);
    MutexDequeQueue queue;
    int64_t sum = 0;
    compare(
        state,
        [&] {
            for (int i = 0; i < kBatch; ++i)
                dispatcher.addEvent("bench", [&sum, i] { sum += i; });
            dispatcher.poll();
        },
        [&] {
            for (int i = 0; i < kBatch; ++i)
                queue.add([&sum, i] { sum += i; });
            queue.poll();
        });
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Dispatcher_SameThreadAddPoll);

// Three producer threads post while this thread polls until every event has run.
template<typename Queue> void threeProducers(Queue& queue)
{
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&] {
            for (int i = 0; i < kPerProducer; ++i)
                queue.add([&done] { done.fetch_add(1, std::memory_order_relaxed); });
        });
    while (done.load(std::memory_order_relaxed) < kProducers * kPerProducer)
        queue.poll();
    for (std::thread& producer : producers)
        producer.join();
}

struct DispatcherQueue
{
    EventDispatcher dispatcher{1};
    void add(const std::function<void()>& callback) { dispatcher.addEvent("bench", callback); }
    void poll() { dispatcher.poll(); }
};

// Wall time, as the producers' work is not this thread's: the best of five alternating rounds a side.
void BM_Dispatcher_ThreeProducers(benchmark::State& state)
{
    DispatcherQueue dispatcher;
    MutexDequeQueue queue;
    for (auto _ : state)
        threeProducers(dispatcher);
    const auto wallSeconds = [](auto& q) {
        const auto start = std::chrono::steady_clock::now();
        threeProducers(q);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double best[2] = {1e9, 1e9};
    for (int round = 0; round < 5; ++round) {
        best[0] = std::min(best[0], wallSeconds(dispatcher));
        best[1] = std::min(best[1], wallSeconds(queue));
    }
    reportRatio(state, best[0] / best[1], 0);
    state.SetItemsProcessed(state.iterations() * kProducers * kPerProducer);
}
BENCHMARK(BM_Dispatcher_ThreeProducers)->UseRealTime()->Unit(benchmark::kMillisecond);

// Scheduling and running due timers while 10^4 others wait far in the future, against a
// mutex-guarded priority queue of (due time, callback).
void BM_Dispatcher_ScheduledWith10kPending(benchmark::State& state)
{
    g_clock.updateTo(1000000);
    EventDispatcher dispatcher(1);
    std::vector<ScheduledEventPtr> pending;
    for (int i = 0; i < kPendingTimers; ++i)
        pending.push_back(dispatcher.scheduleEvent(
            "pending", [] {}, 1000000 + i));

    using Entry = std::pair<int64_t, std::function<void()>>;
    struct Later
    {
        bool operator()(const Entry& a, const Entry& b) const { return a.first > b.first; }
    };
    std::mutex mutex;
    std::priority_queue<Entry, std::vector<Entry>, Later> timers;
    const int64_t now = 1000;
    for (int i = 0; i < kPendingTimers; ++i)
        timers.push({now + 1000000 + i, [] {}});

    int64_t sum = 0;
    compare(
        state,
        [&] {
            for (int i = 0; i < kBatch; ++i)
                dispatcher.scheduleEvent(
                    "due", [&sum, i] { sum += i; }, 0);
            dispatcher.poll();
        },
        [&] {
            for (int i = 0; i < kBatch; ++i) {
                std::lock_guard lock(mutex);
                timers.push({now, [&sum, i] { sum += i; }});
            }
            std::unique_lock lock(mutex);
            while (!timers.empty() && timers.top().first <= now) {
                std::function<void()> callback = std::move(const_cast<Entry&>(timers.top()).second);
                timers.pop();
                lock.unlock();
                callback();
                lock.lock();
            }
        });
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBatch);
    dispatcher.shutdown();
}
BENCHMARK(BM_Dispatcher_ScheduledWith10kPending);

} // namespace
