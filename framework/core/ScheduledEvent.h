#pragma once

// An Event due at a time of g_clock, run once (maxCycles 1) or every delay ms (maxCycles 0).
// Thread: as Event; nextCycle and execute run on the polling thread.
// Units: ticks and delay in milliseconds of g_clock.
#include <framework/core/Event.h>
#include <framework/stdext/types.h>

#include <string_view>

class ScheduledEvent : public Event
{
public:
    // A negative delay counts as 0: due at the next poll.
    ScheduledEvent(std::string description, Callback callback, int delay, int maxCycles,
                   bool createdDuringInput = false);

    void execute() override;
    // Advances ticks by one whole delay when another cycle may run; otherwise drops the callback.
    // A pending event moves to its new time in its dispatcher.
    bool nextCycle();

    ticks_t ticks() const { return m_ticks.load(std::memory_order_relaxed); }
    // ticks - now, truncated to 32 bits: negative when overdue.
    int remainingTicks() const;
    int delay() const { return m_delay; }
    int maxCycles() const { return m_maxCycles; }
    int cyclesExecuted() const { return m_cyclesExecuted.load(std::memory_order_relaxed); }
    // Changes each time EventDispatcher re-arms or withdraws the event: a queue entry made before is void.
    uint32 generation() const { return m_generation.load(std::memory_order_relaxed); }

private:
    friend class EventDispatcher;
    // nextCycle on an event out of the queue (the poll's own step).
    bool advance();
    bool cyclesLeft() const { return m_maxCycles == 0 || cyclesExecuted() < m_maxCycles; }
    // A fresh start, as if newly made with these arguments (EventDispatcher::rescheduleEvent); `task`
    // is swapped in, leaving the old callback there for the caller to destroy outside its lock.
    // `keeping`, when not null, is the object to hold instead of task's: kept as it is when held already.
    void rearm(std::string_view description, Task& task, int delay, bool createdDuringInput, LuaObject* keeping);

    std::atomic<ticks_t> m_ticks;
    int m_delay;
    int m_maxCycles;
    std::atomic<int> m_cyclesExecuted{0};
    std::atomic<uint32> m_generation{0};
    // The dispatcher that queues the event (the program's two are never destroyed, so they outlive their
    // events); null for the unqueued ones a shut-down dispatcher hands out.
    EventDispatcher* m_dispatcher = nullptr;
    // Where its entry waits in the dispatcher (guarded by the dispatcher's lock): an index into the
    // heap, or into the list deferred during a poll; -1 while not armed.
    int32 m_slot = -1;
    bool m_slotDeferred = false;
    bool armed() const { return m_slot >= 0; }
};
