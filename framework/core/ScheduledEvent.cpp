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
    Callback callback = takeCallback();
    if (callback && !m_canceled && cyclesLeft()) {
        callback();
        m_executed = true;
        ++m_cyclesExecuted;
        // Keep the callback for the next cycle unless the event was cancelled while it ran or
        // this was its last cycle; then it dies here.
        if (!m_canceled && cyclesLeft()) {
            std::lock_guard lock(m_callbackMutex);
            if (!m_callback && !m_canceled)
                m_callback.swap(callback);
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
    Callback callback = takeCallback();
    return false;
}

int ScheduledEvent::remainingTicks() const
{
    return static_cast<int>(ticks() - g_clock.millis());
}
