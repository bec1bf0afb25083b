// Event dispatcher throughput against a plain mutex + std::deque queue of callbacks (the least a
// cross-thread queue can cost). Compare items_per_second of each pair; the dispatcher also pays
// for one statistics sample per event and per poll.
#include <framework/core/Clock.h>
#include <framework/core/EventDispatcher.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <deque>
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
    int64_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            dispatcher.addEvent("bench", [&sum, i] { sum += i; });
        dispatcher.poll();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Dispatcher_SameThreadAddPoll);

void BM_Baseline_SameThreadAddPoll(benchmark::State& state)
{
    MutexDequeQueue queue;
    int64_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            queue.add([&sum, i] { sum += i; });
        queue.poll();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Baseline_SameThreadAddPoll);

// Three producer threads post while this thread polls until every event has run.
template<typename Queue>
void threeProducers(benchmark::State& state, Queue& queue)
{
    std::atomic<int> done{0};
    for (auto _ : state) {
        done = 0;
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
    state.SetItemsProcessed(state.iterations() * kProducers * kPerProducer);
}

struct DispatcherQueue
{
    EventDispatcher dispatcher{1};
    void add(const std::function<void()>& callback) { dispatcher.addEvent("bench", callback); }
    void poll() { dispatcher.poll(); }
};

void BM_Dispatcher_ThreeProducers(benchmark::State& state)
{
    DispatcherQueue queue;
    threeProducers(state, queue);
}
BENCHMARK(BM_Dispatcher_ThreeProducers)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Baseline_ThreeProducers(benchmark::State& state)
{
    MutexDequeQueue queue;
    threeProducers(state, queue);
}
BENCHMARK(BM_Baseline_ThreeProducers)->UseRealTime()->Unit(benchmark::kMillisecond);

// Scheduling and running due timers while 10^4 others wait far in the future.
void BM_Dispatcher_ScheduledWith10kPending(benchmark::State& state)
{
    g_clock.updateTo(1000000);
    EventDispatcher dispatcher(1);
    std::vector<ScheduledEventPtr> pending;
    for (int i = 0; i < kPendingTimers; ++i)
        pending.push_back(dispatcher.scheduleEvent("pending", [] {}, 1000000 + i));
    int64_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            dispatcher.scheduleEvent("due", [&sum, i] { sum += i; }, 0);
        dispatcher.poll();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBatch);
    dispatcher.shutdown();
}
BENCHMARK(BM_Dispatcher_ScheduledWith10kPending);

// The baseline: a mutex-guarded priority queue of (due time, callback).
void BM_Baseline_ScheduledWith10kPending(benchmark::State& state)
{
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
    for (auto _ : state) {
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
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Baseline_ScheduledWith10kPending);

} // namespace
