// g_game for scripts: the session's state, switches and versions answer as natively, and a feature
// index outside the set is an ordinary Lua error that the script can catch.
#include <client/session/MessageMode.h>
#include <gmock/gmock.h>
#include <support/GameLuaTest.h>
#include <support/LogLines.h>

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Drives g_game through Lua chunks without a game session and compares the answers with fixed
// strings. The first test runs its chunks one after another on the same g_game, then reads some of
// the values they set back through the native interface, which shows that scripts and native code
// share one object. The second test passes feature indexes outside the set and checks that each
// call ends as a Lua error and leaves the features alone.
class GameApi : public GameLuaTest
{};

TEST_F(GameApi, StateSwitchesAndVersionsAnswerScripts)
{
    struct Case
    {
        const char* chunk; // the body of a function whose result is compared
        const char* answer;
    };
    // The rows share state, so their order matters. The custom protocol version answers 1094, the
    // plain protocol version, only until the next row sets it to 1100. The 5 steps and client
    // version 1098 set here are still in force for the native checks after the loop. In the points
    // row Lua adds before it concatenates, so the seven zero counters shrink to a single 0.
    const Case cases[] = {
        {"return tostring(g_game.isOnline()) .. tostring(g_game.isLogging()) .. tostring(g_game.isDead())",
         "falsefalsefalse"},
        {"return g_game.getServerBeat() .. ' ' .. g_game.getPing() .. ' ' .. g_game.getLastWalkDir()", "50 -1 0"},
        {"return #g_game.getGMActions() .. tostring(g_game.isGM()) .. tostring(g_game.canReportBugs())",
         "0falsefalse"},
        {"local p = g_game.getUnjustifiedPoints() return p.killsDay + p.killsDayRemaining + p.killsWeek + "
         "p.killsWeekRemaining + p.killsMonth + p.killsMonthRemaining + p.skullTime .. ' ' .. "
         "g_game.getOpenPvpSituations()",
         "0 0"},
        {"return type(g_game.getVips()) .. tostring(next(g_game.getVips()))", "tablenil"},
        {"g_game.setMorvoCoins(250, 100) return g_game.getMorvoCoins() .. ' ' .. g_game.getTransferableMorvoCoins()",
         "250 100"},
        {"local before = g_game.getMaxPreWalkingSteps() g_game.setMaxPreWalkingSteps(5) "
         "return before .. ' ' .. g_game.getMaxPreWalkingSteps()",
         "2 5"},
        {"local before = g_game.isTileThingLuaCallbackEnabled() g_game.enableTileThingLuaCallback(true) "
         "g_game.ignoreServerDirection(false) g_game.showRealDirection(true) g_game.setPingDelay(300) "
         "return tostring(before) .. tostring(g_game.isTileThingLuaCallbackEnabled())",
         "falsetrue"},
        {"g_game.enableFeature(99) g_game.setFeature(98, true) g_game.setFeature(99, false) g_game.enableFeature(0) "
         "g_game.disableFeature(0) return tostring(g_game.getFeature(98)) .. tostring(g_game.getFeature(99)) .. "
         "tostring(g_game.getFeature(0))",
         "truefalsefalse"},
        {"g_game.enableFeature(129) g_game.resetFeatures() return tostring(g_game.getFeature(129))", "false"},
        {"g_game.setClientVersion(1098) g_game.setProtocolVersion(1094) g_game.setCustomOs(2) "
         "return g_game.getClientVersion() .. ' ' .. g_game.getProtocolVersion() .. ' ' .. "
         "g_game.getCustomProtocolVersion()",
         "1098 1094 1094"},
        {"g_game.setCustomProtocolVersion(1100) return g_game.getCustomProtocolVersion()", "1100"},
        {"return tostring(g_game.checkBotProtection()) .. tostring(g_game.canPerformGameAction())", "truefalse"},
        // Without a session: no objects, nothing counted, and the session's actions do nothing.
        {"return tostring(g_game.getProtocolGame()) .. tostring(g_game.getLocalPlayer()) .. "
         "tostring(g_game.isConnectionOk()) .. g_game.getRecivedPacketsCount() .. g_game.getRecivedPacketsSize()",
         "nilnilfalse00"},
        {"g_game.debugReport('a', 'b', 'c', 'd', 'e') g_game.ping() g_game.safeLogout() g_game.forceLogout() "
         "return tostring(g_game.isLogging())",
         "false"},
        {"g_game.setCustomOs(-1) local detected = g_game.getOs() g_game.setCustomOs(0) "
         "return detected .. ' ' .. g_game.getOs()",
         "21 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(eval(c.chunk), c.answer);
    }
    // The version set by the script chose the message-mode translation.
    EXPECT_EQ(messagemode::toServer(41), 43);
    EXPECT_EQ(messagemode::fromServer(20), 50);
    // The 5 comes from the script row above, not from a default, which that row saw as 2.
    EXPECT_EQ(g_game.getMaxPreWalkingSteps(), 5u);
    EXPECT_FALSE(g_game.isIgnoringServerDirection());
}

TEST_F(GameApi, AFeatureOutsideTheSetIsAnOrdinaryScriptError)
{
    struct Case
    {
        const char* call;
        const char* error;
    };
    // The set holds 130 features, so 129 is the last valid index and 130 the first refused one.
    // Reading goes through the bitset's test, while enabling and disabling both go through set,
    // hence the two error texts.
    const Case cases[] = {
        {"g_game.getFeature(130)", "bitset::test"},  {"g_game.getFeature(-1)", "bitset::test"},
        {"g_game.setFeature(130, true)", "bitset::set"}, {"g_game.setFeature(-1, false)", "bitset::set"},
        {"g_game.enableFeature(130)", "bitset::set"}, {"g_game.disableFeature(1000)", "bitset::set"},
    };
    // Feature 7 is switched on first as a witness: it must still be on after the refused calls.
    g_game.enableFeature(Kav::GameFeature(7));
    LogLines log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const std::string error = errorOf(c.call);
        EXPECT_THAT(error, StartsWith(std::string("C++ call failed: ") + c.error));
        // The error text names the size of the set, so 130 appears for the indexes -1 and 1000 as
        // well.
        EXPECT_THAT(error, HasSubstr("130"));
    }
    EXPECT_TRUE(g_game.getFeature(Kav::GameFeature(7)));
    EXPECT_EQ(eval("return g_game.getFeature(7)"), "true");
    for (const std::string& line : log.lines())
        EXPECT_THAT(line, ::testing::Not(HasSubstr("Critical lua error")));
}

} // namespace
