// The Lua state: libraries and replacements, stack primitives, references, globals,
// sandboxes, source positions, and native calls made from coroutines.
#include <framework/markup/ZUMLDocument.h>
#include <framework/scripting/LuaException.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/stdext/Logger.h>
#include <support/CommaLocale.h>
#include <support/LogLines.h>
#include <gtest/gtest.h>

namespace {

// Checks the Lua state itself, driven directly from C++ and by small in-memory chunks, without
// script files. The fixture opens a fresh state for each of its tests and closes it afterwards,
// while the last test does both itself because closing is what it examines. Values pushed by a
// test stay on the shared stack until popped, so the expected stack size is part of many checks.
// eval() is the usual way back from script to C++: it stores a result in a global and pops it as
// text.
class LuaStateTest : public ::testing::Test
{
protected:
    void SetUp() override { g_lua.init(); }
    void TearDown() override { g_lua.closeState(); }

    // Runs a chunk and returns its single result as text.
    std::string eval(const std::string& code)
    {
        // The code becomes a function body, so it needs its own return; without one the result is
        // nil and reads as an empty string. The closing end shares the last line, so a trailing
        // "--" comment in the code would swallow it.
        g_lua.executeBuffer("__result = (function() " + code + " end)()", "=test");
        g_lua.getGlobal("__result");
        return g_lua.popString();
    }
};

TEST_F(LuaStateTest, StateHasLibrariesReplacementsAndBaseClass)
{
    // 12 is 1100 and 10 is 1010 in binary, so band gives 1000, which is 8.
    EXPECT_EQ(eval("return type(bit32) .. bit32.band(12, 10)"), "table8");
    // Stock Lua has four entries in package.loaders; the fifth is an added one.
    EXPECT_EQ(eval("return #package.loaders"), "5");
    EXPECT_EQ(eval("return tostring(debug.getinfo(dofile).what == 'C' and debug.getinfo(dofiles).what == 'C'"
                   " and debug.getinfo(loadfile).what == 'C')"),
              "true");
    EXPECT_EQ(eval("return type(LuaObject) .. type(LuaObject_fieldmethods) .. type(LuaObject_mt)"), "tabletabletable");
    EXPECT_EQ(
        eval("return type(LuaObject.getUseCount) .. type(LuaObject.getClassName) .. type(LuaObject.getFieldsTable)"),
        "functionfunctionfunction");
    EXPECT_EQ(eval("return tostring(getmetatable(LuaObject))"), "nil");
    EXPECT_EQ(g_lua.stackSize(), 0);
}

// A script may take a locale for os.date's names; numbers keep '.' as the decimal point, in Lua
// and in the markup read afterwards. Other categories follow the script.
TEST_F(LuaStateTest, ScriptLocaleLeavesTheDecimalPointAlone)
{
    const CommaLocale locale;
    if (!locale.available()) GTEST_SKIP() << "localedef cannot build a test locale here";
    // os.setlocale returns nil when it refuses. Taking the locale for all categories is answered,
    // but asking for the numeric one alone is refused.
    const struct
    {
        const char* call;
        const char* answered;
    } cases[] = {{"os.setlocale('comma')", "true"}, {"os.setlocale('comma', 'numeric')", "false"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(eval(std::string("return tostring(") + c.call + " ~= nil)"), c.answered);
        EXPECT_EQ(eval("return os.setlocale(nil, 'numeric')"), "C");
        // All three conversions go through the C library's decimal point: under a comma locale 0.5
        // would print as "0,5" and '2.25' would not parse.
        EXPECT_EQ(eval("return tostring(0.5) .. ' ' .. tostring(tonumber('2.25')) .. string.format(' %.1f', 1.5)"),
                  "0.5 2.25 1.5");
        EXPECT_EQ(ZUMLDocument::parseString("opacity: 0.5\n")->valueAt<float>("opacity"), 0.5f);
        // The locale belongs to the process, so it is put back before the next case.
        eval("os.setlocale('C')");
    }
    EXPECT_EQ(eval("os.setlocale('comma') return os.setlocale(nil, 'time')"), "comma");
}

TEST_F(LuaStateTest, StackPrimitivesAtTheirEdges)
{
    g_lua.pushInteger(1);
    g_lua.pop(0);
    // A plain lua_pop with -3 would set the top to 2 and so grow the stack; here zero and negative
    // counts must change nothing.
    g_lua.pop(-3);
    EXPECT_EQ(g_lua.stackSize(), 1);

    g_lua.pushCString(nullptr);
    EXPECT_TRUE(g_lua.isNil());
    // The explicit length keeps the zero byte; built from a bare literal, the string would end
    // after "a".
    g_lua.pushString(std::string("a\0b", 3));
    EXPECT_EQ(g_lua.toString().size(), 3u);
    // Index 10 lies above the three values on the stack. Lua tells such an empty slot from nil, so
    // isNil is false there.
    EXPECT_EQ(g_lua.typeName(10), "no value");
    EXPECT_FALSE(g_lua.isNil(10));

    g_lua.newTable();
    EXPECT_EQ(g_lua.popString(), "");
    g_lua.pushNil();
    EXPECT_EQ(g_lua.popString(), "");
    g_lua.pushInteger(5);
    EXPECT_EQ(g_lua.toString(), "5");
    g_lua.pushInteger(1ll << 40);
    EXPECT_EQ(g_lua.popInteger(), 1ll << 40);
    // The values left are 1, nil, the three-byte string and 5. The table, the second nil and the
    // large number were popped.
    EXPECT_EQ(g_lua.stackSize(), 4);
}

TEST_F(LuaStateTest, WeakReferencesCountWrapAndSkipLiveEntries)
{
    LuaInterface::setWeakRefCounter(0);
    g_lua.executeBuffer("held = {}", "=test");
    g_lua.getGlobal("held");
    // refWeak takes the value off the stack and returns the next index, here 0 + 1.
    EXPECT_EQ(g_lua.refWeak(), 1);
    g_lua.pushInteger(2);
    EXPECT_EQ(g_lua.refWeak(), 2);
    g_lua.pushInteger(3);
    EXPECT_EQ(g_lua.refWeak(), 3);

    // Close to the largest int, 2147483647: the next index is 2147483646, and the one after it
    // starts again at 0 instead of overflowing.
    LuaInterface::setWeakRefCounter(2147483645);
    g_lua.pushInteger(4);
    EXPECT_EQ(g_lua.refWeak(), 2147483646);
    g_lua.pushInteger(5);
    EXPECT_EQ(g_lua.refWeak(), 0);
    // Index 1 still holds the live table: the wrapped counter must not overwrite it.
    g_lua.pushInteger(6);
    // Indices 2 and 3 are passed over as well. They hold plain numbers, which the collector does
    // not remove from weak tables, so 4 is the first free index.
    EXPECT_EQ(g_lua.refWeak(), 4);
    g_lua.pushWeakRef(1);
    g_lua.setGlobal("fromWeak");
    EXPECT_EQ(eval("return tostring(rawequal(fromWeak, held))"), "true");
}

TEST_F(LuaStateTest, WeakEntriesDisappearWhenCollectedOrReleased)
{
    // Once refWeak pops this table nothing else holds it, so a collection may take it. The
    // function below survives because the global kept refers to it.
    g_lua.newTable();
    int collected = g_lua.refWeak();
    g_lua.executeBuffer("kept = function() end", "=test");
    g_lua.getGlobal("kept");
    int released = g_lua.refWeak();

    g_lua.fullGarbageCollect();
    g_lua.pushWeakRef(collected);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pushWeakRef(released);
    EXPECT_TRUE(g_lua.isFunction());
    g_lua.pop(2);

    // Releasing removes the entry at once, although the function is still alive through its
    // global.
    g_lua.unrefWeak(released);
    g_lua.pushWeakRef(released);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
}

// A finaliser that raises an error during a collection made from native code (no script is running)
// is logged; the collection goes on and later ones still run.
TEST_F(LuaStateTest, FinaliserErrorsDuringAFullCollectionAreLogged)
{
    // newproxy makes a userdata, whose metatable can carry __gc. The counter goes up before the
    // error is raised, so failing finalisers are counted too. The __gc line is the fourth of the
    // chunk, hence "test:4" in the log.
    g_lua.executeBuffer("finalised = 0\n"
                        "function proxy(fails)\n"
                        "  local p = newproxy(true)\n"
                        "  getmetatable(p).__gc = function() finalised = finalised + 1 if fails then error('boom') end end\n"
                        "end\n"
                        "proxy(true) proxy(false) proxy(true)",
                        "=test");
    LogLines log;
    g_lua.fullGarbageCollect();
    // All three ran in one call, so the ones due after a failing finaliser were not lost.
    EXPECT_EQ(eval("return finalised"), "3");
    EXPECT_EQ(g_lua.stackSize(), 0);
    EXPECT_TRUE(log.contains("lua garbage collection failed: test:4: boom"));
    g_lua.executeBuffer("proxy(false)", "=test");
    g_lua.fullGarbageCollect();
    EXPECT_EQ(eval("return finalised"), "4");
}

TEST_F(LuaStateTest, GetGlobalFieldLeavesExactlyOneValue)
{
    // g_game does not exist yet: the lookup must give one nil instead of raising an error. When it
    // does exist, the table itself must not stay below the field's value.
    g_lua.getGlobalField("g_game", "onLogin");
    EXPECT_EQ(g_lua.stackSize(), 1);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();

    g_lua.executeBuffer("g_game = { onLogin = 7 }", "=test");
    g_lua.getGlobalField("g_game", "onLogin");
    EXPECT_EQ(g_lua.stackSize(), 1);
    EXPECT_EQ(g_lua.popInteger(), 7);
}

TEST_F(LuaStateTest, FunctionSourceDirOfChunkNames)
{
    // Only names starting with "@" stand for files, so "some/buffer/name.lua" has no directory in
    // spite of its slashes. A script in the root gives an empty string, and a directory is cut at
    // a colon.
    const struct
    {
        const char* chunkName;
        const char* dir;
    } cases[] = {
        {"@/modules/game/main.lua", "/modules/game"},
        {"@/init.lua", ""},
        {"@/mods/a:b/x.lua", "/mods/a"},
        {"=plain buffer", ""},
        {"some/buffer/name.lua", ""},
    };
    for (const auto& c : cases) {
        g_lua.compileChunk("return 1", c.chunkName);
        EXPECT_EQ(g_lua.functionSourceDir(), c.dir) << c.chunkName;
        // functionSourceDir takes the function off the stack.
        EXPECT_EQ(g_lua.stackSize(), 0);
    }
    g_lua.compileChunk("return 1", "@/x/y.lua");
    EXPECT_EQ(g_lua.functionSource(), "@/x/y.lua");
}

TEST_F(LuaStateTest, SourcePositionsSeenFromNativeCalls)
{
    EXPECT_EQ(g_lua.currentSourceDir(), "");
    EXPECT_EQ(g_lua.currentFunctionSource(), "unknown");

    std::string source, dir, line;
    // The lambda writes to locals of this test by reference, so it may only be called while the
    // test runs. Level 0 of the two source calls is the calling script, whereas sourceLine counts
    // the native function as 0 and the script as 1.
    g_lua.bindGlobal("where", [&](LuaInterface* lua) {
        source = lua->currentFunctionSource(0);
        dir = lua->currentSourceDir(0);
        line = lua->sourceLine(1);
        return 0;
    });
    g_lua.executeBuffer("\n\nwhere()", "@/modules/game/where.lua");
    EXPECT_EQ(source, "@/modules/game/where.lua");
    EXPECT_EQ(dir, "/modules/game");
    EXPECT_EQ(line, "/modules/game/where.lua:3");
    EXPECT_EQ(g_lua.sourceLine(50), ":0");
}

// A native function called inside a coroutine must work on the coroutine's stack.
TEST_F(LuaStateTest, NativeCallsFromCoroutinesUseTheCallersStack)
{
    // The number returned tells Lua how many of the pushed values are results, here the doubled
    // number and the source.
    g_lua.bindGlobal("twice", [](LuaInterface* lua) {
        long long v = lua->popInteger();
        lua->pushInteger(v * 2);
        lua->pushString(lua->currentFunctionSource(0));
        return 2;
    });
    g_lua.pushInteger(99); // something on the main stack that must survive
    // co(21) yields 42. co(5) resumes with 5, which doubles to 10, and the coroutine ends with
    // "10=test". The second call to twice keeps just its first result.
    EXPECT_EQ(eval("local co = coroutine.wrap(function(x)\n"
                   "  local a, src = twice(x)\n"
                   "  local b = twice(coroutine.yield(a))\n"
                   "  return b .. src\n"
                   "end)\n"
                   "local first = co(21)\n"
                   "return first .. '|' .. co(5)"),
              "42|10=test");
    EXPECT_EQ(g_lua.stackSize(), 1);
    EXPECT_EQ(g_lua.popInteger(), 99);
}

TEST_F(LuaStateTest, SandboxKeepsGlobalsApartAndClearsEmpty)
{
    g_lua.executeBuffer("shared = 'real'", "=test");
    int sandbox = g_lua.newEnvironment();
    g_lua.setThreadEnvironment(sandbox);
    // Reading shared falls through to the real globals, while the assignments stay in the sandbox.
    // So seen gets 'real' before shared is covered by 'sandboxed'.
    g_lua.executeBuffer("seen = shared; shared = 'sandboxed'; mine = 1", "=module");
    // Switched back so that the following eval works on the real globals.
    g_lua.setThreadEnvironment(g_lua.getGlobalEnvironmentRef());

    EXPECT_EQ(eval("return shared .. tostring(mine)"), "realnil");
    g_lua.pushRef(sandbox);
    g_lua.getField("seen");
    EXPECT_EQ(g_lua.popString(), "real");

    g_lua.clearTable(-1);
    g_lua.pushNil();
    // next takes the nil key and, as the table is empty, pushes nothing, so the sandbox is on top
    // again for getField.
    EXPECT_FALSE(g_lua.next(-2));
    g_lua.getField("shared"); // falls through the kept metatable to the real globals
    EXPECT_EQ(g_lua.popString(), "real");
    g_lua.pop();
    g_lua.unref(sandbox);
}

TEST_F(LuaStateTest, TracebacksSurviveABrokenDebugLibrary)
{
    EXPECT_NE(g_lua.stackTrace("msg", 0).find("stack traceback:"), std::string::npos);
    // Inside a sandbox (a module loading) the library is found through the sandbox's globals.
    const int sandbox = g_lua.newEnvironment();
    g_lua.setThreadEnvironment(sandbox);
    EXPECT_NE(g_lua.stackTrace("msg", 0).find("stack traceback:"), std::string::npos);
    g_lua.setThreadEnvironment(g_lua.getGlobalEnvironmentRef());
    g_lua.unref(sandbox);
    // Both are saved because some cases replace the whole table and others change the function
    // inside it.
    g_lua.executeBuffer("saved = debug; savedTraceback = debug.traceback", "=test");
    for (const char* breakIt :
         {"debug = nil", "debug.traceback = function() error('no') end", "debug.traceback = 3",
          "debug = setmetatable({}, {__index = function() error('no') end})",
          "debug = nil setmetatable(_G, {__index = function(_, name) error('undeclared ' .. name) end})"}) {
        // This resets debug but not a metatable on _G, so the case that sets one comes last.
        g_lua.executeBuffer("debug = saved; debug.traceback = savedTraceback", "=test");
        g_lua.executeBuffer(breakIt, "=test");
        // With no usable traceback function the message comes back alone, and neither an error nor
        // a stack value may escape. LuaException builds its text under the same conditions.
        EXPECT_EQ(g_lua.stackTrace("msg", 0), "msg") << breakIt;
        EXPECT_STREQ(LuaException("oops", 0).what(), "LUA ERROR: oops") << breakIt;
        EXPECT_EQ(g_lua.stackSize(), 0);
    }
}

TEST_F(LuaStateTest, LogLinesCarryTheScriptTracebackOnlyInsideNativeCalls)
{
    auto lastMessage = [] { return g_logger.getHistory().back().message; };
    g_logger.logFunc(Fw::LogInfo, "outside", "void Test::outside()");
    EXPECT_EQ(lastMessage().find("stack traceback:"), std::string::npos);

    // The same kind of log call as above, but made while a script is calling native code, so there
    // is a script position to report.
    g_lua.bindGlobal("logInside", [](LuaInterface*) {
        g_logger.logFunc(Fw::LogInfo, "inside", "void Test::inside()");
        return 0;
    });
    g_lua.executeBuffer("logInside()", "@/logging.lua");
    EXPECT_NE(lastMessage().find("stack traceback:"), std::string::npos);
    EXPECT_NE(lastMessage().find("/logging.lua:1"), std::string::npos);
}

TEST(LuaStateLifecycle, ClosedStateIgnoresUnrefAndReopens)
{
    g_lua.init();
    g_lua.newTable();
    int ref = g_lua.ref();
    g_lua.closeState();
    EXPECT_FALSE(g_lua.isOpen());
    // The reference belonged to a registry that went with the state, so releasing it late must do
    // nothing. The same holds for a collection without a state.
    g_lua.unref(ref);
    g_lua.fullGarbageCollect();

    g_lua.init();
    g_lua.executeBuffer("x = 1", "=test");
    // The reopened state starts with no native call counted as running.
    EXPECT_EQ(g_lua.getNativeCallDepth(), 0);
    g_lua.closeState();
}

} // namespace
