/*
 * Turns one microsecond reading into three cached units; the real readers bypass that cache.
 */
#include <framework/core/Clock.h>

#include <framework/stdext/timing.h>

Clock g_clock;

void Clock::update()
{
    updateTo(stdext::micros());
}

void Clock::updateTo(ticks_t micros)
{
    m_micros.store(micros, std::memory_order_relaxed);
    m_millis.store(micros / 1000, std::memory_order_relaxed);
    // Divided as double and narrowed last: 1500000 gives 1.5.
    m_seconds.store(static_cast<float>(micros / 1000000.0), std::memory_order_relaxed);
}

ticks_t Clock::realMicros() const
{
    return stdext::micros();
}

ticks_t Clock::realMillis() const
{
    return stdext::millis();
}
