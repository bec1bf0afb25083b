// The game's feature switches and the protocol and client versions of g_game.
#include <client/session/Game.h>
#include <client/session/MessageMode.h>
#include <framework/stdext/exception.h>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <support/GameCallbacks.h>
#include <support/GameLuaTest.h>
#include <support/LuaTest.h>

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Collects the index of each feature that is on, in ascending order, by asking getFeature about
// every value below LastGameFeature. Comparing the whole list also shows a neighbouring bit
// switched by mistake, which a single getFeature call would miss.
std::vector<int> switchedOn(const Game& game)
{
    std::vector<int> on;
    for (int i = 0; i < Kav::LastGameFeature; ++i)
        if (game.getFeature(Kav::GameFeature(i))) on.push_back(i);
    return on;
}

// Uses both ends of the set, 0 and 129, and the neighbours 64 and 65, where a wrong word or shift
// in the bit arithmetic would show.
TEST(GameFeatures, EachIndexSwitchesItsOwnBit)
{
    Game game;
    EXPECT_TRUE(switchedOn(game).empty());
    game.enableFeature(Kav::GameFeature(0));
    game.enableFeature(Kav::GameFeature(129));
    game.setFeature(Kav::GameFeature(64), true);
    game.setFeature(Kav::GameFeature(65), true);
    // Clearing 65 right after setting it must leave 64 on, so the list reads 0, 64, 129.
    game.setFeature(Kav::GameFeature(65), false);
    EXPECT_EQ(switchedOn(game), (std::vector<int>{0, 64, 129}));
    game.disableFeature(Kav::GameFeature(129));
    game.disableFeature(Kav::GameFeature(1)); // already off
    EXPECT_EQ(switchedOn(game), (std::vector<int>{0, 64}));
    game.resetFeatures();
    EXPECT_TRUE(switchedOn(game).empty());
}

// Runs each of the four operations against an index just past the end, a negative one and a
// distant one. getFeature has to report bitset::test and the three that write bitset::set, so the
// text expected here depends on the wording of the standard library.
TEST(GameFeatures, IndexesOutsideTheSetThrowTheRangeErrorAndChangeNothing)
{
    struct Operation
    {
        const char* name;
        std::function<void(Game&, Kav::GameFeature)> call;
    };
    const std::vector<Operation> operations = {
        {"bitset::test", [](Game& g, Kav::GameFeature f) { (void)g.getFeature(f); }},
        {"bitset::set", [](Game& g, Kav::GameFeature f) { g.setFeature(f, true); }},
        {"bitset::set", [](Game& g, Kav::GameFeature f) { g.enableFeature(f); }},
        {"bitset::set", [](Game& g, Kav::GameFeature f) { g.disableFeature(f); }},
    };
    Game game;
    // One feature is on beforehand, so a failed call that cleared or added a bit would change the
    // list compared after each attempt.
    game.enableFeature(Kav::GameFeature(7));
    for (const auto& operation : operations)
        for (const int index : {130, -1, 1000}) {
            SCOPED_TRACE(testing::Message() << operation.name << " " << index);
            try {
                operation.call(game, Kav::GameFeature(index));
                ADD_FAILURE() << "nothing thrown";
            } catch (const std::out_of_range& e) {
                // For -1 and 1000 the digits 130 cannot come from the index, so the message has to
                // give the size of the set.
                EXPECT_THAT(e.what(), AllOf(HasSubstr(operation.name), HasSubstr("130")));
            }
            EXPECT_EQ(switchedOn(game), std::vector<int>{7});
        }
}

class GameClientVersion : public OpenLuaTest
{
protected:
    void TearDown() override
    {
        // g_game outlives the test, so the version goes back to 0 for the next one. This comes
        // before the base TearDown because the set itself calls into the scripts.
        g_game.setClientVersion(0);
        OpenLuaTest::TearDown();
    }
};

TEST_F(GameClientVersion, EverySetTellsScriptsAlsoWhenUnchanged)
{
    g_game.setClientVersion(760); // no handler yet: nothing to tell
    run("seen = {} g_game = { onClientVersionChange = function(version) table.insert(seen, version) end }");
    g_game.setClientVersion(1098);
    // The repeated 1098 is told again, which is why seen holds three entries for two different
    // versions.
    g_game.setClientVersion(1098);
    g_game.setClientVersion(860);
    EXPECT_EQ(g_game.getClientVersion(), 860);
    EXPECT_EQ(eval("return table.concat(seen, ',')"), "1098,1098,860");
}

} // namespace

namespace {

class GameVersions : public GameLuaTest
{
};

TEST_F(GameVersions, OnlyAChangedProtocolVersionIsToldAndTheCustomOneFallsBackToIt)
{
    recordGameCallbacks();
    g_game.setProtocolVersion(860);
    // Equal to the current version, so it raises nothing: three sets give two callbacks.
    g_game.setProtocolVersion(860);
    g_game.setProtocolVersion(1098);
    EXPECT_THAT(takeGameCallbacks(), ElementsAre("onProtocolVersionChange(860)", "onProtocolVersionChange(1098)"));

    EXPECT_EQ(g_game.getCustomProtocolVersion(), 1098);
    g_game.setCustomProtocolVersion(1100);
    EXPECT_EQ(g_game.getCustomProtocolVersion(), 1100);
    EXPECT_EQ(g_game.getProtocolVersion(), 1098);
    // Zero takes the override away, and the getter answers with the protocol version 1098 again.
    // None of the custom version's changes is told to scripts.
    g_game.setCustomProtocolVersion(0);
    EXPECT_EQ(g_game.getCustomProtocolVersion(), 1098);
    EXPECT_TRUE(takeGameCallbacks().empty());
}

TEST_F(GameVersions, WhileOnlineOnlyTheSameProtocolVersionPasses)
{
    struct Case
    {
        const char* name;
        std::function<void()> call;
        const char* error; // "" when it passes
    };
    const Case cases[] = {
        {"same protocol version", [] { g_game.setProtocolVersion(860); }, ""},
        {"other protocol version", [] { g_game.setProtocolVersion(861); },
         "Unable to change protocol version while online"},
        {"same client version", [] { g_game.setClientVersion(860); }, "Unable to change client version while online"},
        {"other client version", [] { g_game.setClientVersion(1000); }, "Unable to change client version while online"},
    };
    // Both versions are set before going online, since afterwards setClientVersion throws even for
    // an equal value. Recording starts later still, so these sets do not count as callbacks.
    g_game.setProtocolVersion(860);
    g_game.setClientVersion(860);
    GameTestState::setOnline(g_game, true);
    recordGameCallbacks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            // Reached only when the call returned, so a case that expects an error fails here if
            // nothing was thrown.
            EXPECT_STREQ(c.error, "");
        } catch (const stdext::exception& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        EXPECT_EQ(g_game.getProtocolVersion(), 860);
        EXPECT_EQ(g_game.getClientVersion(), 860);
        EXPECT_EQ(messagemode::toServer(11), 4); // the translation of 840 to 860 stays
        EXPECT_TRUE(takeGameCallbacks().empty());
    }
}

} // namespace
