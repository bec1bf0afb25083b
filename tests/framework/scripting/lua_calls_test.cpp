// Protected calls, the handler-calling convention, the native-call trampoline and the
// exceptions of the Lua layer.
#include <support/LogLines.h>
#include <framework/scripting/LuaException.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/stdext/Logger.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <support/LuaTest.h>
#include <unistd.h>

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Drives the global g_lua state through script snippets and C++ lambdas, then compares return
// counts, stack contents, error texts and captured log lines. The fixture opens a new state before
// each of its tests and closes it afterwards, so script globals don't carry over from one test to
// the next. Most tests define Lua functions with run(), call them from C++ or through pcall, and
// read the outcome back with global(). The death tests at the end don't use the fixture: their
// statements initialise Lua themselves, because they are expected to end the process.
class LuaCallsTest : public LuaTest
{
protected:
    void SetUp() override { g_lua.init(); }
    void TearDown() override
    {
        // Checked before the state closes: even a test whose native calls ended in errors must
        // leave the depth back at zero.
        EXPECT_EQ(g_lua.getNativeCallDepth(), 0);
        g_lua.closeState();
    }
    // Leaves the stack as it found it. A false global is expected to read as "", which is how the
    // tests below recognise a pcall that failed.
    std::string global(const std::string& name)
    {
        g_lua.getGlobal(name);
        return g_lua.popString();
    }
};

TEST_F(LuaCallsTest, ProtectedCallFitsResults)
{
    run("function three() return 1, 2, 3 end");
    // three() returns three values: asking for 1 drops two, 5 pads with two nils, -1 keeps all
    // three, and 0 leaves nothing.
    const struct
    {
        int numRets, left;
    } cases[] = {{1, 1}, {5, 5}, {-1, 3}, {0, 0}};
    for (const auto& c : cases) {
        g_lua.getGlobal("three");
        EXPECT_EQ(g_lua.protectedCall(0, c.numRets), c.left);
        EXPECT_EQ(g_lua.stackSize(), c.left);
        if (c.numRets == 5) {
            EXPECT_TRUE(g_lua.isNil(-1));
            EXPECT_EQ(g_lua.toInteger(3), 3);
        }
        // Empties the stack so that the next case's stackSize() counts only its own results.
        g_lua.pop(g_lua.stackSize());
    }
}

TEST_F(LuaCallsTest, ProtectedCallErrorsGoToTheSlotOrAreThrown)
{
    auto slot = std::make_shared<std::string>();
    run("function raiseTable() error({}) end");
    // The 7 sits below the function. A failed call must remove the function and push no result,
    // although one was asked for, so only this value remains.
    g_lua.pushInteger(7);
    g_lua.getGlobal("raiseTable");
    EXPECT_EQ(g_lua.protectedCall(0, 1, slot), 0);
    // The error value is a table without text, so the slot's content begins directly with the
    // traceback.
    EXPECT_THAT(*slot, StartsWith("\nstack traceback:"));
    EXPECT_EQ(g_lua.stackSize(), 1);
    g_lua.pop();

    LogLines log;
    try {
        // The "@" marks the chunk name as a file name, which is why the message starts with the
        // path; error() stands after the line break, hence ":2:".
        g_lua.executeBuffer("local x = 1\nerror('boom')", "@/scripts/fail.lua");
        FAIL() << "no exception";
    } catch (const LuaException& e) {
        std::string what = e.what();
        EXPECT_THAT(what, StartsWith("LUA ERROR:\n/scripts/fail.lua:2: boom\nstack traceback:"));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0], "ERROR: Lua error: " + what.substr(std::string("LUA ERROR:\n").size()));
    }
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(LuaCallsTest, CallHandlersConvention)
{
    // mark(n, r) builds a handler that records its name and argument and then returns r: handler
    // 'a' called with "x" appends "ax". Where r is omitted, the handler returns nil.
    run("calls = ''\n"
        "function mark(n, r) return function(self, arg) calls = calls .. n .. tostring(arg); return r end end\n"
        "stopAtSecond = { mark('a', false), mark('b', true), mark('c', true) }\n"
        "noneTrue = { mark('a'), mark('b', false) }\n"
        "withNumber = { mark('a'), 5, mark('c') }\n"
        "fails = function() error('handler broke') end\n"
        "twoResults = function() return 1, 2 end\n");
    // In stopAtSecond, 'a' returns false and 'b' returns true, so 'c' never runs and calls is
    // "axbx". In withNumber the 5 can't be called, so 'c' isn't reached either and only "ax" is
    // recorded.
    const struct
    {
        const char* handler;
        int numRets;
        const char* calls;  // handlers that ran
        const char* top;    // value left (numRets 1), "" for none
        const char* logged; // part of the one log line, "" for none
    } cases[] = {
        {"nil", 1, "", "nil", ""},
        {"stopAtSecond", 1, "axbx", "true", ""},
        {"noneTrue", 1, "axbx", "false", ""},
        {"stopAtSecond", 3, "axbx", "true", ""},
        {"withNumber", 0, "ax", "",
         "ERROR: protected lua call failed: LUA ERROR: attempt to call a non function\nstack traceback:"},
        {"fails", 1, "", "nil", "ERROR: protected lua call failed: test:6: handler broke\nstack traceback:"},
        {"twoResults", 1, "", "nil", "function call didn't return the expected number of results"},
        {"'text'", 1, "", "nil", "protected lua call failed: LUA ERROR: attempt to call a non function value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handler);
        run("calls = ''");
        LogLines log;
        g_lua.pushInteger(1234); // below the handler: must survive
        run(std::string("__handler = ") + c.handler);
        g_lua.getGlobal("__handler");
        g_lua.newTable(); // self
        g_lua.pushString("x");
        // The two arguments are the self table and "x"; the handler lies just beneath them. The
        // returned count must equal numRets even when the handler is nil or fails.
        int left = g_lua.callHandlers(2, c.numRets);
        EXPECT_EQ(left, c.numRets);
        EXPECT_EQ(g_lua.stackSize(), 1 + c.numRets);
        if (c.numRets > 0) {
            // Slot 1 holds 1234, so the first result is in slot 2. With numRets 3, slots 3 and 4
            // must be nil padding.
            std::string top = g_lua.isNil(2) ? "nil" : (g_lua.toBoolean(2) ? "true" : "false");
            EXPECT_EQ(top, c.top);
            for (int i = 3; i <= 1 + c.numRets; ++i)
                EXPECT_TRUE(g_lua.isNil(i));
        }
        EXPECT_EQ(global("calls"), c.calls);
        auto lines = log.lines();
        if (*c.logged) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_THAT(lines[0], HasSubstr(c.logged));
        } else {
            EXPECT_TRUE(lines.empty());
        }
        g_lua.pop(c.numRets);
        EXPECT_EQ(g_lua.popInteger(), 1234);
    }
}

TEST_F(LuaCallsTest, CallHandlersWithAllResultsAndTooManyHandlers)
{
    run("function multi() return 1, 2, 3 end");
    g_lua.getGlobal("multi");
    // With -1, a single function's results are all kept, here three.
    EXPECT_EQ(g_lua.callHandlers(0, -1), 3);
    g_lua.pop(3);

    // More handlers than the stack can ever hold: logged, never a crash.
    run("big = {} for i = 1, 9000 do big[i] = function() end end");
    LogLines log;
    g_lua.getGlobal("big");
    EXPECT_EQ(g_lua.callHandlers(0, 1), 1);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0], HasSubstr("stack overflow"));
}

TEST_F(LuaCallsTest, NativeFailuresBecomeLuaErrors)
{
    g_lua.bindGlobal("failNative", [](LuaInterface* lua) -> int {
        lua->pushInteger(1); // part of the native frame: must not leak into the error
        throw stdext::exception("native broke");
    });
    g_lua.bindGlobal("failLua", [](LuaInterface*) -> int { throw LuaException("lua side broke", -1); });
    // Assigning failNative's result in the third call prevents a tail call, so the Lua function's
    // frame is still active when the error is raised.
    run("ok1, err1 = pcall(failNative, 'arg')\n"
        "ok2, err2 = pcall(failLua)\n"
        "ok3, err3 = pcall(function() local x = failNative() end)");
    EXPECT_EQ(global("ok1"), "");
    EXPECT_THAT(global("err1"), StartsWith("C++ call failed: native broke\nstack traceback:"));
    EXPECT_THAT(global("err2"), StartsWith("C++ call failed: LUA ERROR:\nlua side broke\nstack traceback:"));
    EXPECT_THAT(global("err3"), HasSubstr("C++ call failed: native broke"));
    EXPECT_EQ(g_lua.getNativeCallDepth(), 0);
}

// A finaliser that keeps a native function alive: the function's box is finalised in the same
// collection, and a later call is a Lua error that the script can catch.
TEST_F(LuaCallsTest, NativeFunctionKeptByAFinaliserFailsAsALuaError)
{
    int calls = 0;
    g_lua.bindGlobal("native", [&calls](LuaInterface*) -> int { return ++calls, 0; });
    // The finaliser holds fn as an upvalue. Once both locals and globals are cleared, the proxy
    // and the function become unreachable together, and the finaliser then brings the function
    // back through the global kept.
    run("local function keepWhenFinalised(fn)\n"
        "  local proxy = newproxy(true)\n"
        "  getmetatable(proxy).__gc = function() kept = fn end\n"
        "  return proxy\n"
        "end\n"
        "local proxy = keepWhenFinalised(native)\n"
        "native, proxy = nil, nil\n"
        "collectgarbage('collect')\n"
        "ok, err = pcall(kept)");
    EXPECT_EQ(global("ok"), "");
    EXPECT_THAT(global("err"), StartsWith("C++ call failed: LUA ERROR:\nattempt to call a native function that was "
                                          "already collected\nstack traceback:"));
    // The call must be refused before the lambda's body is entered.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(g_lua.getNativeCallDepth(), 0);
}

TEST_F(LuaCallsTest, RaiseFollowsTheWorldItRunsIn)
{
    // The explicit int return type is needed because the body has no return statement. Inside a
    // native call the text reaches pcall unchanged, without the "C++ call failed" prefix; outside
    // one, raise() throws a C++ exception.
    g_lua.bindGlobal("raiser", [](LuaInterface* lua) -> int { lua->raise("raised text"); });
    run("ok, err = pcall(raiser)");
    EXPECT_EQ(global("err"), "raised text");
    EXPECT_THROW(g_lua.raise("outside"), stdext::exception);
}

// A Lua error unwinding through native frames runs their destructors and restores the depth.
TEST_F(LuaCallsTest, LuaErrorsUnwindNativeFrames)
{
    int destroyed = 0;
    struct Guard
    {
        int& count;
        ~Guard() { ++count; }
    };
    g_lua.bindGlobal("callBack", [&](LuaInterface* lua) {
        Guard guard{destroyed};
        EXPECT_EQ(lua->getNativeCallDepth(), 1);
        // The callback is the only argument and so already on top of the stack, ready to be called
        // without arguments. Its error skips the return below, yet guard must still be destroyed
        // exactly once.
        lua->call(0, 0); // unprotected: the callback's error passes through this frame
        return 0;
    });
    run("ok, err = pcall(callBack, function() error('deep') end)");
    EXPECT_EQ(destroyed, 1);
    EXPECT_THAT(global("err"), HasSubstr("deep"));
    EXPECT_EQ(g_lua.getNativeCallDepth(), 0);
}

TEST_F(LuaCallsTest, DeepRecursionIsAnErrorNotACrash)
{
    g_lua.bindGlobal("reenter", [](LuaInterface* lua) {
        auto error = std::make_shared<std::string>();
        lua->getGlobal("recurse");
        lua->protectedCall(0, 0, error);
        // Raising the error again passes it on to the next level; otherwise each protected call
        // would swallow it and the outer pcall would report success.
        if (!error->empty()) lua->raise(*error);
        return 0;
    });
    // The "+ 1" keeps luaOnly from being a tail call, which would reuse its frame and recurse
    // forever without overflowing.
    run("function recurse() reenter() end\n"
        "ok1, err1 = pcall(recurse)\n"
        "function luaOnly(n) return luaOnly(n + 1) + 1 end\n"
        "ok2, err2 = pcall(luaOnly, 1)");
    EXPECT_EQ(global("ok1"), "");
    EXPECT_THAT(global("err1"), HasSubstr("stack overflow"));
    EXPECT_THAT(global("err2"), HasSubstr("stack overflow"));
    // The state must still run scripts after both overflows.
    run("x = 1 + 1");
}

TEST_F(LuaCallsTest, ExceptionTexts)
{
    EXPECT_THAT(
        LuaBadNumberOfArgumentsException(2, 3).what(),
        StartsWith("LUA ERROR: attempt to call a function with wrong number of arguments (expected 2, but got 3)"));
    // An expected count of -1 leaves out the part in parentheses.
    EXPECT_THAT(LuaBadNumberOfArgumentsException(-1, 3).what(),
                StartsWith("LUA ERROR: attempt to call a function with wrong number of arguments\nstack traceback:"));
    EXPECT_THAT(LuaBadValueCastException("table", "int").what(),
                StartsWith("LUA ERROR: attempt to cast a 'table' lua value to 'int'\nstack traceback:"));
    EXPECT_STREQ(LuaException("plain").what(), "LUA ERROR:\nplain");
}


TEST(LuaCallsDeathTest, ForeignExceptionsAndEmptyFunctionsAreFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in the death test's child process. Logging goes to stderr because EXPECT_EXIT matches
    // its pattern there, and the pcall shows that a script can't catch these failures.
    auto runFatal = [](LuaNativeFunction function) {
        logToStderr();
        g_lua.init();
        g_lua.bindGlobal("boom", function);
        g_lua.executeBuffer("pcall(boom)", "@/fatal.lua");
    };
    EXPECT_EXIT(runFatal([](LuaInterface*) -> int { throw std::runtime_error("std failure"); }),
                ::testing::ExitedWithCode(255), "Critical lua error!\nC\\+\\+ call failed:\n@/fatal.lua\\|fatal error");
    EXPECT_EXIT(runFatal(LuaNativeFunction()), ::testing::ExitedWithCode(255), "Critical lua error!");
    EXPECT_EXIT(runFatal([](LuaInterface*) -> int { throw 42; }), ::testing::ExitedWithCode(255),
                "Critical lua error!");
}

TEST(LuaCallsDeathTest, UnprotectedErrorOutsideAnyCallIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No pcall or protectedCall surrounds this call, so the error ends the process. The "=" makes
    // Lua use the chunk name as it stands, giving "top:1:".
    EXPECT_EXIT(
        {
            logToStderr();
            g_lua.init();
            g_lua.compileChunk("error('nobody catches this')", "=top");
            g_lua.call();
        },
        ::testing::ExitedWithCode(255), "unprotected error in call to Lua API \\(top:1: nobody catches this\\)");
}

} // namespace
