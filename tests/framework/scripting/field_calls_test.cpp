// Native events raised on the Lua fields of objects and global tables: lookup order, handler
// tables, answers, failures, argument conversion and the statistics sample of every call.
#include <support/LuaTest.h>
#include <support/LogLines.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/scripting/LuaLayout.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/Stats.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/point.h>
#include <framework/stdext/text.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class FcWidget : public LuaObject
{};
class FcButton : public FcWidget
{};

// An argument whose conversion counts itself, or fails.
struct FcArgument
{
    bool fail = false;
};
int g_fcPushes = 0;
int luavalue_push(const FcArgument& argument)
{
    ++g_fcPushes;
    if (argument.fail)
        throw stdext::exception("argument refused");
    g_lua.pushString("argument");
    return 1;
}

namespace {

class FieldCallsTest : public LuaTest
{
protected:
    void SetUp() override
    {
        g_stats.clear(4);
        g_lua.init();
        g_lua.bindClass<FcWidget, LuaObject>();
        g_lua.bindClass<FcButton, FcWidget>();
        m_widget = stdext::make_shared_object<FcWidget>();
        m_button = stdext::make_shared_object<FcButton>();
        setGlobalObject("widget", m_widget);
        setGlobalObject("button", m_button);
        g_fcPushes = 0;
        m_log = LogLines();
    }
    void TearDown() override
    {
        EXPECT_EQ(g_lua.stackSize(), 0);
        g_lua.closeState();
        g_stats.clear(4);
    }

    std::string global(const std::string& name)
    {
        g_lua.getGlobal(name);
        return g_lua.popString();
    }
    // Calls recorded under a statistics name of type 4.
    int samples(const std::string& name)
    {
        g_stats.add(4, 1000000, "(padding)"); // a report needs some time recorded
        for (const std::string& line : stdext::split(g_stats.get(4, 1000, false), "\n")) {
            const auto fields = stdext::split(line, "|");
            if (fields.size() == 3 && fields[0] == name)
                return std::stoi(fields[1]);
        }
        return 0;
    }

    stdext::shared_object_ptr<FcWidget> m_widget;
    stdext::shared_object_ptr<FcButton> m_button;
    LogLines m_log;
};

TEST_F(FieldCallsTest, NoHandlerConvertsNothingAndStillRecordsASample)
{
    g_lua.pushString("below");
    EXPECT_EQ(m_widget->invokeField("onClick", FcArgument{}), 0);
    EXPECT_EQ(m_button->invokeField("onClick"), 0);
    EXPECT_EQ(g_lua.stackSize(), 1);
    g_lua.pop();
    EXPECT_EQ(g_fcPushes, 0);
    EXPECT_EQ(samples("FcWidget:onClick"), 1);
    EXPECT_EQ(samples("FcButton:onClick"), 1); // the dynamic class names the sample

    // Objects may still raise events once the state is gone.
    g_lua.closeState();
    EXPECT_EQ(m_widget->invokeField("onClick", FcArgument{}), 0);
    EXPECT_FALSE(m_widget->askField("onClick"));
    EXPECT_EQ(g_lua.callGlobalField("g_app", "onTerminate"), 0);
    EXPECT_EQ(g_fcPushes, 0);
    g_lua.init();
}

TEST_F(FieldCallsTest, GetterThenOwnFieldThenClassMethod)
{
    run("function FcWidget.onClick(self, x) calls = (calls or '') .. 'class:' .. x .. ' ' end");
    m_button->notifyField("onClick", 1);
    run("widget.onClick = function(self, x) calls = calls .. 'own:' .. x .. ' ' end");
    m_widget->notifyField("onClick", 2);
    run("FcWidget_fieldmethods.get_onClick = function(self) "
        "return function(self, x) calls = calls .. 'getter:' .. x end end");
    m_widget->notifyField("onClick", 3);
    EXPECT_EQ(global("calls"), "class:1 own:2 getter:3");
}

TEST_F(FieldCallsTest, AnswersOfFunctionsAndHandlerTables)
{
    const struct
    {
        const char* handler;
        int count;       // left by invokeField
        bool answer;     // askField
        const char* text; // invokeFieldAs<std::string>
    } cases[] = {
        {"function() end", 0, false, ""},
        {"function(self) return self == widget end", 1, true, ""}, // only strings and numbers are texts
        // The top result answers; the others are popped too.
        {"function() return 5, false end", 2, false, ""},
        {"function() return false, true end", 2, true, ""},
        {"function() return true, 7 end", 2, true, "7"},
        {"function() return {} end", 1, true, ""},
        {"{function() calls = calls + 1 return true end, function() calls = calls + 10 end}", 1, true, ""},
        {"{function() calls = calls + 1 end, function() calls = calls + 10 end}", 1, false, ""},
        {"{}", 1, false, ""},
        {"function() return 'text', 'more' end", 2, true, "more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handler);
        run(std::string("calls = 0 widget.onAsk = ") + c.handler);
        const int count = m_widget->invokeField("onAsk");
        EXPECT_EQ(count, c.count);
        g_lua.pop(count);
        EXPECT_EQ(m_widget->askField("onAsk"), c.answer);
        EXPECT_EQ(m_widget->invokeFieldAs<std::string>("onAsk"), c.text);
        EXPECT_EQ(g_lua.stackSize(), 0);
    }
    // The first handler answered each time and the second never ran.
    run("calls = 0 widget.onAsk = {function() calls = calls + 1 return true end, function() calls = calls + 10 end}");
    m_widget->askField("onAsk");
    EXPECT_EQ(global("calls"), "1");
    EXPECT_EQ(m_widget->invokeFieldAs<int>("onNothing"), 0);
}

TEST_F(FieldCallsTest, HandlerFailuresAreLoggedAndCountAsUnanswered)
{
    run("widget.onError = function() error('handler broke') end widget.onText = 'not a function'");
    EXPECT_FALSE(m_widget->askField("onError"));
    EXPECT_FALSE(m_widget->askField("onText"));
    const auto lines = m_log.newLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], StartsWith("ERROR: protected lua call failed: test:1: handler broke\nstack traceback:"));
    EXPECT_THAT(lines[1], StartsWith("ERROR: protected lua call failed: LUA ERROR: attempt to call a non function "
                                     "value\nstack traceback:"));
    EXPECT_EQ(samples("FcWidget:onText"), 1);
}

TEST_F(FieldCallsTest, LookupErrorsRaisedByScriptsAreLoggedAndNeverThrow)
{
    run("setmetatable(FcWidget, {__index = function(t, k) error('no method ' .. k) end}) "
        "g_app = setmetatable({}, {__index = function(t, k) error('no field ' .. k) end})");
    g_lua.pushString("below");
    EXPECT_FALSE(m_widget->askField("onClick"));
    EXPECT_EQ(m_widget->invokeField("onClick", FcArgument{}), 0);
    EXPECT_EQ(g_lua.callGlobalField("g_app", "onExit", FcArgument{}), 0);
    EXPECT_EQ(g_lua.stackSize(), 1);
    EXPECT_EQ(g_lua.popString(), "below");
    EXPECT_EQ(g_fcPushes, 0);
    const auto lines = m_log.newLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[0], StartsWith("ERROR: protected lua call failed: test:1: no method onClick"));
    EXPECT_THAT(lines[2], StartsWith("ERROR: protected lua call failed: test:1: no field onExit"));

    // Raised from inside a native call made by a script: the script's call goes on untouched.
    g_lua.bindGlobal("notify", bindLambda([this]() { m_widget->notifyField("onClick"); }));
    EXPECT_EQ(eval("local ok, err = pcall(notify) return tostring(ok) .. ' ' .. tostring(err)"), "true nil");
    EXPECT_THAT(m_log.newLines(),
                ElementsAre(StartsWith("ERROR: protected lua call failed: test:1: no method onClick")));
}

TEST_F(FieldCallsTest, ArgumentsArriveAfterTheObjectInOrder)
{
    run("widget.onEvent = function(self, n, text, flag, point, other, missing) "
        "seen = table.concat({tostring(self == widget), n, text, tostring(flag), point.x .. ':' .. point.y, "
        "tostring(other == button), tostring(missing)}, ',') end");
    const stdext::shared_object_ptr<FcButton> none;
    m_widget->notifyField("onEvent", 7, std::string("t"), true, TPoint<int>(3, 4), m_button, none);
    EXPECT_EQ(global("seen"), "true,7,t,true,3:4,true,nil");
}

TEST_F(FieldCallsTest, FailingArgumentLeavesTheStackAndStillRecords)
{
    run("widget.onEvent = function() ran = true end");
    g_lua.pushString("below");
    EXPECT_THROW(m_widget->invokeField("onEvent", FcArgument{}, FcArgument{true}), stdext::exception);
    EXPECT_EQ(g_lua.stackSize(), 1);
    g_lua.pop();
    EXPECT_EQ(global("ran"), "");
    EXPECT_EQ(samples("FcWidget:onEvent"), 1);
}

TEST_F(FieldCallsTest, GlobalFieldCalls)
{
    run("g_app = {} g_app.onRun = function(a, b) ran = a .. b return 'r1', 'r2' end");
    const int count = g_lua.callGlobalField("g_app", "onRun", 1, std::string("x"));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(g_lua.toString(-2), "r1");
    g_lua.pop(count);
    EXPECT_EQ(global("ran"), "1x");

    run("g_app.onClose = {function() return false end, function() return true end}");
    ASSERT_EQ(g_lua.callGlobalField("g_app", "onClose"), 1);
    EXPECT_TRUE(g_lua.popBoolean());

    // Missing tables and fields, and a global that is no table, call nothing.
    run("g_number = 5");
    for (const char* global : {"g_missing", "g_app", "g_number"})
        EXPECT_EQ(g_lua.callGlobalField(global, "onTerminate", FcArgument{}), 0) << global;
    EXPECT_EQ(g_fcPushes, 0);
    EXPECT_EQ(samples("g_app:onTerminate"), 1);
    EXPECT_EQ(samples("g_app:onRun"), 1);
}

TEST_F(FieldCallsTest, SamplesOfManyFieldsKeepTheirOwnNames)
{
    // More names than the calls keep at hand, with shared lengths and ends.
    std::vector<std::string> fields;
    for (int i = 0; i < 150; ++i)
        fields.push_back(i % 2 ? "on" + std::to_string(i) : "onSomethingLong" + std::to_string(i) + "Changed");
    for (int round = 1; round <= 2; ++round)
        for (size_t i = 0; i < fields.size(); ++i)
            for (size_t n = 0; n <= i % 3; ++n)
                g_lua.callGlobalField(i % 5 ? "g_app" : "g_other", fields[i]);
    for (size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(samples(std::string(i % 5 ? "g_app:" : "g_other:") + fields[i]), int(2 * (i % 3 + 1))) << fields[i];
}

TEST_F(FieldCallsTest, ObjectSamplesFollowTheClassAndFieldThroughEvictions)
{
    // Two classes raising fields that share lengths and ends, in turn, while other names take the
    // slots away between rounds: each call is still recorded under its own class and field.
    const std::vector<std::string> fields = {"onMoveA", "onMoveB", "onWalk", "onTalk", "onA", "onB"};
    for (int round = 0; round < 3; ++round) {
        for (const std::string& field : fields) {
            m_widget->invokeField(field);
            m_button->invokeField(field);
            m_button->invokeField(field);
        }
        for (int i = 0; i < 150; ++i)
            m_widget->invokeField("onEvict" + std::to_string(i));
    }
    for (const std::string& field : fields) {
        EXPECT_EQ(samples("FcWidget:" + field), 3) << field;
        EXPECT_EQ(samples("FcButton:" + field), 6) << field;
    }
}

TEST_F(FieldCallsTest, GlobalFieldsThatOnlyMetamethodsKnowAreFound)
{
    // Plain tables are read raw; what an __index could answer is asked through it.
    run("setmetatable(_G, {__index = function(t, k) if k == 'g_lazy' then "
        "return {onRun = function() ran = 'lazy' end} end end}) "
        "g_app = setmetatable({}, {__index = {onRun = function() ran = 'inherited' end}})");
    g_lua.pop(g_lua.callGlobalField("g_lazy", "onRun"));
    EXPECT_EQ(global("ran"), "lazy");
    g_lua.pop(g_lua.callGlobalField("g_app", "onRun"));
    EXPECT_EQ(global("ran"), "inherited");
    EXPECT_EQ(g_lua.callGlobalField("g_other", "onRun"), 0);
    EXPECT_TRUE(m_log.newLines().empty());
}

TEST_F(FieldCallsTest, GlobalHandlersFoundDirectlyFollowEveryChange)
{
    // Global calls read the tables directly with names interned once per state; the plain reads of the
    // API are the reference, and failures read the same either way.
    ASSERT_TRUE(lualayout::usable());
    std::vector<std::string> failures;
    for (bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "direct reads" : "plain reads");
        const auto call = [](const char* field) { g_lua.pop(g_lua.callGlobalField("g_app", field, 1)); };
        for (int state = 0; state < 2; ++state) { // the names interned in a closed state are void
            TearDown();
            SetUp();
            lualayout::setUsable(direct);
            run("g_app = {onRun = function(n) ran = 'first' .. n end}");
            call("onRun");
            EXPECT_EQ(global("ran"), "first1");
            run("g_app.onRun = function(n) ran = 'second' .. n end");
            call("onRun");
            EXPECT_EQ(global("ran"), "second1");
            run("g_app = {onRun = function(n) ran = 'third' .. n end}");
            call("onRun");
            EXPECT_EQ(global("ran"), "third1");
            run("g_app.onRun = nil ran = ''");
            call("onRun");
            EXPECT_EQ(global("ran"), "");
        }
        run("g_app.onBreak = function(n) local t = nil return t.x end");
        call("onBreak");
        const auto lines = m_log.newLines();
        ASSERT_EQ(lines.size(), 1u);
        failures.push_back(lines[0]);
        EXPECT_EQ(g_lua.stackSize(), 0);
    }
    EXPECT_THAT(failures[0], StartsWith("ERROR: protected lua call failed: test:1: attempt to index local 't' (a nil "
                                        "value)\nstack traceback:\n"));
    EXPECT_EQ(failures[0], failures[1]);
}

TEST_F(FieldCallsTest, ObjectHandlersFoundDirectlyFollowEveryChange)
{
    // Object calls answer from the field table and the class tables' cached look-ups while nothing that
    // could change the answer changed; the plain look-up through __index is the reference.
    ASSERT_TRUE(lualayout::usable());
    const struct
    {
        const char* change;
        const char* button; // what button.onStep ran, "" for no handler
        const char* widget; // the same for the widget, of the base class
    } changes[] = {
        {"", "", ""},
        {"function FcWidget.onStep(self, n) ran = 'base' .. n end", "base1", "base1"},
        {"function FcButton.onStep(self, n) ran = 'class' .. n end", "class1", "base1"},
        {"button.onStep = function(self, n) ran = 'own' .. n end", "own1", "base1"},
        {"button.onStep = nil", "class1", "base1"},
        {"FcButton.onStep = nil", "base1", "base1"},
        {"FcWidget_fieldmethods.get_onStep = function() return function(self, n) ran = 'getter' .. n end end",
         "getter1", "getter1"},
        {"FcWidget_fieldmethods.get_onStep = nil FcWidget.onStep = nil", "", ""},
        {"function LuaObject.onStep(self, n) ran = 'root' .. n end", "root1", "root1"},
        {"LuaObject.onStep = nil button.other = 1", "", ""},
        {"setmetatable(button:getFieldsTable(), {__index = {onStep = function(self, n) ran = 'fields' .. n end}})",
         "fields1", ""},
        {"setmetatable(button:getFieldsTable(), nil)", "", ""},
        {"getmetatable(FcWidget).__index = {onStep = function(self, n) ran = 'linked' .. n end}", "linked1", "linked1"},
        {"getmetatable(FcWidget).__index = LuaObject", "", ""},
        // The old __index called by hand afterwards looks the class tables up again.
        {"local old = FcButton_mt.__index "
         "FcButton_mt.__index = function(o, k) if k == 'onStep' then return function(self, n) ran = 'index' .. n end "
         "end end "
         "old(button, 'onStep')",
         "index1", ""},
    };
    for (bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "direct reads" : "plain reads");
        for (int state = 0; state < 2; ++state) { // what was kept of a closed state is void
            TearDown();
            SetUp();
            lualayout::setUsable(direct);
            for (const auto& c : changes) {
                SCOPED_TRACE(c.change);
                run(c.change);
                for (const auto& [object, ran] : {std::pair<LuaObject*, const char*>{m_button.get(), c.button},
                                                  {m_widget.get(), c.widget}}) {
                    // Twice: the first look-up may fill what the second reads.
                    for (int i = 0; i < 2; ++i) {
                        run("ran = ''");
                        const int live = LuaInterface::liveObjectUserdata();
                        EXPECT_EQ(object->invokeField("onStep", 1), 0);
                        EXPECT_EQ(global("ran"), ran);
                        // Told directly that there is no handler: no object was pushed.
                        if (direct && i == 1 && *ran == '\0') {
                            EXPECT_EQ(LuaInterface::liveObjectUserdata(), live);
                        }
                    }
                }
            }
        }
    }
    EXPECT_TRUE(m_log.newLines().empty());
}

TEST_F(FieldCallsTest, NestedCallsOfManyNamesKeepTheOuterSample)
{
    // The handler raises more names than the calls keep at hand: the outer call is still recorded
    // under its own name.
    g_lua.bindGlobal("raiseMany", bindLambda([]() {
        for (int i = 0; i < 150; ++i)
            g_lua.pop(g_lua.callGlobalField("g_app", "onInner" + std::to_string(i)));
    }));
    run("g_app = {onOuter = function() raiseMany() end}");
    g_lua.pop(g_lua.callGlobalField("g_app", "onOuter"));
    EXPECT_EQ(samples("g_app:onOuter"), 1);
    EXPECT_EQ(samples("g_app:onInner149"), 1);
}

TEST_F(FieldCallsTest, EventsRaisedByAFinaliserWhileANameIsInternedLeaveItsCallAlone)
{
    // The first call of a name interns it in the state; that may run a collection step whose script
    // finaliser raises more names than the calls keep at hand, taking the place the first call's
    // names were written to. The first call still reaches its own handler.
    const struct
    {
        const char* name;
        std::function<void(const std::string&)> raise;
    } cases[] = {
        {"object", [this](const std::string& field) { m_widget->notifyField(field); }},
        {"global", [](const std::string& field) { g_lua.pop(g_lua.callGlobalField("g_app", field)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        g_lua.bindGlobal("raiseMany", bindLambda([&c]() {
            for (int i = 0; i < 150; ++i)
                c.raise("onInner" + std::to_string(i));
        }));
        run("g_app = {onFresh = function() ran = 'fresh' end} FcWidget.onFresh = g_app.onFresh ran = '' "
            "local p = newproxy(true) getmetatable(p).__gc = function() raiseMany() finalised = 'yes' end "
            "collectgarbage('collect') p = nil "
            // From here every allocation runs a whole cycle; the next one is the first call's own.
            "collectgarbage('setpause', 0) collectgarbage('setstepmul', 100000) collectgarbage('stop')");
        lua_gc(g_lua.getState(), LUA_GCRESTART, 0);
        c.raise("onFresh");
        run("collectgarbage('setpause', 200) collectgarbage('setstepmul', 200)");
        EXPECT_EQ(global("finalised"), "yes");
        EXPECT_EQ(global("ran"), "fresh");
    }
}

TEST_F(FieldCallsTest, ClassLookedUpByAFinaliserWhileItsTablesAreWatchedAnewKeepsItsCache)
{
    // A changed class table makes the next look-up watch the class's tables anew; a collection step
    // that this runs may finalise a script's object whose finaliser looks the class up too. Both get
    // the right answer, and the class's look-ups are cached again afterwards.
    run("function FcWidget.onStep() end local _ = button.onStep FcWidget.changed = 1 "
        "local p = newproxy(true) "
        "getmetatable(p).__gc = function() found = tostring(button.onStep == FcWidget.onStep) end "
        "collectgarbage('collect') p = nil "
        // From here every allocation runs a whole cycle; the next one is the look-up's own.
        "collectgarbage('setpause', 0) collectgarbage('setstepmul', 100000) collectgarbage('stop')");
    lua_State* L = g_lua.getState();
    g_lua.getGlobal("button");
    lua_gc(L, LUA_GCRESTART, 0);
    lua_getfield(L, -1, "onStep");
    run("collectgarbage('setpause', 200) collectgarbage('setstepmul', 200) collectgarbage('stop')");
    EXPECT_EQ(global("found"), "true");
    EXPECT_TRUE(lua_isfunction(L, -1));
    g_lua.pop(2);
    // Told directly that there is no handler: no object is pushed.
    m_button->notifyField("onNothing");
    const int live = LuaInterface::liveObjectUserdata();
    m_button->notifyField("onNothing");
    EXPECT_EQ(LuaInterface::liveObjectUserdata(), live);
    run("collectgarbage('restart')");
}

} // namespace
