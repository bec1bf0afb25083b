#pragma once

// An Event due at a time of g_clock, run once (maxCycles 1) or every delay ms (maxCycles 0).
// Thread: as Event; nextCycle and execute run on the polling thread.
// Units: ticks and delay in milliseconds of g_clock.
#include <framework/core/Event.h>
#include <framework/stdext/types.h>

class ScheduledEvent : public Event
{
public:
    // A negative delay counts as 0: due at the next poll.
    ScheduledEvent(std::string description, Callback callback, int delay, int maxCycles,
                   bool createdDuringInput = false);

    void execute() override;
    // Advances ticks by one whole delay when another cycle may run; otherwise drops the callback.
    bool nextCycle();

    ticks_t ticks() const { return m_ticks.load(std::memory_order_relaxed); }
    // ticks - now, truncated to 32 bits: negative when overdue.
    int remainingTicks() const;
    int delay() const { return m_delay; }
    int maxCycles() const { return m_maxCycles; }
    int cyclesExecuted() const { return m_cyclesExecuted.load(std::memory_order_relaxed); }

private:
    bool cyclesLeft() const { return m_maxCycles == 0 || cyclesExecuted() < m_maxCycles; }

    std::atomic<ticks_t> m_ticks;
    int m_delay;
    int m_maxCycles;
    std::atomic<int> m_cyclesExecuted{0};
};
