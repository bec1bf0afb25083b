#pragma once

// The program's two named threads, and the way the layers below the logic dispatcher hand work to the
// logic thread. g_mainThreadId is the thread of static initialisation: the main thread, which is the render
// thread. g_dispatcherThreadId is the thread polling the logic dispatcher (g_dispatcher): the main thread,
// or the logic thread while the frame loop runs. The dispatcher installs the poster during static
// initialisation; a program without it drops what is posted. Any thread.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

extern const std::thread::id g_mainThreadId;
extern std::atomic<std::thread::id> g_dispatcherThreadId;

inline bool onRenderThread()
{
    return std::this_thread::get_id() == g_mainThreadId;
}

// Gives the calling thread a stack of its own for signal handlers (kept until the thread ends), so that
// the crash reporter still runs when the thread's own stack overflows. The program's threads call it
// first; a thread that has one already (the main thread's is the crash reporter's) keeps it.
void prepareThreadForFaults();

// `work` is moved all the way into the queued event: a copy left with the posting thread could hold the
// last reference to something whose end belongs to the logic thread.
using LogicThreadPoster = void (*)(const std::string& description, std::function<void()>&& work);

void setLogicThreadPoster(LogicThreadPoster poster);
// Queues `work` as a named event of the logic thread.
void postToLogicThread(const std::string& description, std::function<void()> work);
