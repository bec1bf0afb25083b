#pragma once

// The C library keeps the stacks of ended threads for new ones. While one of these lives, threads
// waiting for its end hold every such stack, so a thread made meanwhile needs fresh memory (which an
// AddressSpaceLimit made afterwards can refuse).
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class KeptStacksInUse
{
public:
    // More than the kept stacks of the default size can be (40 MiB of them).
    explicit KeptStacksInUse(int threads = 8)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] {
                std::unique_lock lock(m_mutex);
                m_ended.wait(lock, [this] { return m_end; });
            });
    }
    ~KeptStacksInUse()
    {
        {
            std::lock_guard lock(m_mutex);
            m_end = true;
        }
        m_ended.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }
    KeptStacksInUse(const KeptStacksInUse&) = delete;
    KeptStacksInUse& operator=(const KeptStacksInUse&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_end = false;
    std::vector<std::thread> m_threads;
};
