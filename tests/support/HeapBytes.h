#pragma once

// The bytes the program holds on the heap now (under the sanitizers, their allocator's count), for
// tests and benchmarks that measure what a structure keeps. Differences are meaningful only on one
// thread with nothing else allocating meanwhile.
#include <cstddef>
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/allocator_interface.h>
#endif

inline size_t heapBytesInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd; // small chunks and mapped ones
#endif
}
