#pragma once

namespace stdext {

// Asks for the cache line at p ahead of its use. GCC 12 drops a __builtin_prefetch whose address
// comes from a load of its own, so on x86 the instruction is written out.
inline void prefetch(const void* p)
{
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("prefetcht0 (%0)" : : "r"(p));
#else
    __builtin_prefetch(p);
#endif
}

} // namespace stdext
