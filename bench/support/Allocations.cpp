// The counting allocation functions of Allocations.h; bench/CMakeLists.txt names the programs built with them.
#include <bench/support/Allocations.h>
#include <cstdlib>
#include <new>

// Replaces the global plain and array forms of new and delete with malloc and free, adding each
// request to a program-wide tally and to one kept per thread.
std::atomic<uint64_t> benchalloc::count{0};

namespace {

thread_local uint64_t threadCount = 0;

void* allocate(std::size_t size)
{
    // Counted before malloc runs, so a request that ends in bad_alloc is included.
    benchalloc::count.fetch_add(1, std::memory_order_relaxed);
    ++threadCount;
    // malloc(0) may return null, which would pass for exhaustion here, so a zero-size request
    // takes one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

} // namespace

uint64_t benchalloc::onThisThread()
{
    return threadCount;
}

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
