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
    // As addEvent, for work that no input asked for (a log line's delivery, a release posted by the
    // layers below): never an input event, whichever thread posts it.
    EventPtr addPlainEvent(std::string description, std::function<void()> callback);
    // Queues at the back on `spare`'s object once nobody else holds it (it ran or was cancelled and
    // left the queue), else on a new event that becomes the spare: for an event raised again and again,
    // such as a creature's disappearance on every move. The event holds `keepAlive` as long as the
    // callback, so a callback capturing only a plain pointer to it needs no heap block.
    EventPtr addEventOnSpare(EventPtr& spare, std::string_view description, std::function<void()> callback,
                             LuaObject& keepAlive);
    // The same for a callback that needs nothing kept alive (its object outlives the dispatcher).
    EventPtr addEventOnSpare(EventPtr& spare, std::string_view description, std::function<void()> callback);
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
    // The same, holding `keepAlive` as long as the callback; an event that holds that object already
    // keeps its holding, without a reference taken and dropped (a walk re-arms its events every step).
    bool rescheduleEventKeeping(const ScheduledEventPtr& event, std::string_view description,
                                std::function<void()> callback, int delay, LuaObject& keepAlive);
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
    // Notifies the wake signal for work handed to the polling thread some other way (the network loop
    // that the logic thread polls beside this dispatcher, posted into from another thread).
    void wakePoller() { wake(); }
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
    friend class ScheduledEvent;
    // ScheduledEvent::nextCycle: a pending event's entry follows its new ticks.
    bool advanceCycle(ScheduledEvent& event);
    // Queues an event made by addEvent or addPlainEvent; a dummy when shut down meanwhile.
    EventPtr queue(const EventPtr& event, bool pushFront);
    struct Scheduled
    {
        // Earliest first on the whole 64-bit ticks, then first armed first: one comparison of the
        // ticks (sign flipped, so unsigned order is signed order) over an arming count.
        unsigned __int128 key;
        // Holds one reference, taken and given back by hand: the heap moves entries often.
        ScheduledEvent* event;
        ticks_t ticks() const { return static_cast<ticks_t>(static_cast<uint64>(key >> 64) ^ kSignBit); }
    };
    static constexpr uint64 kSignBit = uint64(1) << 63;
    static unsigned __int128 keyOf(ticks_t ticks, uint64 order)
    {
        return (static_cast<unsigned __int128>(static_cast<uint64>(ticks) ^ kSignBit) << 64) | order;
    }
    static bool earlier(const Scheduled& a, const Scheduled& b) { return a.key < b.key; }
    static bool laterThan(const Scheduled& a, const Scheduled& b) { return earlier(b, a); }

    bool rearmScheduled(const ScheduledEventPtr& event, std::string_view description, Event::Task& task, int delay,
                        LuaObject* keeping);
    ScheduledEventPtr addScheduled(std::string description, std::function<void()> callback, int delay, int maxCycles,
                                   LuaObjectPtr* keepAlive = nullptr);
    // With the lock held: arms the event and queues it (in m_deferred during the due loop).
    void enqueue(ScheduledEventPtr event);
    // With the lock held: the event's entry follows its new ticks, moved in place when it waits in the
    // heap, else queued anew.
    void requeue(ScheduledEvent& event);
    // With the lock held: takes the event's entry out, if it has one.
    void disarm(ScheduledEvent& event);
    // The heap keeps each event's slot (its index) current, so an entry is moved or taken out in place.
    void pushScheduled(Scheduled entry);
    Scheduled popScheduled();
    void removeScheduled(size_t slot);
    void siftUp(size_t slot);
    void siftDown(size_t slot);
    // Puts entry (a copy: its old slot may be overwritten) into the hole at slot, after moving the
    // hole up past the parents, no higher than top, that it comes before.
    void climb(Scheduled entry, size_t slot, size_t top);
    void place(size_t slot, Scheduled&& entry);
    void runEvent(const EventPtr& event);
    EventPtr queueOnSpare(EventPtr& spare, std::string_view description, Event::Task& task);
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
    uint64 m_nextOrder = 0;
    size_t m_batchSize = 0;
    std::atomic<bool> m_disabled{false};
    std::atomic<bool> m_executingInput{false};
    int m_statsType;
    Stats::EntryCache m_pollStatsEntry; // the poll's own sample (polling thread)
    MilliTimer m_overflowTimer;
    std::function<void(int)> m_eventsCounter;
    std::atomic<WakeSignal*> m_wakeSignal{nullptr};
};

extern EventDispatcher& g_dispatcher;
extern EventDispatcher& g_graphicsDispatcher;
