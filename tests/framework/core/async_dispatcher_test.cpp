/*
 * Drives an AsyncDispatcher from the test thread while its worker runs the queued lambdas.
 * Promises and atomic flags fix the interleaving, so the outcomes do not depend on timing. The
 * cases follow a task from dispatch through its run, its failure or its loss at terminate, and
 * back to the polling thread as an event. Plain variables written by the worker are read after
 * terminate.
 */
#include <framework/core/AsyncDispatcher.h>
#include <framework/core/Clock.h>
#include <framework/core/EventDispatcher.h>
#include <framework/stdext/Logger.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(AsyncDispatcherTest, RunsTasksInOrderOnOneWorker)
{
    AsyncDispatcher async;
    async.init();
    std::vector<int> order;
    std::promise<std::thread::id> worker;
    for (int i = 0; i < 200; ++i)
        async.dispatch([&order, i] { order.push_back(i); });
    // Queued last, so a ready future means the 200 pushes before it are done; terminate could
    // otherwise drop some of them.
    async.dispatch([&] { worker.set_value(std::this_thread::get_id()); });
    EXPECT_NE(worker.get_future().get(), std::this_thread::get_id());
    async.terminate();

    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(order[i], i);
}

TEST(AsyncDispatcherTest, TerminateLetsTheRunningTaskFinishAndDropsTheRest)
{
    AsyncDispatcher async;
    async.init();
    std::promise<void> started;
    std::atomic<bool> finished{false};
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    bool laterRan = false;

    async.dispatch([&] {
        started.set_value();
        // Holds the worker until terminate has told it to stop.
        while (async.isRunning())
            std::this_thread::yield();
        finished = true;
    });
    async.dispatch([&laterRan, token] { laterRan = true; });
    // From here the queued lambda holds the last strong reference, so the weak pointer expires
    // exactly when that lambda is destroyed.
    token.reset();
    // Without this wait terminate could come before the worker picks up the first task, which
    // would then be dropped as queued.
    started.get_future().wait();

    async.terminate();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(laterRan);
    EXPECT_TRUE(watch.expired()) << "queued tasks are destroyed unrun";
    EXPECT_EQ(async.pendingCount(), 0u);

    // After terminate a task is kept but never runs.
    async.dispatch([&laterRan] { laterRan = true; });
    EXPECT_EQ(async.pendingCount(), 1u);
    EXPECT_FALSE(laterRan);
}

// A screenshot still queued behind another task when the program ends is written all the same: terminate
// runs the tasks that must finish, in their order, and drops only the others.
TEST(AsyncDispatcherTest, TerminateRunsTheQueuedTasksThatMustFinish)
{
    AsyncDispatcher async;
    async.init();
    std::promise<void> started;
    std::vector<std::string> ran;

    async.dispatch([&] {
        started.set_value();
        // Spinning until terminate clears the running state keeps the four tasks below queued when
        // it is called.
        while (async.isRunning())
            std::this_thread::yield();
        ran.push_back("running");
    });
    async.dispatchToFinish([&] { ran.push_back("shot 1"); });
    async.dispatch([&] { ran.push_back("path search"); });
    // Throws between the two shots, so "shot 2" in the result shows that a failure does not end
    // the final drain.
    async.dispatchToFinish([&] { throw std::runtime_error("disk full"); });
    async.dispatchToFinish([&] { ran.push_back("shot 2"); });
    started.get_future().wait();

    async.terminate();
    EXPECT_EQ(ran, (std::vector<std::string>{"running", "shot 1", "shot 2"}));
    EXPECT_EQ(async.pendingCount(), 0u);
    EXPECT_NE(g_logger.getHistory().back().message.find("Background task failed: disk full"), std::string::npos);
}

TEST(AsyncDispatcherTest, ThrowingTaskIsLoggedAndTheWorkerGoesOn)
{
    AsyncDispatcher async;
    async.init();
    std::promise<void> done;
    async.dispatch([] { throw std::runtime_error("no path"); });
    async.dispatch([&] { done.set_value(); });
    // The second task can finish only after the first has thrown, so both have run before
    // terminate.
    done.get_future().wait();
    async.terminate();

    const std::vector<LogMessage> history = g_logger.getHistory();
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back().message, "ERROR: Background task failed: no path");
}

TEST(AsyncDispatcherTest, ResultsComeBackAsEventsOnThePollingThread)
{
    AsyncDispatcher async;
    EventDispatcher logic(1);
    async.init();
    std::atomic<bool> posted{false};
    int result = 0;
    std::thread::id ranOn;

    async.dispatch([&] {
        const int computed = 6 * 7;
        // Copies the number because the event runs after this task's locals are gone.
        logic.addEvent("result", [&, computed] {
            result = computed;
            ranOn = std::this_thread::get_id();
        });
        posted = true;
    });
    // Polling earlier could find the queue still empty and leave the result at 0.
    while (!posted)
        std::this_thread::yield();
    logic.poll();
    async.terminate();

    EXPECT_EQ(result, 42);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

} // namespace
