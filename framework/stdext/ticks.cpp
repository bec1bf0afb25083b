#include <framework/stdext/ticks.h>

#include <chrono>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace stdext::detail {

uint64 steady_nanos()
{
    return static_cast<uint64>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The processor says its counter is invariant: one rate whatever the power state, on every core.
bool invariant_counter()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0x80000000, &a, &b, &c, &d) || a < 0x80000007) return false;
    if (!__get_cpuid(0x80000007, &a, &b, &c, &d)) return false;
    return (d & (1u << 8)) != 0;
}

// The counter and the steady clock read at one moment: the tightest of a few tries, so that a
// preemption between the reads does not skew the rate.
struct Reading
{
    double counter;
    double nanos;
};

Reading read_both()
{
    Reading best{0, 0};
    uint64 bestGap = ~uint64(0);
    for (int i = 0; i < 5; ++i) {
        const uint64 before = __builtin_ia32_rdtsc();
        const uint64 nanos = steady_nanos();
        const uint64 after = __builtin_ia32_rdtsc();
        if (after - before < bestGap) {
            bestGap = after - before;
            best = {0.5 * (static_cast<double>(before) + static_cast<double>(after)), static_cast<double>(nanos)};
        }
    }
    return best;
}

TickSource measure()
{
    TickSource source;
    if (!invariant_counter()) return source;
    constexpr double kSpanNanos = 1e6; // the rate's error is about the reads' 100 ns over this span
    const Reading first = read_both();
    Reading last = first;
    while (last.nanos - first.nanos < kSpanNanos)
        last = read_both();
    const double counted = last.counter - first.counter;
    if (counted <= 0) return source;
    source.counter = true;
    source.microsPerTick = (last.nanos - first.nanos) / 1000.0 / counted;
    return source;
}
#else
TickSource measure()
{
    return {};
}
#endif

} // namespace

const TickSource& tick_source()
{
    static const TickSource source = measure();
    return source;
}

} // namespace stdext::detail
