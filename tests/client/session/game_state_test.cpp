// The session state of g_game: the start value of every field, and the reset that brings the session
// back to it while keeping what outlives sessions.
#include <client/session/Game.h>
#include <client/world/Map.h>
#include <functional>
#include <gtest/gtest.h>
#include <support/GameTestState.h>

namespace {

TEST(GameState, StartsWithoutSession)
{
    const Game game;
    const auto expected = std::make_tuple(
        Kav::ChaseModes(0), Kav::PVPModes(0), false /*online*/, false /*armed*/, false /*dead*/, 50 /*server beat*/,
        0u /*attack/follow sequence*/, int64(-1) /*ping*/, Kav::FightModes(2), true /*safe fight*/,
        false /*can report bugs*/, 0 /*pings sent*/, 0 /*pings answered*/, 0u /*walk id*/, 0u /*predictive cancels*/,
        0 /*coins*/, 0 /*transferable coins*/, std::map<uint32, int64>(), UnjustifiedPoints{0, 0, 0, 0, 0, 0, 0},
        std::map<int, Vip>(), std::vector<uint8>());
    EXPECT_EQ(GameTestState::sessionFields(game), expected);

    const auto expectedKept =
        std::make_tuple(std::bitset<Kav::LastGameFeature>(), 0 /*protocol version*/, 0 /*custom protocol version*/,
                        0 /*client version*/, std::string() /*character*/, std::string() /*world*/, 1000 /*ping delay*/,
                        250 /*new-ping delay*/, 2u /*pre-walk steps*/, 0 /*open PVP situations*/, -1 /*custom OS*/,
                        false /*connection failing*/, false /*real direction*/, true /*ignore server direction*/,
                        false /*tile-thing callbacks*/, Kav::North /*last walk direction*/);
    EXPECT_EQ(GameTestState::keptFields(game), expectedKept);
    EXPECT_EQ(GameTestState::events(game), std::make_tuple(nullptr, nullptr, nullptr));

    EXPECT_FALSE(game.isLogging());
    EXPECT_FALSE(game.canPerformGameAction());
    EXPECT_TRUE(game.checkBotProtection());
}

TEST(GameState, ResetBringsBackTheSessionAndKeepsWhatOutlivesIt)
{
    const std::pair<const char*, std::function<void(Game&)>> resets[] = {
        {"resetGameStates", [](Game& g) { g.resetGameStates(); }},
        {"init", [](Game& g) { g.init(); }},
        {"terminate", [](Game& g) { g.terminate(); }},
    };
    const Game fresh;
    for (const auto& [name, reset] : resets) {
        SCOPED_TRACE(name);
        Game game;
        GameTestState::moveAway(game);
        const auto kept = GameTestState::keptFields(game);
        const int64 pingTimer = GameTestState::pingTimer(game);
        const auto [ping, newPing, check] = GameTestState::events(game);
        g_map.setAwareRange({1, 1, 1, 1});

        reset(game);
        EXPECT_EQ(GameTestState::sessionFields(game), GameTestState::sessionFields(fresh));
        EXPECT_EQ(GameTestState::keptFields(game), kept);
        EXPECT_EQ(GameTestState::pingTimer(game), pingTimer);
        EXPECT_EQ(GameTestState::events(game), std::make_tuple(nullptr, nullptr, nullptr));
        for (const ScheduledEventPtr& event : {ping, newPing, check})
            EXPECT_TRUE(event->isCanceled());
        EXPECT_EQ(g_map.getAwareRange(), Size(22, 18)); // the map's default range
    }
}

} // namespace
