#include <framework/core/Event.h>

Event::Event(std::string description, Callback callback, bool createdDuringInput)
    : m_description(std::move(description)), m_task{nullptr, std::move(callback)}, m_createdDuringInput(createdDuringInput)
{}

Event::~Event() = default;

Event::Task Event::takeCallback()
{
    std::lock_guard lock(m_callbackMutex);
    Task task;
    task.swap(m_task);
    return task;
}

bool Event::hasCallback() const
{
    std::lock_guard lock(m_callbackMutex);
    return static_cast<bool>(m_task);
}

void Event::execute()
{
    // Taken in every case: a cancelled or finished event only loses its callback.
    Task task = takeCallback();
    if (!task || m_canceled || m_executed)
        return;
    task.callback();
    m_executed = true;
}

void Event::reuse(std::string_view description, Task& task, bool createdDuringInput)
{
    if (m_description != description) m_description.assign(description);
    {
        std::lock_guard lock(m_callbackMutex);
        m_task.swap(task);
    }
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
