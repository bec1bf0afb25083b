#pragma once

// Elapsed milliseconds on the cached frame clock (g_clock): it only moves when the clock is
// updated, however much real time has passed.
// Thread: a timer belongs to whoever holds it; no locking.
#include <framework/core/Clock.h>

class MilliTimer
{
public:
    MilliTimer() { restart(); }

    void restart()
    {
        m_start = g_clock.millis();
        m_stopped = false;
    }
    void stop() { m_stopped = true; }
    bool isStopped() const { return m_stopped; }

    ticks_t ticksElapsed() const { return g_clock.millis() - m_start; }
    bool timeElapsed(ticks_t millis) const { return ticksElapsed() >= millis; }

    // Moving the start back makes the timer read as if it had started earlier.
    ticks_t startTicks() const { return m_start; }
    void setStartTicks(ticks_t start) { m_start = start; }

private:
    ticks_t m_start = 0;
    bool m_stopped = false;
};
