#pragma once

// Queues of named callbacks run later on one thread: g_dispatcher is polled by the logic thread,
// g_graphicsDispatcher by the render thread.
// Thread: any thread may add, schedule and cycle events; one thread polls and shuts down.
// The recursive mutex is released around every callback, so callbacks may add, schedule and
// cancel events on any dispatcher. Units: delays in milliseconds of g_clock.
#include <framework/core/ScheduledEvent.h>
#include <framework/core/Timer.h>
#include <framework/core/WakeSignal.h>
#include <framework/stdext/program_threads.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class EventDispatcher
{
public:
    // statsType: the statistics type of the poll's "PollDispatch" sample (1 logic, 2 render).
    explicit EventDispatcher(int statsType);
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // Queues at the back, or at the front (joining a poll batch in progress) when pushFront.
    // Description and callback are taken by value and moved into the event: no copy on the way.
    EventPtr addEvent(std::string description, std::function<void()> callback, bool pushFront = false);
    // Runs once, delay ms from now.
    ScheduledEventPtr scheduleEvent(std::string description, std::function<void()> callback, int delay);
    // The same, holding `keepAlive` as long as the callback: a callback capturing only a plain pointer
    // to it is stored without a heap block.
    ScheduledEventPtr scheduleEventKeeping(std::string description, std::function<void()> callback, int delay,
                                           LuaObjectPtr keepAlive);
    // Runs every delay ms until cancelled.
    ScheduledEventPtr cycleEvent(std::string description, std::function<void()> callback, int delay);
    // Re-arms a one-shot event made by scheduleEvent, pending or not (also from its own callback), to
    // run `callback` delay ms from now exactly as a new scheduleEvent would, without making a new
    // event. False, with nothing done, for a cycle or when the dispatcher is shut down. `keepAlive` as
    // for scheduleEventKeeping.
    bool rescheduleEvent(const ScheduledEventPtr& event, std::string_view description,
                         std::function<void()> callback, int delay, LuaObjectPtr keepAlive = nullptr);
    // Takes a pending scheduled event out without running it. Unlike cancel it leaves no trace: the
    // poll neither runs, counts nor times it. The event counts as cancelled and may be re-armed.
    void withdrawEvent(const ScheduledEventPtr& event);

    // Runs the due scheduled events, then the queued ones in batches (at most 101 batches).
    // A callback's exception leaves poll with the lock released; its event is finished (a cycle
    // stops) and the next poll goes on with the rest.
    void poll();
    // Drains the queue (a bounded number of polls), cancels what is left and every scheduled
    // event, and disables the dispatcher: later create calls return events that never run.
    void shutdown();

    // The created-during-input flag of the event running now, false between events.
    bool isExecutingInputEvent() const { return m_executingInput.load(std::memory_order_relaxed); }
    bool isDisabled() const { return m_disabled.load(); }
    size_t queuedCount() const;
    size_t scheduledCount() const;

    // Receives the number of events each poll ran (for the "Dispatcher events" or "Graphics
    // events" graph); called on the polling thread without the dispatcher's lock.
    void setEventsCounter(std::function<void(int)> counter);

    // Notified whenever an event is added or scheduled, so the polling thread can sleep until it has
    // work (null: none). Set while no other thread adds events.
    void setWakeSignal(WakeSignal* signal) { m_wakeSignal = signal; }
    // The program-clock millisecond at which the earliest scheduled event falls due, or -1 when none
    // is scheduled.
    ticks_t nextDueMillis() const;

    // Tells new events whether an input event is being handled (the application's flag).
    static void setInputEventProbe(bool (*probe)());

    static constexpr int kMaxBatches = 101;
    static constexpr int kOverflowReportInterval = 500;
    static constexpr size_t kOverflowReportLength = 512;
    static constexpr int kMaxShutdownPolls = 10;

private:
    struct Scheduled
    {
        ticks_t ticks;
        ScheduledEventPtr event;
        uint32 generation; // void when the event has moved on since (withdrawn or re-armed)
        bool live() const { return generation == event->generation(); }
    };
    // Earliest first, on the whole 64-bit ticks.
    static bool laterThan(const Scheduled& a, const Scheduled& b) { return a.ticks > b.ticks; }

    ScheduledEventPtr addScheduled(std::string description, std::function<void()> callback, int delay, int maxCycles,
                                   LuaObjectPtr* keepAlive = nullptr);
    // With the lock held: arms the event and queues it (in m_deferred during the due loop).
    void enqueue(ScheduledEventPtr event);
    void pushScheduled(Scheduled entry); // with the lock held
    // With the lock held: voids the event's live entry, if any.
    void disarm(ScheduledEvent& event);
    // With the lock held: pops void entries off the top of the heap, so its front is always live.
    void dropVoidFront();
    void runEvent(const EventPtr& event);
    void wake();
    // The steps of poll, called with the lock held; they release it around every callback.
    int runDueScheduled(std::unique_lock<std::recursive_mutex>& lock);
    int runQueued(std::unique_lock<std::recursive_mutex>& lock, std::string& report);
    std::string overflowReport();

    mutable std::recursive_mutex m_mutex;
    std::deque<EventPtr> m_events;
    std::vector<Scheduled> m_scheduled;
    // While the due events run, those that become due meanwhile wait here (see runDueScheduled).
    std::vector<Scheduled> m_deferred;
    bool m_deferring = false;
    // Entries of m_scheduled and m_deferred voided by withdrawEvent or rescheduleEvent.
    size_t m_voidEntries = 0;
    size_t m_batchSize = 0;
    std::atomic<bool> m_disabled{false};
    std::atomic<bool> m_executingInput{false};
    int m_statsType;
    MilliTimer m_overflowTimer;
    std::function<void(int)> m_eventsCounter;
    std::atomic<WakeSignal*> m_wakeSignal{nullptr};
};

extern EventDispatcher& g_dispatcher;
extern EventDispatcher& g_graphicsDispatcher;
