#include <framework/core/ScheduledEvent.h>

#include <framework/core/Clock.h>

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
            std::lock_guard lock(m_callbackMutex);
            if (!m_task && !m_canceled)
                m_task.swap(task);
        }
        return;
    }
    ++m_cyclesExecuted;
}

bool ScheduledEvent::nextCycle()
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

void ScheduledEvent::rearm(std::string_view description, Task& task, int delay, bool createdDuringInput)
{
    if (m_description != description) m_description.assign(description); // the old text's room is reused
    {
        std::lock_guard lock(m_callbackMutex);
        m_task.swap(task);
    }
    m_createdDuringInput = createdDuringInput;
    m_canceled = false;
    m_executed = false;
    m_cyclesExecuted = 0;
    m_delay = std::max(delay, 0);
    m_ticks = g_clock.millis() + m_delay;
    ++m_generation;
}

int ScheduledEvent::remainingTicks() const
{
    return static_cast<int>(ticks() - g_clock.millis());
}
