#pragma once

// The bytes the program holds on the heap now (under the sanitizers, their allocator's count), for
// tests and benchmarks that measure what a structure keeps. Differences are meaningful only on one
// thread with nothing else allocating meanwhile.
#include <cstddef>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define VELORIX_HEAP_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELORIX_HEAP_FROM_SANITIZER 1
#endif
#endif
#ifdef VELORIX_HEAP_FROM_SANITIZER
// The sanitizer runtime's count; GCC ships no header declaring it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

inline size_t heapBytesInUse()
{
#ifdef VELORIX_HEAP_FROM_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd; // small chunks and mapped ones
#endif
}
