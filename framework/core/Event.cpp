#include <framework/core/Event.h>

Event::Event(std::string description, Callback callback, bool createdDuringInput)
    : m_description(std::move(description)), m_callback(std::move(callback)), m_createdDuringInput(createdDuringInput)
{}

Event::~Event() = default;

Event::Callback Event::takeCallback()
{
    std::lock_guard lock(m_callbackMutex);
    Callback callback;
    callback.swap(m_callback);
    return callback;
}

bool Event::hasCallback() const
{
    std::lock_guard lock(m_callbackMutex);
    return static_cast<bool>(m_callback);
}

void Event::execute()
{
    // Taken in every case: a cancelled or finished event only loses its callback.
    Callback callback = takeCallback();
    if (!callback || m_canceled || m_executed)
        return;
    callback();
    m_executed = true;
}

void Event::cancel()
{
    m_canceled = true;
    // Destroyed here, outside the lock: the captures' destructors may post or cancel events.
    Callback callback = takeCallback();
}
