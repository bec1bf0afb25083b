#include <framework/core/ScheduledEvent.h>

#include <framework/core/Clock.h>
#include <framework/core/EventDispatcher.h>

#include <algorithm>

ScheduledEvent::ScheduledEvent(std::string description, Callback callback, int delay, int maxCycles,
                               bool createdDuringInput)
    : Event(std::move(description), std::move(callback), createdDuringInput), m_delay(std::max(delay, 0)), m_maxCycles(maxCycles)
{
    m_ticks = g_clock.millis() + m_delay;
}

void ScheduledEvent::execute()
{
    Task task = takeCallback();
    if (task && !m_canceled && cyclesLeft()) {
        const uint32 generation = this->generation();
        task.callback();
        // Re-armed or withdrawn while it ran: that state stands.
        if (generation != this->generation())
            return;
        m_executed = true;
        ++m_cyclesExecuted;
        // Keep the callback for the next cycle unless the event was cancelled while it ran or
        // this was its last cycle; then it dies here.
        if (!m_canceled && cyclesLeft()) {
            std::lock_guard lock(m_callbackLock);
            if (!m_task && !m_canceled)
                m_task.swap(task);
        }
        return;
    }
    ++m_cyclesExecuted;
}

bool ScheduledEvent::nextCycle()
{
    return m_dispatcher ? m_dispatcher->advanceCycle(*this) : advance();
}

bool ScheduledEvent::advance()
{
    if (!hasCallback())
        return false;
    if (!m_canceled && cyclesLeft()) {
        m_ticks += m_delay;
        return true;
    }
    Task task = takeCallback();
    return false;
}

void ScheduledEvent::rearm(std::string_view description, Task& task, int delay, bool createdDuringInput,
                           LuaObject* keeping)
{
    if (m_description != description) {
        m_description.assign(description); // the old text's room is reused
        m_statsEntry = {};
    }
    {
        std::lock_guard lock(m_callbackLock);
        if (keeping && m_task.keepAlive.get() == keeping) {
            m_task.callback.swap(task.callback); // the object stays held
        } else {
            if (keeping) task.keepAlive = LuaObjectPtr(keeping);
            m_task.swap(task);
        }
    }
    // Under the dispatcher's lock, which orders them for its other users: plain stores, no locked
    // instructions (a walk re-arms twice a step).
    m_createdDuringInput = createdDuringInput;
    m_canceled.store(false, std::memory_order_release);
    m_executed.store(false, std::memory_order_release);
    m_cyclesExecuted.store(0, std::memory_order_relaxed);
    m_delay = std::max(delay, 0);
    m_ticks.store(g_clock.millis() + m_delay, std::memory_order_relaxed);
    m_generation.store(m_generation.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

int ScheduledEvent::remainingTicks() const
{
    return static_cast<int>(ticks() - g_clock.millis());
}
