// Copying and dropping an owning pointer: intrusive count vs std::shared_ptr vs a raw pointer.
#include <benchmark/benchmark.h>
#include <framework/stdext/shared_object.h>
#include <memory>
#include <thread>

namespace {

// libstdc++'s shared_ptr skips its atomics while the process has never started a thread; the
// engine always runs several, so make every variant pay the multi-threaded price.
void become_multithreaded()
{
    static const bool done = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)done;
}

struct Node : stdext::shared_object
{
    int value = 1;
};

void BM_SharedObjectPtrCopy(benchmark::State& state)
{
    become_multithreaded();
    const stdext::shared_object_ptr<Node> source(new Node);
    for (auto _ : state) {
        stdext::shared_object_ptr<Node> copy = source;
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_SharedObjectPtrCopy);

void BM_StdSharedPtrCopy(benchmark::State& state)
{
    become_multithreaded();
    const auto source = std::make_shared<Node>();
    for (auto _ : state) {
        std::shared_ptr<Node> copy = source;
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_StdSharedPtrCopy);

void BM_RawPointerCopy(benchmark::State& state)
{
    auto source = std::make_unique<Node>();
    Node* raw = source.get();
    for (auto _ : state) {
        Node* copy = raw;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_RawPointerCopy);

} // namespace
