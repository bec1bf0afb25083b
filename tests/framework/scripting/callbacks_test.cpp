// Script functions kept by native code: dispatcher events and the log listener bound for real,
// weak holding, expired and failing functions, and the release of weak entries with the last copy.
#include <support/LuaTest.h>
#include <support/LogLines.h>
#include <framework/core/Clock.h>
#include <framework/core/EventDispatcher.h>
#include <framework/core/ScheduledEvent.h>
#include <framework/scripting/LuaCallbacks.h>
#include <framework/scripting/LuaRegistration.h>
#include <framework/stdext/Logger.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

const char* const Expired =
    "ERROR: attempt to call an expired lua function from C++, did you forget to hold a reference for that function?";

class CallbacksTest : public LuaTest
{
protected:
    void SetUp() override
    {
        g_lua.init();
        g_lua.bindClass<Event, LuaObject>();
        g_lua.bindClass<ScheduledEvent, Event>();
        g_lua.bindMethod<Event>("cancel", &Event::cancel);
        g_lua.newGlobalTable("g_dispatcher");
        g_lua.bindSingletonMethod("g_dispatcher", "addEvent", &EventDispatcher::addEvent, &g_dispatcher);
        g_lua.bindSingletonMethod("g_dispatcher", "scheduleEvent", &EventDispatcher::scheduleEvent, &g_dispatcher);
        g_lua.bindSingletonMethod("g_dispatcher", "cycleEvent", &EventDispatcher::cycleEvent, &g_dispatcher);
        g_lua.newGlobalTable("g_logger");
        g_lua.bindSingletonMethod("g_logger", "setOnLog", &Logger::setOnLog, &g_logger);
        g_clock.updateTo(1000 * 1000);
        m_log = LogLines();
    }
    void TearDown() override
    {
        g_logger.setOnLog(nullptr);
        g_dispatcher.poll(); // nothing of this test may run in the next one
        LuaInterface::setWeakRefCounter(0);
        EXPECT_EQ(g_lua.stackSize(), 0);
        g_lua.closeState();
    }

    // Converts the value of a Lua expression as a bound call's argument would be.
    template<typename F>
    F convert(const std::string& expr)
    {
        run("__value = " + expr);
        g_lua.getGlobal("__value");
        F f = g_lua.popValue<F>();
        run("__value = nil");
        return f;
    }
    void advance(int millis) { g_clock.updateTo((g_clock.millis() + millis) * 1000); }

    LogLines m_log;
};

TEST_F(CallbacksTest, EventsRunHeldFunctionsAndReportCollectedOnes)
{
    run("calls = '' holder = {function() calls = calls .. 'kept ' end}"
        "g_dispatcher.scheduleEvent('kept', holder[1], 10)"
        "g_dispatcher.scheduleEvent('anonymous', function() calls = calls .. 'anonymous ' end, 10)"
        "g_dispatcher.addEvent('nothing', nil)"
        "collectgarbage('collect')");
    advance(20);
    g_dispatcher.poll();
    EXPECT_EQ(eval("return calls"), "kept ");
    EXPECT_THAT(m_log.newLines(), ::testing::ElementsAre(Expired)); // once, for the anonymous function only

    // Anything but a function or nil is refused before the event exists; a callable table included.
    for (const char* bad : {"{}", "setmetatable({}, {__call = holder[1]})", "42"})
        EXPECT_THAT(errorOf(std::string("g_dispatcher.addEvent('bad', ") + bad + ")"),
                    HasSubstr("lua value to 'std::function<void ()>'"))
            << bad;
    EXPECT_EQ(g_dispatcher.queuedCount(), 0u);
}

// A script that reached the registry and put something else in place of the table that holds the
// callbacks' functions: callbacks made before report their functions expired, later ones work.
TEST_F(CallbacksTest, CallbacksSurviveTheirTableReplacedInTheRegistry)
{
    run("calls = '' holder = {function() calls = calls .. 'before ' end, function() calls = calls .. 'after ' end}\n"
        "g_dispatcher.addEvent('before', holder[1])\n"
        "local registry = debug.getregistry()\n"
        "for key, value in pairs(registry) do\n"
        "  local mt = type(value) == 'table' and getmetatable(value)\n"
        "  if mt and mt.__mode == 'v' then registry[key] = 5 end\n"
        "end\n"
        "g_dispatcher.addEvent('after', holder[2])");
    g_dispatcher.poll();
    EXPECT_EQ(eval("return calls"), "after ");
    EXPECT_THAT(m_log.newLines(), ::testing::ElementsAre(Expired));
}

TEST_F(CallbacksTest, CycleEventOutlivingItsFunctionReportsEveryCycleWithoutGrowingTheStack)
{
    run("ticks = 0 holder = {function() ticks = ticks + 1 return 'dropped', 'results' end}"
        "cycle = g_dispatcher.cycleEvent('tick', holder[1], 10)");
    for (int i = 0; i < 3; ++i) {
        advance(10);
        g_dispatcher.poll();
        EXPECT_EQ(g_lua.stackSize(), 0);
    }
    EXPECT_EQ(eval("return ticks"), "3");
    run("holder = nil collectgarbage('collect')");
    for (int i = 0; i < 3; ++i) {
        advance(10);
        g_dispatcher.poll();
        EXPECT_EQ(g_lua.stackSize(), 0);
    }
    EXPECT_THAT(m_log.newLines(), ::testing::ElementsAre(Expired, Expired, Expired));
    run("cycle:cancel()");
}

TEST_F(CallbacksTest, LogListenerGetsLevelTextAndTime)
{
    run("received = {} listener = function(level, text, time) "
        "received[#received + 1] = {level = level, text = text, time = type(time)} end "
        "g_logger.setOnLog(listener)");
    g_logger.warning(std::string("care\0ful", 8));
    g_dispatcher.poll();
    EXPECT_EQ(eval("local r = received[1] return r.level .. ',' .. #r.text .. ',' .. r.time"), "2,17,number");

    // A refused value keeps the listener; nil removes it.
    EXPECT_THAT(errorOf("g_logger.setOnLog({})"), HasSubstr("attempt to cast a 'table' lua value to 'std::function<void "
                                                            "(Fw::LogLevel, "));
    g_logger.info("second");
    g_dispatcher.poll();
    EXPECT_EQ(eval("return #received .. ':' .. received[#received].text"), "2:second");
    run("g_logger.setOnLog(nil)");
    g_logger.info("third");
    g_dispatcher.poll();
    EXPECT_EQ(eval("return #received"), "2");
}

TEST_F(CallbacksTest, FailuresAreLoggedOnceAndLeaveTheStackAsFound)
{
    run("function broken() error('no luck') end");
    auto callback = convert<std::function<void()>>("broken");
    g_lua.pushString("below");
    callback();
    callback();
    EXPECT_EQ(g_lua.stackSize(), 1);
    EXPECT_EQ(g_lua.popString(), "below");
    const auto lines = m_log.newLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], StartsWith("ERROR: lua function callback failed: test:1: no luck\nstack traceback:"));
    EXPECT_EQ(lines[0], lines[1]);
}

TEST_F(CallbacksTest, CopiesShareOneWeakEntryReleasedWithTheLastCopy)
{
    run("count = 0 function counter() count = count + 1 end");
    LuaInterface::setWeakRefCounter(100);
    auto first = convert<std::function<void()>>("counter");
    auto second = convert<std::function<void()>>("counter"); // a second conversion, a second entry
    EXPECT_EQ(luabinder::live_callback_keys(), 2);
    {
        auto copy = first;
        first = nullptr;
        copy();
        second();
        g_lua.pushWeakRef(101);
        EXPECT_TRUE(g_lua.isFunction());
        g_lua.pop();
    }
    // The function is still alive, but no native copy refers to its first entry any more.
    g_lua.pushWeakRef(101);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
    EXPECT_EQ(luabinder::live_callback_keys(), 1);

    // Converting the same function many times leaves nothing behind.
    for (int i = 0; i < 1000; ++i)
        convert<std::function<void()>>("counter")();
    EXPECT_EQ(luabinder::live_callback_keys(), 1);
    EXPECT_EQ(eval("return count"), "1002");
}

TEST_F(CallbacksTest, WrappedKeysSkipThoseOfLiveCallbacks)
{
    run("calls = '' function a() calls = calls .. 'a' end function c() calls = calls .. 'c' end");
    LuaInterface::setWeakRefCounter(0);
    auto expired = convert<std::function<void()>>("a"); // key 1
    run("a = nil collectgarbage('collect')");
    LuaInterface::setWeakRefCounter(2147483646);
    auto wrapped = convert<std::function<void()>>("c"); // the counter wraps: key 0
    auto next = convert<std::function<void()>>("c");    // key 1 is still taken by `expired`
    expired();
    next();
    EXPECT_EQ(eval("return calls"), "c");
    EXPECT_THAT(m_log.newLines(), ::testing::ElementsAre(Expired));
}

TEST_F(CallbacksTest, CallbacksOutliveTheirState)
{
    run("function f() end");
    LuaInterface::setWeakRefCounter(0);
    auto old = convert<std::function<void()>>("f");
    g_lua.closeState();
    old(); // no state: nothing happens
    EXPECT_TRUE(m_log.newLines().empty());

    g_lua.init();
    run("called = false function g() called = true end");
    LuaInterface::setWeakRefCounter(0);
    auto current = convert<std::function<void()>>("g"); // the same key in the new state
    old();
    EXPECT_EQ(eval("return called"), "false");
    EXPECT_THAT(m_log.newLines(), ::testing::ElementsAre(Expired));
    old = nullptr; // must not release the new state's entry
    current();
    EXPECT_EQ(eval("return called"), "true");
}

TEST_F(CallbacksTest, LastCopyDyingOnAnotherThreadReleasesOnTheLuaThread)
{
    run("function f() end");
    LuaInterface::setWeakRefCounter(0);
    auto callback = convert<std::function<void()>>("f");
    std::thread([moved = std::move(callback)]() mutable { moved = nullptr; }).join();
    g_lua.pushWeakRef(1);
    EXPECT_TRUE(g_lua.isFunction()); // not touched from the other thread
    g_lua.pop();
    g_dispatcher.poll();
    g_lua.pushWeakRef(1);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
}

} // namespace
