#pragma once

// The program's frame time. Both loops refresh it at fixed points, so all work inside one step of
// a loop sees the same "now"; realMicros/realMillis read the clock at the call instead.
// Thread: any thread may update and read; each field is its own atomic, so a reader may see
// micros and millis from two different updates. Units: since the program's start point.
#include <framework/stdext/types.h>

#include <atomic>

class Clock
{
public:
    // Reads the program clock once and caches it.
    void update();
    // Caches a given reading (microseconds since the start point).
    void updateTo(ticks_t micros);

    ticks_t micros() const { return m_micros.load(std::memory_order_relaxed); }
    ticks_t millis() const { return m_millis.load(std::memory_order_relaxed); }
    float seconds() const { return m_seconds.load(std::memory_order_relaxed); }

    ticks_t realMicros() const;
    ticks_t realMillis() const;

private:
    std::atomic<ticks_t> m_micros{0};
    std::atomic<ticks_t> m_millis{0};
    std::atomic<float> m_seconds{0.0f};
};

extern Clock g_clock;
