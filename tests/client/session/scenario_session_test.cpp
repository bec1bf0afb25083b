// The whole session against the game-server stand-in (version 860, features 1, 2, 24 and 63, the
// tests' thing types): login, the full map description, the player's walk north and the rat's move,
// a talk, the server's ping and the client's, and a safe logout; then the same session replayed from
// its record file, which must tell scripts the same things in the same order.
#include <framework/core/AsyncDispatcher.h>
#include <support/MapMessagesTest.h>

using namespace mapmsg;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

class ScenarioSession : public MapMessagesTest
{
protected:
    void SetUp() override
    {
        MapMessagesTest::SetUp();
        // The script logs the answer to its ping and leaves the game, as a logout button would.
        run(R"(function g_game.onPingBack(ms)
                 gameCallbacks[#gameCallbacks + 1] = 'onPingBack(' .. ms .. ')'
                 g_game.safeLogout()
               end)");
    }
    bool traced(const std::string& call)
    {
        return pollLogicUntil([&] { return eval("return gameCallbacks[#gameCallbacks]") == call; });
    }
};

TEST_F(ScenarioSession, PlaysToTheLogoutAndReplaysAlike)
{
    const standin::Profile& profile = sessiontest::Classic;
    standin::GameSessionServer server(profile, privateKey());
    server.expectLogin(loginOf(profile));
    const size_t loggedIn = server.stepCount();
    server.pause();
    server.send(server.loginAnswer(0x10000001, 50)).send(u8(0x64) + pos(100, 100, 7) + scenarioMapBody());
    server.expect(std::string("\xa0\x02\x00\x01", 4)).pause();
    server.sendMany({u8(0x6D) + pos(100, 100, 7) + u8(1) + pos(100, 99, 7) + u8(0x65) + skip(0xAF),
                     u8(0x6D) + pos(102, 100, 7) + u8(1) + pos(103, 100, 7),
                     u8(0xAA) + str("Bob") + u8(1) + pos(100, 99, 7) + str("hello"), u8(0x1D)});
    server.expect("\x1e").expect("\x1d");
    const size_t pinged = server.stepCount();
    server.pause().send("\x1e").expect("\x14").close();

    // The clock moves at the same points in both runs, so the replay delivers at the same times.
    loginTo(server, loginOf(profile), "scenario.rec");
    ASSERT_TRUE(driveTo(server, loggedIn));
    advance(50);
    server.resume();
    ASSERT_TRUE(traced("onMapDescription()"));
    advance(10);
    server.resume();
    ASSERT_TRUE(traced("onPing()"));
    advance(990); // the client's ping falls due a second after the game start
    ASSERT_TRUE(driveTo(server, pinged));
    advance(5);
    server.resume();
    EXPECT_EQ(driveToEnd(server), "");
    ASSERT_TRUE(pollLogicUntil([] { return !g_game.getProtocolGame(); }));

    const std::vector<std::string> session = takeGameCallbacks();
    EXPECT_THAT(session, ElementsAre("onLogin()", "onGameStart()", "onMapKnown()", "onMapDescription()",
                                     "onTalk(Bob, 0, 1, hello, 0, {x=100,y=99,z=7})", "onPing()", "onPingBack(5)",
                                     "onLogout()", "onConnectionError(End of file, 2)", "onGameEnd()"));
    EXPECT_FALSE(g_game.isOnline());

    run("g_game.playRecord('scenario.rec')");
    for (int millis : {50, 10, 990, 5})
        pass(millis);
    EXPECT_THAT(takeGameCallbacks(), ElementsAreArray(session));
    EXPECT_FALSE(g_game.isOnline());
    EXPECT_FALSE(g_game.getProtocolGame());
}

// A later session, maybe of another character, starts on a map without the creatures of this one:
// the squares keep their items, but no creature stays on them or known by its id.
TEST_F(ScenarioSession, EndTakesItsCreaturesOffTheMap)
{
    const standin::Profile& profile = sessiontest::Classic;
    standin::GameSessionServer server(profile, privateKey());
    server.expectLogin(loginOf(profile)).send(server.loginAnswer(0x10000001, 50));
    server.send(u8(0x64) + pos(100, 100, 7) + scenarioMapBody()).expect(std::string("\xa0\x02\x00\x01", 4));
    const size_t described = server.stepCount();
    server.pause().close();
    loginTo(server, loginOf(profile));
    ASSERT_TRUE(driveTo(server, described));
    const CreaturePtr rat = g_map.getCreatureById(0x40000000);
    ASSERT_TRUE(rat);
    const Position ratPos = rat->getPosition();
    const Position playerPos = g_game.getLocalPlayer()->getPosition();
    EXPECT_THAT(things(ratPos), ElementsAre(std::to_string(Ground), "Rat"));

    server.resume();
    EXPECT_EQ(driveToEnd(server), "");
    ASSERT_TRUE(pollLogicUntil([] { return !g_game.getProtocolGame(); }));
    EXPECT_FALSE(g_map.getCreatureById(0x10000001));
    EXPECT_FALSE(g_map.getCreatureById(0x40000000));
    EXPECT_THAT(things(ratPos), ElementsAre(std::to_string(Ground)));
    EXPECT_THAT(things(playerPos), ElementsAre(std::to_string(Ground)));
}

// With the pending-game step the game starts only at the server's enter-game message: a login that
// ends before it, after the server had described the map, must leave no creature of its own behind,
// whether the server closes the connection or the player cancels.
TEST_F(ScenarioSession, LoginEndedBeforeTheGameStartsTakesItsCreaturesOffTheMap)
{
    const standin::Profile pending{"classic860pending", 860, {1, 2, 24, 35, 63}};
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "closed by the server");
        useProfile(pending);
        standin::GameSessionServer server(pending, privateKey());
        server.expectLogin(loginOf(pending)).send(server.loginAnswer(0x10000001, 50));
        server.send(u8(0x64) + pos(100, 100, 7) + scenarioMapBody());
        const size_t described = server.stepCount();
        server.pause();
        if (cancelled)
            server.expect("\x14").expectClosed();
        else
            server.close();
        loginTo(server, loginOf(pending));
        ASSERT_TRUE(driveTo(server, described));
        const CreaturePtr rat = g_map.getCreatureById(0x40000000);
        ASSERT_TRUE(rat);
        const Position ratPos = rat->getPosition();
        ASSERT_FALSE(g_game.isOnline());

        server.resume();
        if (cancelled) run("g_game.cancelLogin()");
        EXPECT_EQ(driveToEnd(server), "");
        ASSERT_TRUE(pollLogicUntil([] { return !g_game.getProtocolGame(); }));
        EXPECT_FALSE(g_map.getCreatureById(0x10000001));
        EXPECT_FALSE(g_map.getCreatureById(0x40000000));
        EXPECT_THAT(things(ratPos), ElementsAre(std::to_string(Ground)));
    }
}

// Two sessions in a row on a world with grounds on both sides of the player's square (100, 100, 7),
// the map's path searches on the asynchronous worker.
class TwoSessions : public ScenarioSession
{
protected:
    void SetUp() override
    {
        ScenarioSession::SetUp();
        g_asyncDispatcher.init();
    }
    void TearDown() override
    {
        g_asyncDispatcher.terminate();
        ScenarioSession::TearDown();
    }
    // Logs in and enters the world; what the server is told to expect next follows the returned step.
    size_t enter(standin::GameSessionServer& server)
    {
        const std::vector<std::string> world = {u8(0x64) + pos(100, 100, 7) + scenarioMapBody(),
                                                u8(0x6A) + pos(99, 100, 7) + item(),
                                                u8(0x6A) + pos(101, 100, 7) + item()};
        server.expectLogin(loginOf(profile)).send(server.loginAnswer(0x10000001, 50)).sendMany(world);
        server.expect(std::string("\xa0\x02\x00\x01", 4)); // the fight modes
        return server.stepCount();
    }

    const standin::Profile& profile = sessiontest::Classic;
    const std::string east = u8(0x64) + u8(1) + u8(1), west = u8(0x64) + u8(1) + u8(5);
};

// An auto-walk the server cancelled waits to be tried again; if the session ends meanwhile, the try
// must not walk the next session's player along the old path.
TEST_F(TwoSessions, AnEndedSessionsAutoWalkStaysWithIt)
{
    standin::GameSessionServer first(profile, privateKey());
    const size_t online = enter(first);
    first.pause().expect(east).send(u8(0xB5) + u8(1)).expect("\x69").close();
    loginTo(first, loginOf(profile));
    ASSERT_TRUE(driveTo(first, online));
    run("g_game.getLocalPlayer():autoWalk({x = 101, y = 100, z = 7})");
    first.resume();
    EXPECT_EQ(driveToEnd(first), "");
    ASSERT_TRUE(pollLogicUntil([] { return !g_game.getProtocolGame(); }));

    standin::GameSessionServer second(profile, privateKey());
    const size_t onlineAgain = enter(second);
    second.pause().expect(west).close();
    loginTo(second, loginOf(profile));
    ASSERT_TRUE(driveTo(second, onlineAgain));
    advance(250); // the first session's retry would fall due
    run("g_game.getLocalPlayer():autoWalk({x = 99, y = 100, z = 7})");
    second.resume();
    EXPECT_EQ(driveToEnd(second), "");
}

// A script may keep the player of a session that ended; its auto-walk must not walk the next
// session's player along a path planned from the old one's square.
TEST_F(TwoSessions, APlayerKeptFromAnEndedSessionWalksNothingInTheNext)
{
    standin::GameSessionServer first(profile, privateKey());
    const size_t online = enter(first);
    first.pause().close();
    loginTo(first, loginOf(profile));
    ASSERT_TRUE(driveTo(first, online));
    run("OLD = g_game.getLocalPlayer()");
    first.resume();
    EXPECT_EQ(driveToEnd(first), "");
    ASSERT_TRUE(pollLogicUntil([] { return !g_game.getProtocolGame(); }));

    standin::GameSessionServer second(profile, privateKey());
    const size_t onlineAgain = enter(second);
    second.pause().expect(west).close();
    loginTo(second, loginOf(profile));
    ASSERT_TRUE(driveTo(second, onlineAgain));
    // The searches answer in the order they were asked: the old player's would go out first.
    run("OLD:autoWalk({x = 101, y = 100, z = 7}) g_game.getLocalPlayer():autoWalk({x = 99, y = 100, z = 7})");
    second.resume();
    EXPECT_EQ(driveToEnd(second), "");
    run("OLD = nil");
}

} // namespace
