#pragma once

// A cheap monotonic count for timing short stretches of work (the statistics' samples around every
// script callback): the processor's time-stamp counter where it runs at one constant rate on every
// core, else the steady clock's nanoseconds. Only differences mean anything; ticks_to_micros turns
// one into microseconds. The first call picks the source and, for the counter, measures its rate
// against the steady clock (about a millisecond, once). Any thread.
#include <framework/stdext/types.h>

namespace stdext {

namespace detail {

struct TickSource
{
    bool counter = false;         // the time-stamp counter, else steady-clock nanoseconds
    double microsPerTick = 0.001; // measured for the counter
};
const TickSource& tick_source();
uint64 steady_nanos();

} // namespace detail

inline uint64 ticks()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool counter = detail::tick_source().counter;
    if (counter) return __builtin_ia32_rdtsc();
#endif
    return detail::steady_nanos();
}

// A difference of two ticks() in whole microseconds (the fraction dropped); 0 when `to` is before
// `from`, as a counter read on another core may be by a few ticks.
inline uint64 ticks_to_micros(uint64 from, uint64 to)
{
    if (to <= from) return 0;
    static const double microsPerTick = detail::tick_source().microsPerTick;
    return static_cast<uint64>(static_cast<double>(to - from) * microsPerTick);
}

} // namespace stdext
