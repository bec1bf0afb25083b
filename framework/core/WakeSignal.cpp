#include <framework/core/WakeSignal.h>

#include <framework/stdext/timing.h>

#include <chrono>

void WakeSignal::notify()
{
    {
        std::lock_guard lock(m_mutex);
        m_notified = true;
    }
    m_condition.notify_one();
}

void WakeSignal::waitUntil(ticks_t deadlineMicros)
{
    std::unique_lock lock(m_mutex);
    // The deadline is on the program clock; the wait counts from now on the steady clock it reads.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(deadlineMicros - stdext::micros());
    m_condition.wait_until(lock, until, [this] { return m_notified; });
    m_notified = false;
}
