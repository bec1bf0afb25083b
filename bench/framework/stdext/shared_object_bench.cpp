// Copying and dropping an owning pointer: the intrusive count against std::shared_ptr and against a
// raw pointer; the "ratio" counter is subject time / baseline time over the same number of runs.
#include <bench/support/Compare.h>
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

void copyAndDrop(const stdext::shared_object_ptr<Node>& source)
{
    stdext::shared_object_ptr<Node> copy = source;
    benchmark::DoNotOptimize(copy.get());
}

void BM_SharedObjectPtrCopy_VsStdSharedPtr(benchmark::State& state)
{
    become_multithreaded();
    const stdext::shared_object_ptr<Node> source(new Node);
    const auto yardstick = std::make_shared<Node>();
    compare(
        state, [&] { copyAndDrop(source); },
        [&] {
            std::shared_ptr<Node> copy = yardstick;
            benchmark::DoNotOptimize(copy.get());
        });
}
BENCHMARK(BM_SharedObjectPtrCopy_VsStdSharedPtr);

void BM_SharedObjectPtrCopy_VsRawPointer(benchmark::State& state)
{
    become_multithreaded();
    const stdext::shared_object_ptr<Node> source(new Node);
    Node* raw = source.get();
    compare(
        state, [&] { copyAndDrop(source); },
        [&] {
            Node* copy = raw;
            benchmark::DoNotOptimize(copy);
        });
}
BENCHMARK(BM_SharedObjectPtrCopy_VsRawPointer);

} // namespace
