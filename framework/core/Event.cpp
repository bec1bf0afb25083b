#include <framework/core/Event.h>

Event::Event(std::string description, Callback callback, bool createdDuringInput)
    : m_description(std::move(description)), m_task{nullptr, std::move(callback)}, m_createdDuringInput(createdDuringInput)
{}

Event::~Event() = default;

Event::Task Event::takeCallback()
{
    std::lock_guard lock(m_callbackLock);
    Task task;
    task.swap(m_task);
    return task;
}

bool Event::hasCallback() const
{
    std::lock_guard lock(m_callbackLock);
    return static_cast<bool>(m_task);
}

void Event::execute()
{
    // cancel() marks the event before it takes the callback, so a cancelled event has lost its
    // callback already (or is losing it now): nothing to take, and no lock to pass.
    if (m_canceled) return;
    // Taken in every case: a finished event only loses its callback.
    Task task = takeCallback();
    if (!task || m_canceled || m_executed)
        return;
    task.callback();
    m_executed = true;
}

void Event::reuse(std::string_view description, Task& task, bool createdDuringInput)
{
    if (m_description != description) {
        m_description.assign(description);
        m_statsEntry = {};
    }
    // Only the dispatcher's spare reference is left: no other thread can reach the event to
    // cancel it, so the callback changes without the lock.
    m_task.swap(task);
    m_createdDuringInput = createdDuringInput;
    m_canceled = false;
    m_executed = false;
}

void Event::cancel()
{
    m_canceled = true;
    // Destroyed here, outside the lock: the captures' destructors may post or cancel events.
    Task task = takeCallback();
}
