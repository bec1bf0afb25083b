#pragma once

#include <atomic>

namespace stdext {

// A lock for a few stores at a time, on paths every event or sample takes: taking it is one atomic
// exchange and leaving it one store, where a mutex costs two atomic operations and calls. A thread that
// finds it held spins briefly, then yields, so a holder that lost its time slice gets the processor back.
class spin_lock
{
public:
    void lock() noexcept
    {
        if (!m_held.exchange(true, std::memory_order_acquire)) [[likely]]
            return;
        wait();
    }
    void unlock() noexcept { m_held.store(false, std::memory_order_release); }

private:
    void wait() noexcept;
    std::atomic<bool> m_held{false};
};

} // namespace stdext
