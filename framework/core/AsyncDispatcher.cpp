#include <framework/core/AsyncDispatcher.h>

#include <framework/stdext/Logger.h>
#include <framework/stdext/program_threads.h>

AsyncDispatcher g_asyncDispatcher;

namespace {

void runGuarded(AsyncDispatcher::Task& task)
{
    try {
        if (task)
            task();
    } catch (const std::exception& e) {
        // An exception escaping a worker thread would end the whole program.
        g_logger.error(std::string("Background task failed: ") + e.what());
    } catch (...) {
        g_logger.error("Background task failed: unknown exception");
    }
}

} // namespace

AsyncDispatcher::~AsyncDispatcher()
{
    // A joinable thread left at exit would end the process. Nothing more runs this late: what is still
    // queued was dispatched after terminate.
    stop();
    takeTasks();
}

void AsyncDispatcher::init()
{
    spawnThread();
}

void AsyncDispatcher::terminate()
{
    stop();
    // The worker has ended, so this thread runs them, in their order. The others are destroyed unrun.
    for (Queued& queued : takeTasks())
        if (queued.mustFinish)
            runGuarded(queued.task);
}

std::deque<AsyncDispatcher::Queued> AsyncDispatcher::takeTasks()
{
    std::deque<Queued> tasks;
    std::lock_guard lock(m_mutex);
    tasks.swap(m_tasks);
    return tasks; // destroyed by the caller, outside the lock: a task's captures may dispatch again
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
    queue(std::move(task), false);
}

void AsyncDispatcher::dispatchToFinish(Task task)
{
    queue(std::move(task), true);
}

void AsyncDispatcher::queue(Task task, bool mustFinish)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back({std::move(task), mustFinish});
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
        // Tasks still queued when stopped are left for terminate.
        if (!m_running)
            return;
        Task task = std::move(m_tasks.front().task);
        m_tasks.pop_front();
        lock.unlock();
        runGuarded(task);
        task = nullptr;
        lock.lock();
    }
}
