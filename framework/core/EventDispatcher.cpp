#include <framework/core/EventDispatcher.h>

#include <framework/stdext/Logger.h>
#include <framework/stdext/ProfileScope.h>
#include <framework/stdext/format.h>
#include <framework/stdext/program_threads.h>
#include <framework/stdext/ticks.h>

#include <algorithm>
#include <thread>
#include <type_traits>

namespace {
constexpr int kEventStatsType = 3;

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
void postToLogicDispatcher(const std::string& description, std::function<void()>&& work)
{
    if (!g_dispatcher.isDisabled())
        g_dispatcher.addPlainEvent(description, std::move(work));
}
[[maybe_unused]] const bool s_posterInstalled = (setLogicThreadPoster(&postToLogicDispatcher), true);

std::atomic<bool (*)()> s_inputEventProbe{nullptr};

// Only the logic thread handles input: what another thread posts meanwhile (a worker's result, a
// log line) is no answer to it.
bool createdDuringInput()
{
    auto probe = s_inputEventProbe.load(std::memory_order_relaxed);
    return probe && std::this_thread::get_id() == g_dispatcherThreadId.load() && probe();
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

EventDispatcher::~EventDispatcher()
{
    // The entries hold their events' references by hand.
    for (std::vector<Scheduled>* entries : {&m_scheduled, &m_deferred})
        for (const Scheduled& entry : *entries)
            entry.event->dec_ref();
}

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
    return m_scheduled.size() + m_deferred.size();
}

ticks_t EventDispatcher::nextDueMillis() const
{
    std::lock_guard lock(m_mutex);
    return m_scheduled.empty() ? -1 : m_scheduled.front().ticks();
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
    return queue(EventPtr(new Event(std::move(description), std::move(callback), createdDuringInput())), pushFront);
}

EventPtr EventDispatcher::addPlainEvent(std::string description, std::function<void()> callback)
{
    if (m_disabled)
        return EventPtr(new Event({}, {}));
    return queue(EventPtr(new Event(std::move(description), std::move(callback))), false);
}

EventPtr EventDispatcher::queue(const EventPtr& event, bool pushFront)
{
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

EventPtr EventDispatcher::addEventOnSpare(EventPtr& spare, std::string_view description, std::function<void()> callback,
                                          LuaObject& keepAlive)
{
    Event::Task task{LuaObjectPtr(&keepAlive), std::move(callback)};
    return queueOnSpare(spare, description, task);
}

EventPtr EventDispatcher::addEventOnSpare(EventPtr& spare, std::string_view description, std::function<void()> callback)
{
    Event::Task task{nullptr, std::move(callback)};
    return queueOnSpare(spare, description, task);
}

EventPtr EventDispatcher::queueOnSpare(EventPtr& spare, std::string_view description, Event::Task& task)
{
    if (m_disabled)
        return EventPtr(new Event({}, {}));

    if (spare && spare->ref_count() == 1) {
        spare->reuse(description, task, createdDuringInput());
    } else {
        spare = EventPtr(new Event(std::string(description), {}, createdDuringInput()));
        spare->m_task.swap(task);
    }
    EventPtr event = spare;
    bool added = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_disabled) {
            m_events.push_back(event);
            added = true;
        }
    }
    if (added) {
        wake();
        return event;
    }
    event->cancel(); // its callback, and the object it keeps, go now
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
    event->m_dispatcher = this;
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
    Event::Task task{std::move(keepAlive), std::move(callback)};
    return rearmScheduled(event, description, task, delay, nullptr);
}

bool EventDispatcher::rescheduleEventKeeping(const ScheduledEventPtr& event, std::string_view description,
                                             std::function<void()> callback, int delay, LuaObject& keepAlive)
{
    Event::Task task{nullptr, std::move(callback)};
    return rearmScheduled(event, description, task, delay, &keepAlive);
}

bool EventDispatcher::rearmScheduled(const ScheduledEventPtr& event, std::string_view description, Event::Task& task,
                                     int delay, LuaObject* keeping)
{
    if (m_disabled || event->maxCycles() != 1)
        return false;
    const bool duringInput = createdDuringInput();
    {
        std::lock_guard lock(m_mutex);
        if (m_disabled)
            return false;
        event->rearm(description, task, delay, duringInput, keeping);
        requeue(*event);
    }
    wake();
    return true; // the old callback, now in `task`, dies in the caller, outside the lock
}

bool EventDispatcher::advanceCycle(ScheduledEvent& event)
{
    // Outside the lock, as in the poll: a finished event's callback dies here.
    if (!event.advance())
        return false;
    std::lock_guard lock(m_mutex);
    // Not armed while it runs or after it left the queue: the poll re-arms it, or nobody does.
    if (event.armed())
        requeue(event);
    return true;
}

void EventDispatcher::withdrawEvent(const ScheduledEventPtr& event)
{
    {
        std::lock_guard lock(m_mutex);
        disarm(*event);
        ++event->m_generation;
    }
    event->cancel(); // outside the lock: the callback's captures die here
}

void EventDispatcher::enqueue(ScheduledEventPtr event)
{
    Scheduled entry{keyOf(event->ticks(), m_nextOrder++), event.release_no_dec()};
    if (m_deferring) {
        entry.event->m_slot = static_cast<int32>(m_deferred.size());
        entry.event->m_slotDeferred = true;
        m_deferred.push_back(std::move(entry));
    } else {
        pushScheduled(std::move(entry));
    }
}

void EventDispatcher::requeue(ScheduledEvent& event)
{
    // A walk re-arms its timer every step: the entry moves within the heap instead of out and back in.
    if (event.armed() && !event.m_slotDeferred && !m_deferring) {
        const auto slot = static_cast<size_t>(event.m_slot);
        m_scheduled[slot].key = keyOf(event.ticks(), m_nextOrder++);
        siftUp(slot);
        siftDown(static_cast<size_t>(event.m_slot));
        return;
    }
    disarm(event);
    enqueue(ScheduledEventPtr(&event));
}

void EventDispatcher::disarm(ScheduledEvent& event)
{
    if (!event.armed())
        return;
    const auto slot = static_cast<size_t>(event.m_slot);
    if (event.m_slotDeferred) {
        // The deferred entries keep no order: the last one takes the hole.
        const ScheduledEventPtr keep(m_deferred[slot].event, stdext::no_add_ref);
        if (slot + 1 != m_deferred.size()) {
            m_deferred[slot] = std::move(m_deferred.back());
            m_deferred[slot].event->m_slot = static_cast<int32>(slot);
        }
        m_deferred.pop_back();
        event.m_slotDeferred = false;
        event.m_slot = -1;
        return; // `keep` lets go of the event after its slot is cleared
    }
    removeScheduled(slot);
}

void EventDispatcher::place(size_t slot, Scheduled&& entry)
{
    entry.event->m_slot = static_cast<int32>(slot);
    m_scheduled[slot] = std::move(entry);
}

void EventDispatcher::siftUp(size_t slot)
{
    if (slot == 0 || !earlier(m_scheduled[slot], m_scheduled[(slot - 1) / 2]))
        return;
    climb(m_scheduled[slot], slot, 0);
}

void EventDispatcher::climb(Scheduled entry, size_t slot, size_t top)
{
    // Entries are copied freely while the heap moves them: their reference is held by hand.
    static_assert(std::is_trivially_copyable_v<Scheduled>);
    while (slot > top) {
        const size_t parent = (slot - 1) / 2;
        if (!earlier(entry, m_scheduled[parent]))
            break;
        place(slot, std::move(m_scheduled[parent]));
        slot = parent;
    }
    place(slot, std::move(entry));
}

// The entry sinking here is mostly one of the latest (a re-armed timer, the back of the heap after a
// pop): the hole goes down the earlier children to the bottom first, then the entry climbs back the
// little way it must, one comparison a level instead of two.
void EventDispatcher::siftDown(size_t slot)
{
    const size_t size = m_scheduled.size();
    const size_t top = slot;
    Scheduled entry = std::move(m_scheduled[slot]);
    for (size_t child = 2 * slot + 1; child < size; child = 2 * slot + 1) {
        if (child + 1 < size && earlier(m_scheduled[child + 1], m_scheduled[child]))
            ++child;
        place(slot, std::move(m_scheduled[child]));
        slot = child;
    }
    climb(entry, slot, top);
}

void EventDispatcher::pushScheduled(Scheduled entry)
{
    entry.event->m_slotDeferred = false;
    m_scheduled.push_back(std::move(entry));
    const size_t slot = m_scheduled.size() - 1;
    m_scheduled[slot].event->m_slot = static_cast<int32>(slot);
    siftUp(slot);
}

EventDispatcher::Scheduled EventDispatcher::popScheduled()
{
    Scheduled front = std::move(m_scheduled.front());
    front.event->m_slot = -1;
    if (m_scheduled.size() > 1) {
        m_scheduled.front() = std::move(m_scheduled.back());
        m_scheduled.pop_back();
        siftDown(0);
    } else {
        m_scheduled.pop_back();
    }
    return front;
}

void EventDispatcher::removeScheduled(size_t slot)
{
    const ScheduledEventPtr keep(m_scheduled[slot].event, stdext::no_add_ref);
    keep->m_slot = -1;
    if (slot + 1 != m_scheduled.size()) {
        m_scheduled[slot] = std::move(m_scheduled.back());
        m_scheduled.pop_back();
        ScheduledEvent* moved = m_scheduled[slot].event;
        moved->m_slot = static_cast<int32>(slot);
        siftUp(slot);
        if (moved->m_slot == static_cast<int32>(slot))
            siftDown(slot);
    } else {
        m_scheduled.pop_back();
    }
}

void EventDispatcher::runEvent(const EventPtr& event)
{
    // One statistics sample per event, named by its description (recorded also when it throws). A
    // cancelled event runs through here too, so the sample is made cheaply: the event keeps its
    // name's entry.
    struct Sample
    {
        Event& event;
        uint64 start = stdext::ticks();
        ~Sample()
        {
            g_stats.add(kEventStatsType, stdext::ticks_to_micros(start, stdext::ticks()), event.m_description,
                        event.m_statsEntry);
        }
    } sample{*event};
    event->execute();
}

void EventDispatcher::poll()
{
    EntryProfileScope profile(m_statsType, "PollDispatch", m_pollStatsEntry);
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

namespace {
// On the whole ticks, as the heap's order: a cycle that fell 24.8 days behind (one of no delay
// never catches up) read as not due on 32 bits, and held every timer behind it for 24.8 days more.
bool dueNow(ticks_t due)
{
    return due <= g_clock.millis();
}
} // namespace

// At most the number pending now. What becomes due during the loop (a cycle re-armed, an event
// scheduled by a callback) waits in m_deferred and joins the heap after it, so an event due again at
// once (no delay, or fallen behind) runs once per poll and never starves the other timers.
int EventDispatcher::runDueScheduled(std::unique_lock<std::recursive_mutex>& lock)
{
    // Most polls find nothing due, and so nothing to defer or merge (a poll nested in a callback of
    // this loop takes the whole way, which ends the deferring).
    if (!m_deferring && (m_scheduled.empty() || !dueNow(m_scheduled.front().ticks())))
        return 0;
    // Merged also when a callback throws (the lock is then released).
    struct Deferring
    {
        EventDispatcher& dispatcher;
        std::unique_lock<std::recursive_mutex>& lock;
        ~Deferring()
        {
            if (!lock.owns_lock()) lock.lock();
            dispatcher.m_deferring = false;
            if (!dispatcher.m_disabled) {
                // The list keeps its room for the next poll.
                for (Scheduled& entry : dispatcher.m_deferred)
                    dispatcher.pushScheduled(std::move(entry));
                dispatcher.m_deferred.clear();
                return;
            }
            // Shut down by a callback of this poll: all are unarmed before any cancel runs a destructor.
            std::vector<Scheduled> deferred;
            deferred.swap(dispatcher.m_deferred);
            for (Scheduled& entry : deferred) {
                entry.event->m_slot = -1;
                entry.event->m_slotDeferred = false;
            }
            for (Scheduled& entry : deferred)
                ScheduledEventPtr(entry.event, stdext::no_add_ref)->cancel();
        }
    } deferring{*this, lock};
    m_deferring = true;

    int executed = 0;
    const size_t scheduledCount = m_scheduled.size();
    for (size_t i = 0; i < scheduledCount && !m_scheduled.empty(); ++i) {
        if (!dueNow(m_scheduled.front().ticks()))
            break;
        ScheduledEventPtr event(popScheduled().event, stdext::no_add_ref);

        m_executingInput = event->isCreatedDuringInput();
        const uint32 generation = event->generation();
        lock.unlock();
        runEvent(event);
        // Outside the lock: a finished event drops its callback here. One re-armed or withdrawn
        // while it ran is already where it belongs.
        bool again = event->generation() == generation && event->advance();
        // Its callback shut the dispatcher down (a poll nested in the shutdown ended the deferring):
        // the cycle stops with it instead of waiting in a heap that nobody empties.
        if (again && m_disabled) {
            event->cancel();
            again = false;
        }
        if (!again)
            event.reset();
        lock.lock();
        ++executed;
        if (again) enqueue(std::move(event));
    }
    return executed;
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
        // Events pushed to the front join the batch, up to as many as it began with: one that pushes
        // itself to the front on every run would otherwise keep a single batch, and the poll, going for
        // ever. The rest stay at the front and lead the next batch, so the order is the same.
        const size_t most = 2 * m_batchSize;
        for (size_t taken = 0; taken < m_batchSize && taken < most && !m_events.empty(); ++taken) {
            EventPtr event = std::move(m_events.front());
            m_events.pop_front();
            m_executingInput = event->isCreatedDuringInput();
            ++executed;
            // A cancelled event lost its callback for good (a spare is made new only by its one
            // holder): running it only records its sample, which needs no unlocking while another
            // holder keeps it from dying here. A creature's move cancels one every step.
            if (event->isCanceled() && event->ref_count() > 1) {
                runEvent(event);
                continue;
            }
            lock.unlock();
            runEvent(event);
            event.reset();
            lock.lock();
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
        for (Scheduled& entry : scheduled) {
            entry.event->m_slot = -1;
            entry.event->m_slotDeferred = false;
        }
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
        const ScheduledEventPtr event(scheduled.back().event, stdext::no_add_ref);
        event->cancel();
        scheduled.pop_back();
    }
    if (!report.empty())
        g_logger.error(report);
}
