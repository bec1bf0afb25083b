#pragma once

// Background tasks run in order on one worker thread (g_asyncDispatcher): screenshot encoding,
// path searches. A task must not touch GL or the Lua state and must own copies of what it uses;
// it reports back by posting an event to the dispatcher of the thread that needs the result.
// Thread: any thread may dispatch; init and terminate run on the main thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

class AsyncDispatcher
{
public:
    using Task = std::function<void()>;

    AsyncDispatcher() = default;
    ~AsyncDispatcher();
    AsyncDispatcher(const AsyncDispatcher&) = delete;
    AsyncDispatcher& operator=(const AsyncDispatcher&) = delete;

    // Starts the worker.
    void init();
    // Stops and joins the worker (a running task finishes), runs the queued tasks that must finish on the
    // calling thread and destroys the others unrun.
    void terminate();

    void spawnThread();
    void stop();
    // Queues a task; after terminate it is kept but never runs.
    void dispatch(Task task);
    // The same for work whose result the user has been told of (a screenshot's file): one still queued
    // when terminate comes runs there instead of being dropped.
    void dispatchToFinish(Task task);

    size_t pendingCount();
    bool isRunning();

private:
    struct Queued
    {
        Task task;
        bool mustFinish;
    };

    void exec();
    void queue(Task task, bool mustFinish);
    std::deque<Queued> takeTasks();

    std::deque<Queued> m_tasks;
    std::list<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_running = false;
};

extern AsyncDispatcher g_asyncDispatcher;
