/*
 * Holds the slow path of the lock, entered when the first exchange finds it taken.
 */
#include <framework/stdext/spin_lock.h>

#include <thread>

namespace stdext {

[[gnu::noinline]] void spin_lock::wait() noexcept
{
    for (int spins = 0;; ++spins) {
        // The plain load lets waiters share the cache line instead of contending with exchanges.
        if (!m_held.load(std::memory_order_relaxed) && !m_held.exchange(true, std::memory_order_acquire))
            return;
        if (spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else {
            std::this_thread::yield();
        }
    }
}

} // namespace stdext
