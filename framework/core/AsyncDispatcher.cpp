#include <framework/core/AsyncDispatcher.h>

#include <framework/stdext/Logger.h>
#include <framework/stdext/program_threads.h>

AsyncDispatcher g_asyncDispatcher;

AsyncDispatcher::~AsyncDispatcher()
{
    // A joinable thread left at exit would end the process; stop it like terminate would.
    terminate();
}

void AsyncDispatcher::init()
{
    spawnThread();
}

void AsyncDispatcher::terminate()
{
    stop();
    std::deque<Task> tasks;
    {
        std::lock_guard lock(m_mutex);
        tasks.swap(m_tasks);
    }
    // Destroyed outside the lock: a task's captures may dispatch again.
}

void AsyncDispatcher::spawnThread()
{
    std::lock_guard lock(m_mutex);
    m_running = true;
    m_threads.emplace_back([this] {
        prepareThreadForFaults();
        exec();
    });
}

void AsyncDispatcher::stop()
{
    std::list<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
        threads.swap(m_threads);
    }
    m_condition.notify_all();
    for (std::thread& thread : threads) {
        // A task that stops the dispatcher cannot join its own thread; it ends after the task.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

void AsyncDispatcher::dispatch(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_condition.notify_one();
}

size_t AsyncDispatcher::pendingCount()
{
    std::lock_guard lock(m_mutex);
    return m_tasks.size();
}

bool AsyncDispatcher::isRunning()
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

void AsyncDispatcher::exec()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        if (m_tasks.empty()) {
            if (!m_running)
                return;
            m_condition.wait(lock);
            continue;
        }
        // Tasks still queued when stopped are left for terminate to destroy.
        if (!m_running)
            return;
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        try {
            if (task)
                task();
        } catch (const std::exception& e) {
            // An exception escaping a worker thread would end the whole program.
            g_logger.error(std::string("Background task failed: ") + e.what());
        } catch (...) {
            g_logger.error("Background task failed: unknown exception");
        }
        task = nullptr;
        lock.lock();
    }
}
