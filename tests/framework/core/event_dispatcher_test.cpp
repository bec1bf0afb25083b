#include <framework/core/Clock.h>
#include <framework/core/EventDispatcher.h>
#include <framework/core/WakeSignal.h>
#include <framework/stdext/program_threads.h>
#include <framework/stdext/timing.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/Stats.h>
#include <framework/stdext/format.h>
#include <support/LogLines.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <map>
#include <thread>
#include <vector>

namespace {

void setMillis(ticks_t ms)
{
    g_clock.updateTo(ms * 1000);
}

// What the test logged holding `needle`: counted from a mark, since the history keeps only its last
// 1000 lines and a repeated test would find the count standing still.
std::vector<std::string> loggedWith(const LogLines& log, const std::string& needle)
{
    std::vector<std::string> found;
    for (const std::string& line : log.lines())
        if (line.find(needle) != std::string::npos)
            found.push_back(line);
    return found;
}

int countLogged(const LogLines& log, const std::string& needle)
{
    return static_cast<int>(loggedWith(log, needle).size());
}

std::string lastLogged(const LogLines& log, const std::string& needle)
{
    const std::vector<std::string> found = loggedWith(log, needle);
    return found.empty() ? std::string() : found.back();
}

class EventDispatcherTest : public ::testing::Test
{
protected:
    void SetUp() override { setMillis(1000); }

    // A callback that appends its name to the run log.
    std::function<void()> record(const std::string& name)
    {
        return [this, name] { runs.push_back(name); };
    }

    EventDispatcher dispatcher{1};
    std::vector<std::string> runs;
};

TEST_F(EventDispatcherTest, QueuedEventsRunInOrderAndPushFrontJoinsTheRunningBatch)
{
    dispatcher.addEvent("a", [this] {
        runs.push_back("a");
        dispatcher.addEvent("back", record("back"));
        dispatcher.addEvent("front", record("front"), true);
    });
    dispatcher.addEvent("b", record("b"));
    dispatcher.poll();
    EXPECT_EQ(runs, (std::vector<std::string>{"a", "front", "b", "back"}));
    EXPECT_EQ(dispatcher.queuedCount(), 0u);
}

TEST_F(EventDispatcherTest, CallbackIsReleasedRightAfterItsRunOrWhenCancelled)
{
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;

    EventPtr ran = dispatcher.addEvent("ran", [token] { ++*token; });
    EventPtr cancelled = dispatcher.addEvent("cancelled", [token] { *token += 100; });
    token.reset();
    EXPECT_FALSE(watch.expired());

    cancelled->cancel();
    cancelled->cancel(); // a second cancel changes nothing
    EXPECT_TRUE(cancelled->isCanceled());
    EXPECT_FALSE(cancelled->hasCallback());

    dispatcher.poll();
    // Both events are still held here, but neither keeps its captures.
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(ran->isExecuted());
    EXPECT_FALSE(cancelled->isExecuted());

    ran->execute(); // runs at most once
    EXPECT_TRUE(ran->isExecuted());
}

TEST_F(EventDispatcherTest, ScheduledEventsRunWhenDueInTickOrder)
{
    ScheduledEventPtr late = dispatcher.scheduleEvent("30", record("30"), 30);
    dispatcher.scheduleEvent("10", record("10"), 10);
    dispatcher.scheduleEvent("20", record("20"), 20);
    ScheduledEventPtr now = dispatcher.scheduleEvent("0", record("0"), 0);

    dispatcher.poll();
    EXPECT_EQ(runs, (std::vector<std::string>{"0"}));
    EXPECT_EQ(now->cyclesExecuted(), 1);
    EXPECT_FALSE(now->hasCallback()) << "a run-once event is finished after its run";

    setMillis(1029);
    dispatcher.poll();
    EXPECT_EQ(runs, (std::vector<std::string>{"0", "10", "20"}));
    EXPECT_EQ(dispatcher.scheduledCount(), 1u);

    setMillis(1050);
    EXPECT_EQ(late->remainingTicks(), -20);
    dispatcher.poll();
    EXPECT_EQ(runs.back(), "30");
    EXPECT_EQ(dispatcher.scheduledCount(), 0u);
}

TEST_F(EventDispatcherTest, NegativeDelayCountsAsZero)
{
    ScheduledEventPtr once = dispatcher.scheduleEvent("once", record("once"), -50);
    ScheduledEventPtr cycle = dispatcher.cycleEvent("cycle", record("cycle"), -1);
    EXPECT_EQ(once->delay(), 0);
    EXPECT_EQ(once->ticks(), 1000);

    // A zero-delay cycle runs once per poll, never in a loop within one poll.
    dispatcher.poll();
    dispatcher.poll();
    EXPECT_EQ(std::count(runs.begin(), runs.end(), "once"), 1);
    EXPECT_EQ(std::count(runs.begin(), runs.end(), "cycle"), 2);
    cycle->cancel();
}

TEST_F(EventDispatcherTest, EventsDueAgainAtOnceLeaveEveryOtherTimerItsTurn)
{
    // A zero-delay cycle and a run-once event that re-schedules itself with no delay, beside three
    // timers: each of the two runs once per poll and the timers all run when due.
    ScheduledEventPtr spin = dispatcher.cycleEvent("spin", record("spin"), 0);
    bool feeding = true;
    std::function<void()> feed = [&] {
        runs.push_back("feed");
        if (feeding) dispatcher.scheduleEvent("feed", feed, 0);
    };
    dispatcher.scheduleEvent("feed", feed, 0);
    dispatcher.scheduleEvent("fin", record("fin"), 500);
    dispatcher.scheduleEvent("soon", record("soon"), 10);
    ScheduledEventPtr tick = dispatcher.cycleEvent("tick", record("tick"), 250);

    for (const ticks_t now : {1000, 1010, 1250, 1500}) {
        setMillis(now);
        const auto before = static_cast<std::ptrdiff_t>(runs.size());
        dispatcher.poll();
        EXPECT_EQ(std::count(runs.begin() + before, runs.end(), "spin"), 1) << now;
        EXPECT_EQ(std::count(runs.begin() + before, runs.end(), "feed"), 1) << now;
    }
    for (const char* timer : {"soon", "fin"})
        EXPECT_EQ(std::count(runs.begin(), runs.end(), timer), 1) << timer;
    EXPECT_EQ(tick->cyclesExecuted(), 2);
    EXPECT_EQ(spin->cyclesExecuted(), 4);
    feeding = false;
    spin->cancel();
    tick->cancel();
    dispatcher.poll();
}

TEST_F(EventDispatcherTest, CycleEventsKeepTheirCadenceAndCatchUpOnePerPoll)
{
    ScheduledEventPtr cycle = dispatcher.cycleEvent("tick", record("tick"), 100);

    setMillis(1150); // late by 50: the next due time stays on the 100 ms grid
    dispatcher.poll();
    EXPECT_EQ(cycle->ticks(), 1200);

    setMillis(1500); // due at 1200, 1300, 1400 and 1500: one run per poll until caught up
    for (int i = 0; i < 6; ++i)
        dispatcher.poll();
    EXPECT_EQ(runs.size(), 5u);
    EXPECT_EQ(cycle->ticks(), 1600);
    EXPECT_EQ(cycle->cyclesExecuted(), 5);
    EXPECT_EQ(cycle->maxCycles(), 0);
    cycle->cancel();
}

TEST_F(EventDispatcherTest, CycleCancelledInsideItsCallbackLeavesAtItsNextDueTime)
{
    ScheduledEventPtr cycle;
    int runCount = 0;
    cycle = dispatcher.cycleEvent("self-cancel", [&] {
        ++runCount;
        cycle->cancel();
    }, 100);

    setMillis(1100);
    dispatcher.poll();
    EXPECT_EQ(runCount, 1);
    EXPECT_TRUE(cycle->isCanceled());
    EXPECT_FALSE(cycle->hasCallback());
    EXPECT_EQ(dispatcher.scheduledCount(), 0u) << "a cycle cancelled while it runs is not re-armed";

    // One cancelled from outside stays in the heap and is dropped, unrun, when it comes due.
    ScheduledEventPtr pending = dispatcher.scheduleEvent("pending", record("pending"), 100);
    pending->cancel();
    EXPECT_EQ(dispatcher.scheduledCount(), 1u);
    setMillis(1200);
    dispatcher.poll();
    EXPECT_EQ(dispatcher.scheduledCount(), 0u);
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(runCount, 1);
}

TEST_F(EventDispatcherTest, NextCycleOnAPendingEventMovesItToItsNewTime)
{
    ScheduledEventPtr cycle = dispatcher.cycleEvent("cycle", record("cycle"), 100);
    dispatcher.scheduleEvent("timer", record("timer"), 150);

    EXPECT_TRUE(cycle->nextCycle());
    EXPECT_EQ(cycle->ticks(), 1200);
    EXPECT_EQ(dispatcher.nextDueMillis(), 1150);

    setMillis(1100);
    dispatcher.poll();
    EXPECT_TRUE(runs.empty()) << "skipped to 1200";
    setMillis(1200);
    dispatcher.poll();
    EXPECT_EQ(runs, (std::vector<std::string>{"timer", "cycle"}));
    EXPECT_EQ(cycle->ticks(), 1300);
    EXPECT_EQ(dispatcher.nextDueMillis(), 1300);
    cycle->cancel();
}

TEST_F(EventDispatcherTest, HeapOrdersByFullTicksAcrossThe32BitBoundaries)
{
    // Due times straddling the point where the low 32 bits turn negative (24.8 days of uptime)
    // and where they wrap to zero (49.7 days).
    for (ticks_t base : {ticks_t{0x7FFFFFF0}, ticks_t{0xFFFFFFF0}}) {
        SCOPED_TRACE(base);
        runs.clear();
        setMillis(base);
        dispatcher.scheduleEvent("second", record("second"), 100);
        dispatcher.scheduleEvent("first", record("first"), 5);

        setMillis(base + 50);
        dispatcher.poll();
        EXPECT_EQ(runs, (std::vector<std::string>{"first"}));
        setMillis(base + 200);
        dispatcher.poll();
        EXPECT_EQ(runs, (std::vector<std::string>{"first", "second"}));
    }
}

TEST_F(EventDispatcherTest, ACycleFallenBehindForWeeksStaysDueAndTheOtherTimersRun)
{
    // A zero-delay cycle never moves on from its first due time, so it falls behind by the whole
    // uptime: past 24.8 days that no longer fits 32 bits.
    ScheduledEventPtr spin = dispatcher.cycleEvent("spin", record("spin"), 0);
    for (const ticks_t days : {1, 25, 40}) {
        SCOPED_TRACE(days);
        runs.clear();
        const ticks_t now = 1000 + days * 86400000;
        setMillis(now);
        dispatcher.scheduleEvent("timer", record("timer"), 10);
        dispatcher.poll();
        setMillis(now + 10);
        dispatcher.poll();
        EXPECT_EQ(runs, (std::vector<std::string>{"spin", "spin", "timer"}));
    }
    spin->cancel();
}

TEST_F(EventDispatcherTest, SelfFeedingEventStopsAfterTheBatchLimitWithARateLimitedReport)
{
    int eventsRun = 0;
    dispatcher.setEventsCounter([&](int count) { eventsRun = count; });

    // Re-adds itself on every run; from its 101st run on it also queues long-named events, which
    // the report must list only up to about 512 characters.
    int feeds = 0;
    std::function<void()> feed = [&] {
        if (++feeds >= 101)
            for (int i = 0; i < 30; ++i)
                dispatcher.addEvent(stdext::format("filler-%02d-with-a-rather-long-description", i), [] {});
        dispatcher.addEvent("feeder", feed);
    };
    dispatcher.addEvent("feeder", feed);

    const LogLines log;
    dispatcher.poll();
    EXPECT_EQ(eventsRun, EventDispatcher::kMaxBatches);
    EXPECT_GT(dispatcher.queuedCount(), 0u);

    setMillis(1400);
    dispatcher.poll();
    EXPECT_EQ(countLogged(log, "ATTENTION the event list is not getting empty"), 0)
        << "the first overflow only starts the timer and nothing is reported within 500 ms";

    setMillis(1501);
    dispatcher.poll();
    ASSERT_EQ(countLogged(log, "ATTENTION the event list is not getting empty"), 1);
    const std::string report = lastLogged(log, "ATTENTION the event list is not getting empty");
    const std::string head = "ERROR: ATTENTION the event list is not getting empty, this could be caused by some bad code.\nLog:\n";
    ASSERT_EQ(report.compare(0, head.size(), head), 0) << report;
    const std::string text = report.substr(std::string("ERROR: ").size());
    ASSERT_EQ(text.back(), '\n');
    EXPECT_GT(text.size(), EventDispatcher::kOverflowReportLength);
    const size_t lastLine = text.rfind('\n', text.size() - 2) + 1;
    EXPECT_LE(lastLine, EventDispatcher::kOverflowReportLength) << "stops after the line that crosses the limit";
    EXPECT_NE(text.find("filler-00-with-a-rather-long-description\n"), std::string::npos);

    dispatcher.poll();
    EXPECT_EQ(countLogged(log, "ATTENTION the event list is not getting empty"), 1) << "at most one per 500 ms";

    dispatcher.shutdown();
}

TEST_F(EventDispatcherTest, EventPushingItselfToTheFrontStopsAtTheBatchLimitAndKeepsItsPlace)
{
    // Bounded by hand, so that a poll that would never end fails instead of hanging.
    constexpr int kGuard = 1000000;
    int feeds = 0;
    bool feeding = true;
    std::function<void()> feed = [&] {
        if (++feeds < kGuard && feeding) dispatcher.addEvent("feeder", feed, true);
    };
    dispatcher.addEvent("feeder", feed);
    dispatcher.addEvent("behind", record("behind"));

    dispatcher.poll();
    EXPECT_LT(feeds, kGuard);
    EXPECT_EQ(dispatcher.queuedCount(), 2u);
    EXPECT_TRUE(runs.empty()) << "what was pushed to the front still runs first";

    feeding = false;
    dispatcher.poll();
    EXPECT_EQ(runs, (std::vector<std::string>{"behind"}));
    EXPECT_EQ(dispatcher.queuedCount(), 0u);
}

TEST_F(EventDispatcherTest, ReArmedEventRunsOnceAtItsNewTimeAndAWithdrawnOneLeavesNoTrace)
{
    int counted = 0;
    dispatcher.setEventsCounter([&counted](int events) { counted += events; });
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;

    // Withdrawn while pending: never run, counted or waited for; its callback goes at once.
    ScheduledEventPtr event = dispatcher.scheduleEvent("first", [token] { *token += 100; }, 10);
    dispatcher.scheduleEvent("other", record("other"), 30);
    token.reset();
    dispatcher.withdrawEvent(event);
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(event->isCanceled());
    EXPECT_EQ(dispatcher.scheduledCount(), 1u);
    EXPECT_EQ(dispatcher.nextDueMillis(), 1030);

    // The same object re-armed, then moved while pending: it runs once, at the later time, as a new event.
    ASSERT_TRUE(dispatcher.rescheduleEvent(event, "second", record("second"), 5));
    ASSERT_TRUE(dispatcher.rescheduleEvent(event, "third, longer than the others", record("third"), 20));
    EXPECT_EQ(dispatcher.scheduledCount(), 2u);
    EXPECT_EQ(dispatcher.nextDueMillis(), 1020);
    setMillis(1025);
    dispatcher.poll();
    EXPECT_EQ(runs, (std::vector<std::string>{"third"}));
    EXPECT_EQ(event->getDescription(), "third, longer than the others");
    EXPECT_TRUE(event->isExecuted());
    EXPECT_EQ(counted, 1);

    // Re-armed from its own callback: once more, 10 ms later, and only once.
    ASSERT_TRUE(dispatcher.rescheduleEvent(event, "again", [this, event] {
        runs.push_back("again");
        if (runs.size() < 3) dispatcher.rescheduleEvent(event, "again", record("last"), 10);
    }, 0));
    dispatcher.poll();
    EXPECT_EQ(runs.back(), "again");
    EXPECT_EQ(dispatcher.scheduledCount(), 2u);
    setMillis(1035);
    dispatcher.poll();
    setMillis(1100);
    dispatcher.poll();
    EXPECT_EQ(runs, (std::vector<std::string>{"third", "again", "other", "last"}));
    EXPECT_EQ(counted, 4);
    EXPECT_EQ(dispatcher.scheduledCount(), 0u);
    EXPECT_EQ(dispatcher.nextDueMillis(), -1);

    // Not for cycles, nor once shut down.
    ScheduledEventPtr cycle = dispatcher.cycleEvent("cycle", record("cycle"), 10);
    EXPECT_FALSE(dispatcher.rescheduleEvent(cycle, "cycle", record("cycle"), 20));
    dispatcher.shutdown();
    EXPECT_FALSE(dispatcher.rescheduleEvent(event, "late", record("late"), 0));
    EXPECT_EQ(dispatcher.scheduledCount(), 0u);
}

// An object whose destruction the test can see.
struct Watched : LuaObject
{
    explicit Watched(bool& gone) : gone(gone) {}
    ~Watched() override { gone = true; }
    bool& gone;
};

TEST_F(EventDispatcherTest, KeptAliveObjectLivesExactlyAsLongAsTheCallback)
{
    bool ranGone = false, withdrawnGone = false, replacedGone = false, pendingGone = false;
    auto* ran = new Watched(ranGone);
    ScheduledEventPtr event = dispatcher.scheduleEventKeeping("ran", [&, ran] { runs.push_back(ranGone ? "gone" : "alive"); },
                                                       10, LuaObjectPtr(ran));
    ScheduledEventPtr withdrawn = dispatcher.scheduleEventKeeping("withdrawn", [] {}, 10, LuaObjectPtr(new Watched(withdrawnGone)));
    EXPECT_FALSE(ranGone);
    dispatcher.withdrawEvent(withdrawn);
    EXPECT_TRUE(withdrawnGone);

    setMillis(1010);
    dispatcher.poll();
    EXPECT_EQ(runs, (std::vector<std::string>{"alive"}));
    EXPECT_TRUE(ranGone);

    // Re-arming drops the old holding; shutting down drops a pending one.
    ASSERT_TRUE(dispatcher.rescheduleEvent(event, "re-armed", [] {}, 10, LuaObjectPtr(new Watched(replacedGone))));
    ASSERT_TRUE(dispatcher.rescheduleEvent(event, "re-armed", [] {}, 10, LuaObjectPtr(new Watched(pendingGone))));
    EXPECT_TRUE(replacedGone);
    EXPECT_FALSE(pendingGone);

    // Re-armed keeping the object it holds: held on, by one reference, until the callback goes.
    bool keptGone = false;
    LuaObjectPtr kept(new Watched(keptGone));
    ScheduledEventPtr keeper = dispatcher.scheduleEventKeeping("keeper", [] {}, 10, kept);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(dispatcher.rescheduleEventKeeping(keeper, "keeper", record("kept"), 10, *kept));
    EXPECT_EQ(kept->ref_count(), 2);
    ScheduledEventPtr other = dispatcher.scheduleEvent("other", [] {}, 10);
    ASSERT_TRUE(dispatcher.rescheduleEventKeeping(other, "takes it", [] {}, 10, *kept));
    EXPECT_EQ(kept->ref_count(), 3) << "an event holding nothing takes a reference";
    kept.reset();
    dispatcher.withdrawEvent(other);
    EXPECT_FALSE(keptGone);
    setMillis(1020);
    dispatcher.poll();
    EXPECT_EQ(runs.back(), "kept");
    EXPECT_TRUE(keptGone);

    dispatcher.shutdown();
    EXPECT_TRUE(pendingGone);
}

TEST_F(EventDispatcherTest, EventsOnASpareReuseItOnlyOnceItLeftTheQueue)
{
    bool gone = false;
    LuaObjectPtr kept(new Watched(gone));
    EventPtr spare;
    Event* first = dispatcher.addEventOnSpare(spare, "first", record("first"), *kept).get();
    EXPECT_EQ(first, spare.get());
    // Still queued: the next one takes a new object, which becomes the spare.
    EventPtr second = dispatcher.addEventOnSpare(spare, "second", record("second"), *kept);
    EXPECT_NE(second.get(), first);
    EXPECT_EQ(spare, second);
    EXPECT_EQ(kept->ref_count(), 3) << "each queued callback holds the object";
    second->cancel();
    EXPECT_EQ(kept->ref_count(), 2);
    // Held elsewhere too, a spare that ran is not reused.
    dispatcher.poll();
    EXPECT_EQ(runs, (std::vector<std::string>{"first"}));
    EXPECT_EQ(kept->ref_count(), 1) << "a run or cancelled callback lets go";
    const EventPtr other = dispatcher.addEventOnSpare(spare, "other", [] {}, *kept);
    EXPECT_NE(other, second);
    dispatcher.poll();

    // Run and cancelled, and held by nobody else: the spare is queued again as a new event would be.
    spare = second;
    second.reset();
    const EventPtr third = dispatcher.addEventOnSpare(spare, "third", record("third"), *kept);
    EXPECT_EQ(third, spare);
    EXPECT_NE(third, other);
    EXPECT_FALSE(third->isCanceled());
    EXPECT_FALSE(third->isExecuted());
    EXPECT_EQ(third->getDescription(), "third");
    dispatcher.poll();
    EXPECT_EQ(runs.back(), "third");
    EXPECT_TRUE(third->isExecuted());

    // Shut down: nothing is queued and nothing holds the object.
    dispatcher.shutdown();
    const EventPtr late = dispatcher.addEventOnSpare(spare, "late", record("late"), *kept);
    EXPECT_NE(late, spare);
    kept.reset();
    EXPECT_TRUE(gone);
}

// The calls the statistics of run events (type 3) hold under name.
int eventSamples(const std::string& name)
{
    const std::string rows = g_stats.get(3, 100000, false);
    const std::string head = "\n" + name + "|";
    const size_t at = rows.find(head);
    return at == std::string::npos ? 0 : std::atoi(rows.c_str() + at + head.size());
}

// An event keeps the statistics entry of its description; every way a description changes, and a
// clearing of the statistics, must still count each run (a cancelled one too) under its own name.
TEST_F(EventDispatcherTest, EveryPolledEventCountsUnderItsCurrentDescription)
{
    g_stats.add(3, 1, "samples-other"); // the table is never empty, so get() reports it
    EventPtr spare;
    ScheduledEventPtr timer = dispatcher.scheduleEvent("samples-timer", [] {}, 0);
    struct Step
    {
        const char* description;
        bool cancel;
        bool clearFirst;
        const char* retime; // the timer re-armed under this name
    };
    const Step steps[] = {
        {"samples-a", false, false, "samples-timer"},
        {"samples-a", true, false, "samples-timer"},
        {"samples-b", true, false, "samples-renamed"},
        {"samples-b", false, true, "samples-renamed"},
        {"samples-a", false, false, "samples-timer"},
    };
    std::map<std::string, int> expected;
    for (const Step& step : steps) {
        if (step.clearFirst) {
            g_stats.clear(3);
            g_stats.add(3, 1, "samples-other");
            expected.clear();
        }
        const EventPtr event = dispatcher.addEventOnSpare(spare, step.description, record(step.description));
        if (step.cancel) event->cancel();
        dispatcher.rescheduleEvent(timer, step.retime, [] {}, 0);
        dispatcher.poll();
        ++expected[step.description];
        ++expected[step.retime];
        for (const char* name : {"samples-a", "samples-b", "samples-timer", "samples-renamed"})
            EXPECT_EQ(eventSamples(name), expected[name]) << name << " after " << step.description;
    }
    EXPECT_EQ(runs, (std::vector<std::string>{"samples-a", "samples-b", "samples-a"}));
}

// Cancelled events among live ones, held by someone else or by the queue alone: each is counted and
// sampled in its place, and an event pushed to the front by a later callback still joins the batch.
TEST_F(EventDispatcherTest, CancelledEventsAmongLiveOnesAreCountedAndSampledInTheirPlace)
{
    g_stats.clear(3);
    g_stats.add(3, 1, "cancelled-other"); // the table is never empty, so get() reports it
    int counted = 0;
    dispatcher.setEventsCounter([&](int executed) { counted += executed; });
    struct Case
    {
        const char* name;
        bool cancel;
        bool held; // a pointer kept outside the queue
    };
    const Case cases[] = {
        {"cancelled-a", false, false}, {"cancelled-b", true, true},  {"cancelled-c", true, false},
        {"cancelled-d", false, false}, {"cancelled-e", true, true},  {"cancelled-f", false, true},
    };
    std::vector<EventPtr> held;
    for (const Case& c : cases) {
        std::function<void()> callback = record(c.name);
        if (std::string(c.name) == "cancelled-d")
            callback = [this] {
                runs.push_back("cancelled-d");
                dispatcher.addEvent("cancelled-front", record("cancelled-front"), true);
            };
        EventPtr event = dispatcher.addEvent(c.name, callback);
        if (c.cancel) event->cancel();
        if (c.held) held.push_back(event);
    }
    dispatcher.poll();
    EXPECT_EQ(runs, (std::vector<std::string>{"cancelled-a", "cancelled-d", "cancelled-front", "cancelled-f"}));
    EXPECT_EQ(counted, 7);
    for (const Case& c : cases)
        EXPECT_EQ(eventSamples(c.name), 1) << c.name;
    EXPECT_EQ(dispatcher.queuedCount(), 0u);
    dispatcher.setEventsCounter(nullptr);
}

TEST_F(EventDispatcherTest, ManyTimersReArmedAndWithdrawnRunInOrderOfTheirLastTimes)
{
    // Many entries moved and taken out of the middle of the queue: every count, due time and run stays
    // that of the live events.
    constexpr int kTimers = 60;
    std::vector<ScheduledEventPtr> timers;
    for (int i = 0; i < kTimers; ++i)
        timers.push_back(dispatcher.scheduleEvent("t", record("early"), 10));
    for (int i = 0; i < kTimers; ++i) {
        if (i % 3 == 0)
            dispatcher.withdrawEvent(timers[i]);
        else
            ASSERT_TRUE(dispatcher.rescheduleEvent(timers[i], "t", record(std::to_string(100 + i)), 100 + i));
        EXPECT_EQ(dispatcher.scheduledCount(), static_cast<size_t>(kTimers - i / 3 - 1));
        EXPECT_EQ(dispatcher.nextDueMillis(), i == kTimers - 1 ? 1101 : 1010);
    }
    setMillis(1200);
    dispatcher.poll();
    std::vector<std::string> expected;
    for (int i = 0; i < kTimers; ++i)
        if (i % 3 != 0)
            expected.push_back(std::to_string(100 + i));
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(dispatcher.scheduledCount(), 0u);
    EXPECT_EQ(dispatcher.nextDueMillis(), -1);
}

TEST_F(EventDispatcherTest, ReArmingMovesATimerEarlierOrLaterAmongOthersAlsoDuringAPoll)
{
    // Forty timers due 1100..1139; some moved, some taken out, by the test and by a callback of a poll.
    constexpr int kTimers = 40;
    std::map<std::string, ticks_t> due; // what must run, at what time
    std::vector<ScheduledEventPtr> timers;
    for (int i = 0; i < kTimers; ++i) {
        const std::string name = "t" + std::to_string(i);
        timers.push_back(dispatcher.scheduleEvent(name, record(name), 100 + i));
        due[name] = 1100 + i;
    }
    const auto move = [&](int i, int delay) {
        const std::string name = "t" + std::to_string(i);
        ASSERT_TRUE(dispatcher.rescheduleEvent(timers[i], name, record(name), delay));
        due[name] = g_clock.millis() + delay;
    };
    const auto withdraw = [&](int i) {
        dispatcher.withdrawEvent(timers[i]);
        due.erase("t" + std::to_string(i));
    };
    const struct
    {
        int timer, delay; // delay -1: withdrawn
    } before[] = {{39, 5}, {0, 200}, {20, 150}, {21, -1}, {5, 145}, {35, 90}, {0, 1}, {12, -1}, {39, 300}};
    for (const auto& k : before)
        k.delay < 0 ? withdraw(k.timer) : move(k.timer, k.delay);
    EXPECT_EQ(dispatcher.nextDueMillis(), 1001);

    // A callback at 1050 moves pending timers (one twice) and takes out one it has just moved.
    ScheduledEventPtr mover = dispatcher.scheduleEvent("mover", [&] {
        runs.push_back("mover");
        move(10, 1);
        move(30, 2);
        move(31, 4);
        move(10, 3);
        withdraw(31);
    }, 50);
    setMillis(1050);
    dispatcher.poll();
    EXPECT_EQ(runs, (std::vector<std::string>{"t0", "mover"}));
    due.erase("t0");
    EXPECT_EQ(dispatcher.scheduledCount(), due.size());
    setMillis(1400);
    for (int i = 0; i < 3; ++i)
        dispatcher.poll();

    std::vector<std::pair<ticks_t, std::string>> order;
    for (const auto& [name, at] : due)
        order.emplace_back(at, name);
    std::sort(order.begin(), order.end()); // names of one due time: none share one here
    std::vector<std::string> expected = {"t0", "mover"};
    for (const auto& [at, name] : order)
        expected.push_back(name);
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(dispatcher.scheduledCount(), 0u);
    EXPECT_EQ(dispatcher.nextDueMillis(), -1);
}

TEST_F(EventDispatcherTest, ShutdownDrainsQueueCancelsScheduledAndLeavesDummies)
{
    dispatcher.addEvent("a", [this] {
        runs.push_back("a");
        dispatcher.addEvent("added-while-draining", record("added-while-draining"));
    });
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    ScheduledEventPtr scheduled = dispatcher.scheduleEvent("later", [token] {}, 10);
    ScheduledEventPtr cycle = dispatcher.cycleEvent("cycle", [token] {}, 10);
    token.reset();

    dispatcher.shutdown();
    EXPECT_EQ(runs, (std::vector<std::string>{"a", "added-while-draining"}));
    EXPECT_TRUE(scheduled->isCanceled());
    EXPECT_TRUE(cycle->isCanceled());
    EXPECT_TRUE(watch.expired()) << "scheduled events are cancelled, not run";
    EXPECT_TRUE(dispatcher.isDisabled());

    EventPtr dummy = dispatcher.addEvent("after", record("after"));
    ScheduledEventPtr dummyCycle = dispatcher.cycleEvent("after", record("after"), 25);
    EXPECT_EQ(dummy->getDescription(), "");
    EXPECT_FALSE(dummy->hasCallback());
    EXPECT_EQ(dummyCycle->delay(), 25);
    EXPECT_EQ(dummyCycle->maxCycles(), 0);
    setMillis(5000);
    dispatcher.poll();
    dummy->execute();
    EXPECT_FALSE(dummy->isExecuted());
    EXPECT_EQ(runs.size(), 2u);
    EXPECT_EQ(dispatcher.queuedCount() + dispatcher.scheduledCount(), 0u);
}

TEST_F(EventDispatcherTest, ACycleWhoseCallbackShutsTheDispatcherDownRunsNoMore)
{
    // The shutdown drains the queued event with a poll of its own, nested in the cycle's run.
    int cycles = 0;
    ScheduledEventPtr cycle = dispatcher.cycleEvent("closing", [&] {
        ++cycles;
        dispatcher.addEvent("queued", record("queued"));
        dispatcher.shutdown();
    }, 100);

    setMillis(1100);
    dispatcher.poll();
    EXPECT_EQ(runs, (std::vector<std::string>{"queued"}));
    EXPECT_TRUE(cycle->isCanceled());
    EXPECT_FALSE(cycle->hasCallback());
    EXPECT_EQ(dispatcher.scheduledCount(), 0u);

    setMillis(1300);
    dispatcher.poll();
    EXPECT_EQ(cycles, 1);
}

TEST_F(EventDispatcherTest, ShutdownOfASelfFeedingEventIsBoundedAndReported)
{
    // Re-adds a copy of itself on every run; the token shows when the last copy is gone.
    struct Feeder
    {
        EventDispatcher* dispatcher;
        int* feeds;
        std::shared_ptr<int> token;
        void operator()() const
        {
            ++*feeds;
            dispatcher->addEvent("endless", *this);
        }
    };
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    int feeds = 0;
    dispatcher.addEvent("endless", Feeder{&dispatcher, &feeds, std::move(token)});

    const LogLines log;
    dispatcher.shutdown();
    EXPECT_EQ(feeds, EventDispatcher::kMaxShutdownPolls * EventDispatcher::kMaxBatches);
    EXPECT_EQ(dispatcher.queuedCount(), 0u);
    EXPECT_TRUE(watch.expired()) << "the leftover event is cancelled";
    ASSERT_EQ(countLogged(log, "queued events left"), 1);
    EXPECT_NE(lastLogged(log, "queued events left").find("\nendless\n"), std::string::npos);
}

TEST_F(EventDispatcherTest, ThrowingCallbackReleasesTheLockAndLaterPollsGoOn)
{
    dispatcher.scheduleEvent("throws", [] { throw std::runtime_error("bad callback"); }, 0);
    dispatcher.addEvent("after", record("after"));
    EXPECT_THROW(dispatcher.poll(), std::runtime_error);
    EXPECT_FALSE(dispatcher.isExecutingInputEvent());

    // Another thread can still post: the lock was not left held.
    std::thread([this] { dispatcher.addEvent("from-thread", record("from-thread")); }).join();
    dispatcher.poll();
    EXPECT_EQ(runs, (std::vector<std::string>{"after", "from-thread"}));
}

TEST_F(EventDispatcherTest, InputFlagFollowsTheEventBeingRun)
{
    static std::atomic<bool> onInput{false};
    EventDispatcher::setInputEventProbe([] { return onInput.load(); });

    std::vector<bool> seen;
    onInput = true;
    EventPtr input = dispatcher.addEvent("input", [&] { seen.push_back(dispatcher.isExecutingInputEvent()); });
    // Posted by another thread while this one handles input: not an input event.
    std::thread([&] {
        dispatcher.addEvent("worker", [&] { seen.push_back(dispatcher.isExecutingInputEvent()); });
    }).join();
    onInput = false;
    dispatcher.addEvent("plain", [&] { seen.push_back(dispatcher.isExecutingInputEvent()); });
    EventDispatcher::setInputEventProbe(nullptr);

    EXPECT_TRUE(input->isCreatedDuringInput());
    dispatcher.poll();
    EXPECT_EQ(seen, (std::vector<bool>{true, false, false}));
    EXPECT_FALSE(dispatcher.isExecutingInputEvent());
}

TEST_F(EventDispatcherTest, WorkPostedFromBelowIsNeverAnInputEvent)
{
    // A log line's delivery that the logic thread posts while it handles input answers no input.
    static std::atomic<bool> onInput{true};
    EventDispatcher::setInputEventProbe([] { return onInput.load(); });
    bool marked = true;
    postToLogicThread("below", [&] { marked = g_dispatcher.isExecutingInputEvent(); });
    EventDispatcher::setInputEventProbe(nullptr);
    g_dispatcher.poll();
    EXPECT_FALSE(marked);
}

TEST_F(EventDispatcherTest, EventsFromOtherThreadsRunInEachProducersOrder)
{
    constexpr int producers = 3;
    constexpr int perProducer = 2000;
    std::vector<std::vector<int>> seen(producers);
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i)
                dispatcher.addEvent("produced", [&, p, i] {
                    seen[p].push_back(i);
                    ++done;
                });
        });
    while (done < producers * perProducer)
        dispatcher.poll();
    for (std::thread& thread : threads)
        thread.join();
    for (int p = 0; p < producers; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<size_t>(perProducer));
        for (int i = 0; i < perProducer; ++i)
            ASSERT_EQ(seen[p][i], i);
    }
}

// One thread adds queued and scheduled events, another cancels every other one as soon as it exists,
// while this one polls: an event runs at most once, exactly when it was not cancelled first, every
// uncancelled one runs, and every callback is released once.
TEST_F(EventDispatcherTest, CancelsFromAnotherThreadRaceThePollWithoutLossOrRepeat)
{
    constexpr int count = 4000;
    struct Release
    {
        explicit Release(std::atomic<int>& counter) : released(counter) {}
        ~Release() { ++released; }
        std::atomic<int>& released;
    };
    std::vector<std::atomic<int>> calls(count);
    std::vector<EventPtr> events(count);
    std::atomic<int> added{0}, released{0};
    std::atomic<bool> cancellerDone{false};

    std::thread producer([&] {
        for (int i = 0; i < count; ++i) {
            auto token = std::make_shared<Release>(released);
            std::function<void()> callback = [&calls, token, i] { ++calls[i]; };
            if (i % 4 < 2)
                events[i] = dispatcher.addEvent("raced", std::move(callback));
            else
                events[i] = dispatcher.scheduleEvent("raced", std::move(callback), 0);
            added.store(i + 1, std::memory_order_release);
        }
    });
    std::thread canceller([&] {
        for (int i = 1; i < count; i += 2) {
            while (added.load(std::memory_order_acquire) <= i)
                std::this_thread::yield();
            events[i]->cancel();
        }
        cancellerDone = true;
    });
    while (!cancellerDone || added < count || dispatcher.queuedCount() + dispatcher.scheduledCount() > 0)
        dispatcher.poll();
    producer.join();
    canceller.join();

    for (int i = 0; i < count; ++i) {
        const Event& event = *events[i];
        ASSERT_LE(calls[i].load(), 1) << i;
        ASSERT_EQ(calls[i].load() == 1, event.isExecuted()) << i;
        ASSERT_FALSE(event.hasCallback()) << i;
        if (i % 2 == 0) {
            ASSERT_EQ(calls[i].load(), 1) << i;
        } else {
            ASSERT_TRUE(event.isCanceled()) << i;
        }
    }
    EXPECT_EQ(released.load(), count);
}

// The overflow report of g_dispatcher fires while another thread logs through a script callback,
// whose "log" events go to the same dispatcher.
TEST_F(EventDispatcherTest, OverflowReportDoesNotDeadlockWithLogging)
{
    std::atomic<int> delivered{0};
    std::atomic<int> reports{0};
    g_logger.setOnLog([&](Fw::LogLevel, const std::string& message, int64) {
        ++delivered;
        if (message.find("ATTENTION the event list is not getting empty") != std::string::npos)
            ++reports;
    });

    auto scenario = std::async(std::launch::async, [&] {
        // A few lines per poll, so the logger's bounded backlog never drops one.
        std::atomic<bool> stop{false};
        std::atomic<int> round{0};
        std::atomic<int> loggedRounds{0};
        std::thread logging([&] {
            int seen = 0;
            while (!stop) {
                if (round == seen) {
                    std::this_thread::yield();
                    continue;
                }
                seen = round;
                for (int i = 0; i < 10; ++i)
                    g_logger.info("logging from another thread");
                ++loggedRounds;
            }
        });
        bool feeding = true;
        std::function<void()> feed = [&] {
            if (feeding)
                g_dispatcher.addEvent("feeder", feed);
        };
        g_dispatcher.addEvent("feeder", feed);
        // Later than any earlier run of this test, whose overflow timer g_dispatcher keeps.
        static ticks_t base = 1000000;
        ticks_t now = base += 100000;
        // Twenty rounds at least, and on until the logging thread has logged during one of them.
        for (int i = 0; i < 20 || loggedRounds == 0; ++i) {
            setMillis(now += 501);
            ++round;
            g_dispatcher.poll();
        }
        stop = true;
        logging.join();
        // Delivers what is still waiting while the callback is set, then leaves g_dispatcher empty.
        g_dispatcher.poll();
        g_logger.setOnLog(nullptr);
        feeding = false;
        while (g_dispatcher.queuedCount() > 0)
            g_dispatcher.poll();
    });
    // A watchdog, not a timing assertion: a deadlock would otherwise hang the whole test run.
    if (scenario.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "dispatcher and logger deadlocked";
        std::_Exit(1);
    }
    EXPECT_GT(delivered.load(), 0);
    EXPECT_GT(reports.load(), 0) << "the reports reach the script callback too";
}

} // namespace

// ---------------------------------------------------------------- waking the polling thread

// A wait that only a notify can end before its far deadline.
bool wokenBeforeFarDeadline(WakeSignal& signal)
{
    const ticks_t deadline = stdext::micros() + 60 * 1000000;
    signal.waitUntil(deadline);
    return stdext::micros() < deadline;
}

TEST(WakeSignal, ANotifyEndsTheWaitItPrecedesOrInterruptsOnce)
{
    WakeSignal signal;
    signal.notify(); // before the wait: not lost
    EXPECT_TRUE(wokenBeforeFarDeadline(signal));

    std::thread notifier([&signal] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        signal.notify();
    });
    EXPECT_TRUE(wokenBeforeFarDeadline(signal));
    notifier.join();

    // Taken by the wait it ended: the next wait runs to its (near) deadline.
    const ticks_t deadline = stdext::micros() + 2000;
    signal.waitUntil(deadline);
    EXPECT_GE(stdext::micros(), deadline);
}

TEST_F(EventDispatcherTest, AddedAndScheduledEventsWakeThePollerWhichKnowsTheNextDueTime)
{
    WakeSignal signal;
    dispatcher.setWakeSignal(&signal);
    EXPECT_EQ(dispatcher.nextDueMillis(), -1);

    std::thread poster([this] { dispatcher.addEvent("queued", record("queued")); });
    EXPECT_TRUE(wokenBeforeFarDeadline(signal));
    poster.join();

    dispatcher.scheduleEvent("later", record("later"), 50);
    EXPECT_TRUE(wokenBeforeFarDeadline(signal));
    dispatcher.scheduleEvent("sooner", record("sooner"), 20);
    EXPECT_TRUE(wokenBeforeFarDeadline(signal));
    EXPECT_EQ(dispatcher.nextDueMillis(), 1020);

    setMillis(1020);
    dispatcher.poll();
    EXPECT_EQ(runs, (std::vector<std::string>{"sooner", "queued"}));
    EXPECT_EQ(dispatcher.nextDueMillis(), 1050);
    dispatcher.setWakeSignal(nullptr);
}
