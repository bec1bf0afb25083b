// How g_game tells scripts: fields of the Lua table g_game called with the arguments, each call timed
// under "g_game:<field>"; a missing field is skipped and a broken one is logged without reaching the
// session.
#include <client/session/GameCallbacks.h>
#include <framework/stdext/Stats.h>
#include <gmock/gmock.h>
#include <support/GameCallbacks.h>
#include <support/GameLuaTest.h>
#include <support/LogLines.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

class GameCallbacks : public GameLuaTest
{
protected:
    // Calls recorded under the statistics name.
    static bool sampled(const std::string& name, int calls)
    {
        g_stats.add(4, 1000000, "(padding)"); // a report needs some time recorded
        return g_stats.get(4, 1000, false).find(name + "|" + std::to_string(calls) + "|") != std::string::npos;
    }
};

TEST_F(GameCallbacks, ArgumentsReachTheFieldLookedUpThroughTheTable)
{
    // The recorder answers through __index: a field call must not use a raw get.
    recordGameCallbacks();
    g_game.raiseCallback("onTalk", std::string("Knight"), 42, Position(100, 200, 7), true);
    g_game.raiseCallback("onGameEnd");
    EXPECT_THAT(takeGameCallbacks(), ElementsAre("onTalk(Knight, 42, {x=100,y=200,z=7}, true)", "onGameEnd()"));
}

TEST_F(GameCallbacks, MissingOrBrokenFieldsNeverReachTheSession)
{
    struct Case
    {
        const char* field;  // the value of g_game.onTest
        const char* effect; // `effect` afterwards
        const char* logged; // "" for nothing
    };
    const Case cases[] = {
        {"nil", "", ""},
        {"function(a, b) effect = a .. b return 'ignored' end", "7x", ""},
        {"{function() effect = effect .. 'first ' end, function() effect = effect .. 'second' return true end, "
         "function() effect = 'never' end}",
         "first second", ""},
        {"7", "", "attempt to call a non function value"},
        {"{}", "", ""},
        {"{function() effect = 'ran' end, 7}", "ran", "attempt to call a non function"},
        {"function() error('broken handler') end", "", "broken handler"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        g_stats.clear(4);
        run(std::string("effect = '' g_game.onTest = ") + c.field);
        LogLines log;
        g_game.raiseCallback("onTest", 7, std::string("x"));
        EXPECT_EQ(g_lua.stackSize(), 0);
        EXPECT_EQ(eval("return effect"), c.effect);
        const auto lines = log.lines();
        if (*c.logged) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_THAT(lines[0], StartsWith("ERROR: protected lua call failed: "));
            EXPECT_THAT(lines[0], HasSubstr(c.logged));
        } else {
            EXPECT_TRUE(lines.empty());
        }
        EXPECT_TRUE(sampled("g_game:onTest", 1));
    }
    // g_game itself replaced by a script: nothing to call.
    run("g_game = 5");
    g_game.raiseCallback("onTest");
    EXPECT_EQ(g_lua.stackSize(), 0);
}

} // namespace
