// The game's feature switches and the client version of g_game.
#include <client/session/Game.h>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <support/LuaTest.h>

using ::testing::AllOf;
using ::testing::HasSubstr;

namespace {

std::vector<int> switchedOn(const Game& game)
{
    std::vector<int> on;
    for (int i = 0; i < Kav::LastGameFeature; ++i)
        if (game.getFeature(Kav::GameFeature(i))) on.push_back(i);
    return on;
}

TEST(GameFeatures, EachIndexSwitchesItsOwnBit)
{
    Game game;
    EXPECT_TRUE(switchedOn(game).empty());
    game.enableFeature(Kav::GameFeature(0));
    game.enableFeature(Kav::GameFeature(129));
    game.setFeature(Kav::GameFeature(64), true);
    game.setFeature(Kav::GameFeature(65), true);
    game.setFeature(Kav::GameFeature(65), false);
    EXPECT_EQ(switchedOn(game), (std::vector<int>{0, 64, 129}));
    game.disableFeature(Kav::GameFeature(129));
    game.disableFeature(Kav::GameFeature(1)); // already off
    EXPECT_EQ(switchedOn(game), (std::vector<int>{0, 64}));
    game.resetFeatures();
    EXPECT_TRUE(switchedOn(game).empty());
}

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
    game.enableFeature(Kav::GameFeature(7));
    for (const auto& operation : operations)
        for (const int index : {130, -1, 1000}) {
            SCOPED_TRACE(testing::Message() << operation.name << " " << index);
            try {
                operation.call(game, Kav::GameFeature(index));
                ADD_FAILURE() << "nothing thrown";
            } catch (const std::out_of_range& e) {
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
        g_game.setClientVersion(0);
        OpenLuaTest::TearDown();
    }
};

TEST_F(GameClientVersion, EverySetTellsScriptsAlsoWhenUnchanged)
{
    g_game.setClientVersion(760); // no handler yet: nothing to tell
    run("seen = {} g_game = { onClientVersionChange = function(version) table.insert(seen, version) end }");
    g_game.setClientVersion(1098);
    g_game.setClientVersion(1098);
    g_game.setClientVersion(860);
    EXPECT_EQ(g_game.getClientVersion(), 860);
    EXPECT_EQ(eval("return table.concat(seen, ',')"), "1098,1098,860");
}

} // namespace
