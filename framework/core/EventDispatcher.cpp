#include <framework/core/EventDispatcher.h>

#include <framework/stdext/Logger.h>
#include <framework/stdext/ProfileScope.h>
#include <framework/stdext/format.h>

#include <algorithm>
#include <chrono>

namespace {
// Objects released while the process exits (frame buffers, textures, streams) still post to the
// dispatchers, so the two are built early and never destroyed.
union ImmortalDispatcher
{
    explicit ImmortalDispatcher(int statsType) : dispatcher(statsType) {}
    ~ImmortalDispatcher() {}
    EventDispatcher dispatcher;
};
ImmortalDispatcher s_logicDispatcher __attribute__((init_priority(102))){1};
ImmortalDispatcher s_renderDispatcher __attribute__((init_priority(102))){2};
} // namespace

EventDispatcher& g_dispatcher = s_logicDispatcher.dispatcher;
EventDispatcher& g_graphicsDispatcher = s_renderDispatcher.dispatcher;

namespace {

// The layers below (the logger's "log" event, the Lua state's releases) post to the logic thread
// through this; a dispatcher that was shut down never runs what they post.
void postToLogicDispatcher(const std::string& description, const std::function<void()>& work)
{
    if (!g_dispatcher.isDisabled())
        g_dispatcher.addEvent(description, work);
}
[[maybe_unused]] const bool s_posterInstalled = (setLogicThreadPoster(&postToLogicDispatcher), true);

std::atomic<bool (*)()> s_inputEventProbe{nullptr};

// Fewer void entries than this are popped one by one.
constexpr size_t kCompactVoids = 16;

bool createdDuringInput()
{
    auto probe = s_inputEventProbe.load(std::memory_order_relaxed);
    return probe && probe();
}

// Appends "description\n" per event, stopping after the one that first takes the text past the limit.
template<typename Events, typename Describe>
void appendDescriptions(std::string& text, const Events& events, Describe describe)
{
    for (const auto& entry : events) {
        text += describe(entry);
        text += '\n';
        if (text.size() > EventDispatcher::kOverflowReportLength)
            break;
    }
}

} // namespace

EventDispatcher::EventDispatcher(int statsType) : m_statsType(statsType)
{
    // The overflow timer starts the first time the batch limit is reached.
    m_overflowTimer.stop();
}

EventDispatcher::~EventDispatcher() = default;

void EventDispatcher::setInputEventProbe(bool (*probe)())
{
    s_inputEventProbe = probe;
}

void EventDispatcher::setEventsCounter(std::function<void(int)> counter)
{
    std::lock_guard lock(m_mutex);
    m_eventsCounter = std::move(counter);
}

size_t EventDispatcher::queuedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_events.size();
}

size_t EventDispatcher::scheduledCount() const
{
    std::lock_guard lock(m_mutex);
    return m_scheduled.size() + m_deferred.size() - m_voidEntries;
}

ticks_t EventDispatcher::nextDueMillis() const
{
    std::lock_guard lock(m_mutex);
    return m_scheduled.empty() ? -1 : m_scheduled.front().ticks; // the front is never void
}

void EventDispatcher::wake()
{
    if (WakeSignal* signal = m_wakeSignal.load(std::memory_order_acquire))
        signal->notify();
}

EventPtr EventDispatcher::addEvent(std::string description, std::function<void()> callback, bool pushFront)
{
    if (m_disabled)
        return EventPtr(new Event({}, {}));

    EventPtr event(new Event(std::move(description), std::move(callback), createdDuringInput()));
    bool added = false;
    {
        std::lock_guard lock(m_mutex);
        // Checked again under the lock: a shutdown may have finished while we waited for it.
        if (!m_disabled) {
            if (pushFront) {
                m_events.push_front(event);
                ++m_batchSize;
            } else {
                m_events.push_back(event);
            }
            added = true;
        }
    }
    if (added) {
        wake();
        return event;
    }
    return EventPtr(new Event({}, {}));
}

ScheduledEventPtr EventDispatcher::scheduleEvent(std::string description, std::function<void()> callback, int delay)
{
    return addScheduled(std::move(description), std::move(callback), delay, 1);
}

ScheduledEventPtr EventDispatcher::scheduleEventKeeping(std::string description, std::function<void()> callback,
                                                        int delay, LuaObjectPtr keepAlive)
{
    return addScheduled(std::move(description), std::move(callback), delay, 1, &keepAlive);
}

ScheduledEventPtr EventDispatcher::cycleEvent(std::string description, std::function<void()> callback, int delay)
{
    return addScheduled(std::move(description), std::move(callback), delay, 0);
}

ScheduledEventPtr EventDispatcher::addScheduled(std::string description, std::function<void()> callback, int delay,
                                                int maxCycles, LuaObjectPtr* keepAlive)
{
    if (m_disabled)
        return ScheduledEventPtr(new ScheduledEvent({}, {}, delay, maxCycles));

    ScheduledEventPtr event(
        new ScheduledEvent(std::move(description), std::move(callback), delay, maxCycles, createdDuringInput()));
    if (keepAlive)
        event->setKeepAlive(std::move(*keepAlive));
    bool added = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_disabled) {
            enqueue(event);
            added = true;
        }
    }
    if (added) {
        wake(); // the sleeper may be waiting for a later due time
        return event;
    }
    return ScheduledEventPtr(new ScheduledEvent({}, {}, delay, maxCycles));
}

bool EventDispatcher::rescheduleEvent(const ScheduledEventPtr& event, std::string_view description,
                                      std::function<void()> callback, int delay, LuaObjectPtr keepAlive)
{
    if (m_disabled || event->maxCycles() != 1)
        return false;
    const bool duringInput = createdDuringInput();
    Event::Task old;
    {
        std::lock_guard lock(m_mutex);
        if (m_disabled)
            return false;
        disarm(*event);
        old = event->rearm(description, {std::move(keepAlive), std::move(callback)}, delay, duringInput);
        enqueue(event);
        dropVoidFront();
    }
    wake();
    return true; // `old` dies here, outside the lock
}

void EventDispatcher::withdrawEvent(const ScheduledEventPtr& event)
{
    {
        std::lock_guard lock(m_mutex);
        disarm(*event);
        ++event->m_generation;
        dropVoidFront();
    }
    event->cancel(); // outside the lock: the callback's captures die here
}

void EventDispatcher::enqueue(ScheduledEventPtr event)
{
    event->m_armed = true;
    Scheduled entry{event->ticks(), std::move(event), 0};
    entry.generation = entry.event->generation();
    if (m_deferring)
        m_deferred.push_back(std::move(entry));
    else
        pushScheduled(std::move(entry));
}

void EventDispatcher::disarm(ScheduledEvent& event)
{
    if (!event.m_armed)
        return;
    event.m_armed = false;
    ++m_voidEntries; // its entry is void once the generation moves on, which the caller does next
}

void EventDispatcher::dropVoidFront()
{
    if (m_scheduled.empty() || m_scheduled.front().live())
        return;
    // Timers re-armed again and again (a walk's, every step) leave void entries that gather at the
    // front: once they are a quarter of the heap, one pass drops them all instead of a pop each.
    if (m_voidEntries >= kCompactVoids && 4 * m_voidEntries >= m_scheduled.size()) {
        const size_t before = m_scheduled.size();
        std::erase_if(m_scheduled, [](const Scheduled& entry) { return !entry.live(); });
        std::make_heap(m_scheduled.begin(), m_scheduled.end(), laterThan);
        m_voidEntries -= before - m_scheduled.size();
        return;
    }
    while (!m_scheduled.empty() && !m_scheduled.front().live()) {
        std::pop_heap(m_scheduled.begin(), m_scheduled.end(), laterThan);
        m_scheduled.pop_back();
        --m_voidEntries;
    }
}

void EventDispatcher::runEvent(const EventPtr& event)
{
    // One statistics sample per event, named by its description (recorded also when it throws).
    struct Sample
    {
        const std::string& name;
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        ~Sample()
        {
            auto elapsed = std::chrono::steady_clock::now() - start;
            g_stats.add(3, static_cast<uint64>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()), name);
        }
    } sample{event->getDescription()};
    event->execute();
}

void EventDispatcher::poll()
{
    ProfileScope profile(m_statsType, "PollDispatch");
    int executed = 0;
    std::string report;
    std::function<void(int)> eventsCounter;
    {
        std::unique_lock lock(m_mutex);
        eventsCounter = m_eventsCounter;
        // Cleared also when a callback throws; the lock is then already released.
        struct InputFlagReset
        {
            std::atomic<bool>& flag;
            ~InputFlagReset() { flag = false; }
        } inputFlagReset{m_executingInput};

        executed += runDueScheduled(lock);
        executed += runQueued(lock, report);
    }

    // Both after the lock is released: the logger posts its "log" event to a dispatcher while
    // holding its own lock, so logging under ours could deadlock against another thread.
    if (eventsCounter)
        eventsCounter(executed);
    if (!report.empty())
        g_logger.error(report);
}

// At most the number pending now. What becomes due during the loop (a cycle re-armed, an event
// scheduled by a callback) waits in m_deferred and joins the heap after it, so an event due again at
// once (no delay, or fallen behind) runs once per poll and never starves the other timers.
int EventDispatcher::runDueScheduled(std::unique_lock<std::recursive_mutex>& lock)
{
    // Merged also when a callback throws (the lock is then released).
    struct Deferring
    {
        EventDispatcher& dispatcher;
        std::unique_lock<std::recursive_mutex>& lock;
        ~Deferring()
        {
            if (!lock.owns_lock()) lock.lock();
            dispatcher.m_deferring = false;
            std::vector<Scheduled> deferred;
            deferred.swap(dispatcher.m_deferred);
            for (Scheduled& entry : deferred) {
                if (!entry.live())
                    --dispatcher.m_voidEntries;
                else if (dispatcher.m_disabled) // shut down by a callback of this poll
                    entry.event->cancel();
                else
                    dispatcher.pushScheduled(std::move(entry));
            }
        }
    } deferring{*this, lock};
    m_deferring = true;

    int executed = 0;
    const size_t scheduledCount = m_scheduled.size();
    for (size_t i = 0; i < scheduledCount && !m_scheduled.empty(); ++i) {
        // The due test stays on the low 32 bits, as the script-visible remainingTicks is.
        const ticks_t due = m_scheduled.front().ticks;
        if (static_cast<int32>(static_cast<uint32>(due) - static_cast<uint32>(g_clock.millis())) > 0)
            break;
        std::pop_heap(m_scheduled.begin(), m_scheduled.end(), laterThan);
        ScheduledEventPtr event = std::move(m_scheduled.back().event);
        m_scheduled.pop_back();
        event->m_armed = false;
        dropVoidFront();

        m_executingInput = event->isCreatedDuringInput();
        const uint32 generation = event->generation();
        lock.unlock();
        runEvent(event);
        // Outside the lock: a finished event drops its callback here. One re-armed or withdrawn
        // while it ran is already where it belongs.
        const bool again = event->generation() == generation && event->nextCycle();
        if (!again)
            event.reset();
        lock.lock();
        ++executed;
        if (again) enqueue(std::move(event));
    }
    return executed;
}

void EventDispatcher::pushScheduled(Scheduled entry)
{
    m_scheduled.push_back(std::move(entry));
    std::push_heap(m_scheduled.begin(), m_scheduled.end(), laterThan);
}

// In batches; events pushed to the front join the batch in progress. After kMaxBatches the rest wait
// for the next poll, and `report` may get the overflow report.
int EventDispatcher::runQueued(std::unique_lock<std::recursive_mutex>& lock, std::string& report)
{
    int executed = 0;
    m_batchSize = m_events.size();
    int batches = 0;
    while (m_batchSize > 0) {
        if (batches == kMaxBatches) {
            report = overflowReport();
            break;
        }
        for (size_t taken = 0; taken < m_batchSize && !m_events.empty(); ++taken) {
            EventPtr event = std::move(m_events.front());
            m_events.pop_front();
            m_executingInput = event->isCreatedDuringInput();
            lock.unlock();
            runEvent(event);
            event.reset();
            lock.lock();
            ++executed;
        }
        ++batches;
        m_batchSize = m_events.size();
    }
    return executed;
}

std::string EventDispatcher::overflowReport()
{
    if (m_overflowTimer.isStopped()) {
        m_overflowTimer.restart();
        return {};
    }
    if (m_overflowTimer.ticksElapsed() <= kOverflowReportInterval)
        return {};

    std::string text = "ATTENTION the event list is not getting empty, this could be caused by some bad code.\nLog:\n";
    appendDescriptions(text, m_events, [](const EventPtr& event) -> const std::string& { return event->getDescription(); });
    m_overflowTimer.restart();
    return text;
}

void EventDispatcher::shutdown()
{
    // Bounded: an event that re-adds itself on every run must not keep the program from ending.
    for (int i = 0; i < kMaxShutdownPolls; ++i) {
        {
            std::lock_guard lock(m_mutex);
            if (m_events.empty())
                break;
        }
        poll();
    }

    std::deque<EventPtr> leftovers;
    std::vector<Scheduled> scheduled;
    {
        std::lock_guard lock(m_mutex);
        // Disabled first, so callbacks destroyed below cannot queue anything new.
        m_disabled = true;
        leftovers.swap(m_events);
        scheduled.swap(m_scheduled);
        // A shutdown from inside a scheduled callback: what that poll deferred is cancelled too.
        for (Scheduled& entry : m_deferred)
            scheduled.push_back(std::move(entry));
        std::make_heap(scheduled.begin(), scheduled.end(), laterThan);
        m_deferred.clear();
        m_voidEntries = 0;
        for (Scheduled& entry : scheduled)
            entry.event->m_armed = false;
        m_batchSize = 0;
    }

    std::string report;
    if (!leftovers.empty()) {
        report = stdext::format("Event dispatcher shut down with %d queued events left, cancelling them:\n",
                                static_cast<int>(leftovers.size()));
        appendDescriptions(report, leftovers, [](const EventPtr& event) -> const std::string& { return event->getDescription(); });
        for (const EventPtr& event : leftovers)
            event->cancel();
    }
    // Front first, as they would have come due.
    while (!scheduled.empty()) {
        std::pop_heap(scheduled.begin(), scheduled.end(), laterThan);
        if (scheduled.back().live())
            scheduled.back().event->cancel();
        scheduled.pop_back();
    }
    if (!report.empty())
        g_logger.error(report);
}
