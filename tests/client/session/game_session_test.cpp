// A session's life against the game-server stand-in: the login-phase notices, the refusals of
// loginWorld, a login the client cannot build, the three ends, the connection check and the numbered
// pings on the frame clock, frames that end the session, a second login on an unasked challenge and
// what a record file keeps of a login.
#include <client/world/LocalPlayer.h>
#include <filesystem>
#include <framework/net/ProxyManager.h>
#include <gmock/gmock.h>
#include <sstream>
#include <support/Files.h>
#include <support/GameSessionTest.h>
#include <support/LogLines.h>
#include <support/RelayStandIn.h>

using namespace std::string_literals;
using standin::Pattern;
using standin::str;
using standin::u16;
using standin::u32;
using standin::u8;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

class GameSession : public GameSessionTest
{
protected:
    // The trace until it holds `count` entries (or the time is up).
    std::vector<std::string> traceOf(size_t count)
    {
        pollLogicUntil([&] { return std::stoul(eval("return #gameCallbacks")) >= count; });
        return takeGameCallbacks();
    }
    // A script's call that logs in to 127.0.0.1:port as `login` names.
    static std::string loginWorldCall(const standin::LoginExpectation& login, int port)
    {
        return "g_game.loginWorld('" + login.account + "', '" + login.password + "', '" + login.worldName +
               "', '127.0.0.1', " + std::to_string(port) + ", '" + login.characterName + "', '" +
               login.authenticatorToken + "', '" + login.sessionKey + "', '')";
    }
    // The script cancels the login `server` waits in (at step `loggingIn`) from outside any handler: the
    // cancel reaches it, not held back as a bot call.
    void expectScriptCancelReaches(standin::GameSessionServer& server, size_t loggingIn)
    {
        ASSERT_TRUE(driveTo(server, loggingIn));
        LogLines log;
        run("g_game.cancelLogin()");
        EXPECT_EQ(driveToEnd(server), "");
        EXPECT_FALSE(log.contains("caught a lua call to a bot protected game function"));
    }
};

TEST_F(GameSession, LoginPhaseNoticesReachScripts)
{
    useProfile(sessiontest::Classic);
    standin::GameSessionServer server(sessiontest::Classic, privateKey());
    server.expectLogin(loginOf(sessiontest::Classic))
        .sendMany({u8(0x14) + str("Wrong password."), u8(0x15) + str("Mind the queue."),
                   u8(0x16) + str("Too many players.") + u8(5), "\x18\x00"s, "\x18\x01"s, u8(0x11) + str("sig-1098")})
        .close();
    loginTo(server, loginOf(sessiontest::Classic));
    EXPECT_EQ(driveToEnd(server), "");
    EXPECT_THAT(traceOf(7),
                ElementsAre("onLoginError(Wrong password.)", "onLoginAdvice(Mind the queue.)",
                            "onLoginWait(Too many players., 5)", "onLoginToken(true)", "onLoginToken(false)",
                            "onUpdateNeeded(sig-1098)", "onConnectionError(End of file, 2)"));
    EXPECT_FALSE(g_game.isLogging());
}

TEST_F(GameSession, LoginIsRefusedWithoutVersionOrDuringASession)
{
    const std::string login = "g_game.loginWorld('a', 'b', 'World', '127.0.0.1', 1, 'Knight', '', '', '')";
    EXPECT_THAT(errorOf(login), HasSubstr("Must set a valid game protocol version before logging."));
    EXPECT_THAT(errorOf("g_game.playRecord('none')"), HasSubstr("Must set a valid game protocol version"));
    EXPECT_FALSE(g_game.isLogging());
    EXPECT_EQ(g_game.getCharacterName(), "");

    useProfile(sessiontest::Legacy);
    LoopbackListener listener;
    run("g_game.loginWorld('a', 'b', 'World', '127.0.0.1', " + std::to_string(listener.port()) +
        ", 'Knight', '', '', '')");
    EXPECT_TRUE(g_game.isLogging());
    EXPECT_THAT(errorOf(login), HasSubstr("Unable to login into a world while already online or logging."));
    EXPECT_THAT(errorOf("g_game.playRecord('none')"), HasSubstr("Unable to login into a world while already"));
    EXPECT_EQ(g_game.getWorldName(), "World");
}

TEST_F(GameSession, LoginThatCannotBeBuiltIsToldAndSendsNothing)
{
    struct Case
    {
        const char* name;
        standin::Profile profile;
        bool hasKey;
        std::string password;
        bool cancelInHandler; // the script's "onLoginError" cancels the login
        const char* error;
    };
    const std::string longPassword(100, 'p'); // with the rest more than the 128 bytes of the key
    const Case cases[] = {
        {"block too long", sessiontest::Classic, true, longPassword, false, "login block exceeds RSA key size"},
        {"block too long, cancelled", sessiontest::Classic, true, longPassword, true,
         "login block exceeds RSA key size"},
        {"no key", sessiontest::Classic, false, "pw", false, "no RSA key is set for the login"},
        {"block too long on the challenge", sessiontest::Challenge, true, longPassword, true,
         "login block exceeds RSA key size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useProfile(c.profile);
        if (!c.hasKey) g_crypt.rsaSetPublicKey("", "");
        if (c.cancelInHandler)
            run(R"(function g_game.onLoginError(error)
                     gameCallbacks[#gameCallbacks + 1] = 'handled ' .. error
                     g_game.cancelLogin()
                   end)");
        standin::GameSessionServer server(c.profile, privateKey());
        if (c.profile.has(3)) server.sendChallenge(1, 2);
        // A cancel sends the logout over the connection that is still up; no login comes before it.
        if (c.cancelInHandler) server.expect("\x14");
        server.expectClosed();
        standin::LoginExpectation login = loginOf(c.profile);
        login.password = c.password;

        LogLines log;
        loginTo(server, login);
        EXPECT_EQ(driveToEnd(server), "");
        const std::string told = c.cancelInHandler ? "handled "s + c.error : "onLoginError("s + c.error + ")";
        const std::vector<std::string> trace =
            c.cancelInHandler ? std::vector<std::string>{told, "onLogout()"} : std::vector<std::string>{told};
        EXPECT_THAT(takeGameCallbacks(), ElementsAreArray(trace));
        EXPECT_TRUE(log.contains("unable to log in: "s + c.error));
        EXPECT_EQ(g_game.isLogging(), !c.cancelInHandler);

        run("g_game.onLoginError = nil");
        g_game.cancelLogin();
        takeGameCallbacks();
        g_crypt.rsaSetPublicKey(sessiontest::rsaKey().n, "65537");
    }
}

// The protocol's connect handler runs before anything is sent; one that cancels the login leaves
// nothing to build: without a server key, a login still built was refused after the logout.
TEST_F(GameSession, LoginCancelledByTheConnectHandlerIsNotBuilt)
{
    useProfile(sessiontest::Classic);
    g_crypt.rsaSetPublicKey("", "");
    standin::GameSessionServer server(sessiontest::Classic, privateKey());
    server.expectFrame().expectClosed(); // the logout alone
    loginTo(server, loginOf(sessiontest::Classic));
    run(R"(g_game.getProtocolGame().onConnect = function(protocol)
             gameCallbacks[#gameCallbacks + 1] = 'connected'
             g_game.cancelLogin()
           end)");
    EXPECT_EQ(driveToEnd(server), "");
    pollLogicUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_THAT(takeGameCallbacks(), ElementsAre("connected", "onLogout()"));
    EXPECT_FALSE(g_game.isLogging());
    g_crypt.rsaSetPublicKey(sessiontest::rsaKey().n, "65537");
}

// Over a relay the login is built inside loginWorld; a login that its refusal's handler starts again
// there keeps its own character and world names.
TEST_F(GameSession, LoginRetriedFromARefusalInsideLoginWorldKeepsItsNames)
{
    useProfile(sessiontest::Classic);
    g_crypt.rsaSetPublicKey("", "");
    run(R"(function g_game.onLoginError(error)
             gameCallbacks[#gameCallbacks + 1] = 'refused'
             g_game.onLoginError = nil
             g_game.cancelLogin()
             g_crypt.rsaSetPublicKey(retryKey, '65537')
             g_game.loginWorld('b', 'pw', 'Second', '0.0.0.0', 7172, 'Other', '', '', '')
           end)");
    run("retryKey = '" + sessiontest::rsaKey().n + "'");
    run("g_game.loginWorld('a', 'pw', 'First', '0.0.0.0', 7172, 'Knight', '', '', '')");
    EXPECT_THAT(takeGameCallbacks(), ElementsAre("refused", "onLogout()"));
    EXPECT_TRUE(g_game.isLogging());
    EXPECT_EQ(g_game.getCharacterName(), "Other");
    EXPECT_EQ(g_game.getWorldName(), "Second");
    EXPECT_EQ(g_game.getLocalPlayer()->getName(), "Other");
    g_game.cancelLogin();
    takeGameCallbacks();
}

TEST_F(GameSession, EndsOfASession)
{
    struct Case
    {
        const char* name;
        bool online;
        const char* end; // the script's call
        std::vector<std::string> trace;
        bool logoutSent;
    };
    const Case cases[] = {
        {"forceLogout", true, "g_game.forceLogout()", {"onLogout()", "onGameEnd()"}, true},
        {"cancelLogin online", true, "g_game.cancelLogin()", {"onLogout()", "onGameEnd()"}, true},
        {"cancelLogin logging in", false, "g_game.cancelLogin()", {"onLogout()"}, true},
        {"forceLogout logging in", false, "g_game.forceLogout()", {}, false},
        {"safeLogout logging in", false, "g_game.safeLogout()", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useProfile(sessiontest::Legacy);
        standin::GameSessionServer server(sessiontest::Legacy, privateKey());
        server.expectLogin(loginOf(sessiontest::Legacy)).send(server.loginAnswer(7, 50));
        if (c.online) server.send("\x0f").expect("\xa0\x02\x00\x01"s);
        const size_t ready = server.stepCount();
        if (c.logoutSent)
            server.expect("\x14").expectClosed();
        else
            server.pause();
        loginTo(server, loginOf(sessiontest::Legacy));
        ASSERT_TRUE(driveTo(server, ready));
        ASSERT_TRUE(pollLogicUntil([&] { return g_game.getRecivedPacketsCount() == (c.online ? 2 : 1); }));
        // Frames of 2 size bytes: the login answer of 8 bytes, the enter-game message of 1.
        EXPECT_EQ(g_game.getRecivedPacketsSize(), c.online ? 13 : 10);
        takeGameCallbacks();

        run(c.end);
        EXPECT_THAT(takeGameCallbacks(), ElementsAreArray(c.trace));
        if (c.logoutSent) {
            EXPECT_EQ(driveToEnd(server), "");
            EXPECT_FALSE(g_game.isOnline());
            EXPECT_FALSE(g_game.isLogging());
            EXPECT_EQ(g_game.getRecivedPacketsCount(), 0);
        } else {
            EXPECT_TRUE(g_game.isLogging());
            server.resume();
            EXPECT_EQ(driveToEnd(server), "");
            EXPECT_THAT(traceOf(1), ElementsAre("onConnectionError(End of file, 2)"));
        }
    }
}

TEST_F(GameSession, GameActionsNeedALivingPlayerOverAConnectedProtocol)
{
    useProfile(sessiontest::Legacy);
    standin::GameSessionServer server(sessiontest::Legacy, privateKey());
    server.expectLogin(loginOf(sessiontest::Legacy)).send(server.loginAnswer(0x10000007, 50)).send("\x0f");
    server.expect("\xa0\x02\x00\x01"s).pause();
    loginTo(server, loginOf(sessiontest::Legacy));
    ASSERT_TRUE(pollLogicUntil([] { return g_game.isOnline(); }));
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    EXPECT_EQ(player->getId(), 0x10000007u);
    EXPECT_EQ(player->getName(), "Sir Velorix");
    EXPECT_EQ(g_game.getServerBeat(), 50);
    EXPECT_TRUE(g_game.canReportBugs());

    EXPECT_TRUE(g_game.canPerformGameAction());
    player->setHealthPercent(0);
    EXPECT_FALSE(g_game.canPerformGameAction());
    player->setHealthPercent(1);
    EXPECT_TRUE(g_game.canPerformGameAction());
    g_game.getProtocolGame()->disconnect();
    EXPECT_FALSE(g_game.canPerformGameAction());
    server.resume();
    EXPECT_EQ(driveToEnd(server), "");
}

// With feature 36 the login answer brings the three coefficients of the speed formula, by which every
// creature's steps are timed from then on.
TEST_F(GameSession, LoginAnswerSetsTheSpeedFormula)
{
    struct ResetFormula
    {
        ~ResetFormula() { Creature::setSpeedCoefficients(-1, -1, -1); }
    } resetFormula;
    const standin::Profile profile{"classic860speedlaw", 860, {1, 2, 24, 36, 63}};
    useProfile(profile);
    // A double: a U8 count of decimals and the digits as a U32 biased by 0x7FFFFFFF.
    const auto real = [](int64_t digits, int decimals) {
        return u8(static_cast<uint32_t>(decimals)) + u32(static_cast<uint32_t>(digits + 0x7FFFFFFF));
    };
    standin::GameSessionServer server(profile, privateKey());
    server.expectLogin(loginOf(profile))
        .send(u8(0x0A) + u32(7) + u16(50) + real(100, 2) + real(0, 0) + real(0, 0) + u8(1))
        .pause();
    loginTo(server, loginOf(profile));
    ASSERT_THAT(traceOf(1), ElementsAre("onLogin()"));

    // No square under the step: 1000 ms of ground, over k = floor(1.00 * ln(220) + 0 + 0.5) = 5.
    EXPECT_EQ(eval("local player = g_game.getLocalPlayer() player:setSpeed(220) "
                   "return player:getStepDuration(false, 2)"),
              "200");
    server.resume();
    run("g_game.cancelLogin()");
    EXPECT_EQ(driveToEnd(server), "");
}

TEST_F(GameSession, ConnectionCheckTellsEachChangeOnce)
{
    useProfile(sessiontest::Legacy);
    standin::GameSessionServer server(sessiontest::Legacy, privateKey());
    server.expectLogin(loginOf(sessiontest::Legacy)).send(server.loginAnswer(7, 50)).send("\x0f");
    server.expect("\xa0\x02\x00\x01"s).pause().send("\x1e").expect("\x1e").pause().close();
    loginTo(server, loginOf(sessiontest::Legacy));
    EXPECT_THAT(traceOf(3), ElementsAre("onLogin()", "onEnterGame()", "onGameStart()"));

    // Checks every second; silent for more than 4,999,999 microseconds is failing.
    for (int i = 0; i < 4; ++i)
        advance(1000);
    EXPECT_TRUE(g_game.isConnectionOk());
    advance(1000);
    EXPECT_FALSE(g_game.isConnectionOk());
    advance(1000);
    EXPECT_THAT(takeGameCallbacks(), ElementsAre("onConnectionFailing(true)"));

    server.resume(); // a ping of the server: data again
    EXPECT_THAT(traceOf(1), ElementsAre("onPing()"));
    advance(1000);
    EXPECT_THAT(takeGameCallbacks(), ElementsAre("onConnectionFailing(false)"));

    for (int i = 0; i < 5; ++i)
        advance(1000);
    server.resume(); // the server goes while the connection fails
    EXPECT_EQ(driveToEnd(server), "");
    EXPECT_THAT(traceOf(4), ElementsAre("onConnectionFailing(true)", "onConnectionError(End of file, 2)", "onGameEnd()",
                                        "onConnectionFailing(false)"));
    EXPECT_FALSE(g_game.isConnectionOk());
}

// A script told of the game's start may end the session at once: the connection check then never
// starts, and nothing more is told once the game has ended.
TEST_F(GameSession, ASessionEndedByTheGameStartNoticeLeavesNoConnectionCheck)
{
    useProfile(sessiontest::Legacy);
    standin::GameSessionServer server(sessiontest::Legacy, privateKey());
    server.expectLogin(loginOf(sessiontest::Legacy)).send(server.loginAnswer(7, 50)).send("\x0f");
    server.expect("\xa0\x02\x00\x01"s).expect("\x14").expectClosed();
    run("function g_game.onGameStart() table.insert(gameCallbacks, 'onGameStart()') g_game.forceLogout() end");
    loginTo(server, loginOf(sessiontest::Legacy));
    EXPECT_EQ(driveToEnd(server), "");
    EXPECT_THAT(traceOf(5), ElementsAre("onLogin()", "onEnterGame()", "onGameStart()", "onLogout()", "onGameEnd()"));
    for (int i = 0; i < 3; ++i)
        advance(1000);
    EXPECT_THAT(takeGameCallbacks(), ElementsAre());
}

// A ping answer the client did not wait for (here one before its first ping) must leave no second ping
// cycle behind: the session's end stops its pings, and none goes out in the next session's login.
TEST_F(GameSession, PingsOfAnEndedSessionStayWithIt)
{
    const standin::Profile& profile = sessiontest::Classic;
    useProfile(profile);
    standin::GameSessionServer first(profile, privateKey());
    first.expectLogin(loginOf(profile)).send(first.loginAnswer(7, 50)).send("\x0f");
    first.expect("\xa0\x02\x00\x01"s).send("\x1e").close();
    loginTo(first, loginOf(profile));
    EXPECT_EQ(driveToEnd(first), "");
    ASSERT_TRUE(pollLogicUntil([] { return !g_game.getProtocolGame(); }));

    standin::GameSessionServer second(profile, privateKey());
    second.expectLogin(loginOf(profile));
    const size_t loggingIn = second.stepCount();
    // Nothing from the client until the server answers the login.
    second.pause().send(second.loginAnswer(7, 50)).send("\x0f").expect("\xa0\x02\x00\x01"s).close();
    loginTo(second, loginOf(profile));
    ASSERT_TRUE(driveTo(second, loggingIn));
    advance(1000); // when the first session's ping would have gone out
    second.resume();
    EXPECT_EQ(driveToEnd(second), "");
}

// An answer to no ping (a server's stray one) measures nothing and is not counted: counted, it left
// more answers than pings, so no ping ever went out again in that session.
TEST_F(GameSession, PingAnswerToNoPingLeavesThePingsGoing)
{
    const standin::Profile& profile = sessiontest::Classic;
    useProfile(profile);
    standin::GameSessionServer server(profile, privateKey());
    server.expectLogin(loginOf(profile)).send(server.loginAnswer(7, 50)).send("\x0f");
    server.expect("\xa0\x02\x00\x01"s).send("\x1e").expect("\x1d").send("\x1e").expect("\x1d").close();
    loginTo(server, loginOf(profile));
    EXPECT_THAT(traceOf(4), ElementsAre("onLogin()", "onEnterGame()", "onGameStart()", "onPingBack(-1)"));
    advance(1000); // the next ping
    EXPECT_THAT(traceOf(1), ElementsAre("onPingBack(0)"));
    advance(1000);
    EXPECT_EQ(driveToEnd(server), "");
}

// A script that logs in again when told of a ping answer (a reconnect on lag) gets a login of its own:
// the answer's next ping must not go out over the new login's connection while it is still logging in.
TEST_F(GameSession, PingAnswerWhoseHandlerLogsInAgainLeavesNoPingToTheNewLogin)
{
    const standin::Profile& profile = sessiontest::Classic;
    useProfile(profile);
    const standin::LoginExpectation login = loginOf(profile);
    standin::GameSessionServer second(profile, privateKey());
    second.expectLogin(login);
    const size_t loggingIn = second.stepCount();
    second.pause().send(second.loginAnswer(7, 50)).send("\x0f").expect("\xa0\x02\x00\x01"s).close();
    second.start();
    run("function g_game.onPingBack() g_game.onPingBack = nil g_game.forceLogout() " +
        loginWorldCall(login, second.port()) + " end");

    standin::GameSessionServer first(profile, privateKey());
    first.expectLogin(login).send(first.loginAnswer(7, 50)).send("\x0f").expect("\xa0\x02\x00\x01"s);
    const size_t started = first.stepCount();
    first.expect("\x1d").send("\x1e").expect("\x14").expectClosed();
    loginTo(first, login);
    ASSERT_TRUE(driveTo(first, started));
    advance(1000); // the first ping goes out; its answer ends the session and logs in again
    EXPECT_EQ(driveToEnd(first), "");

    ASSERT_TRUE(driveTo(second, loggingIn));
    advance(1000); // when the answer's next ping would go out
    second.resume();
    EXPECT_EQ(driveToEnd(second), "");
}

// The answer to a server ping is the old session's: a handler that logged in again leaves the new
// login no answer and, under the bot-protection rule, no rule armed before its game starts (which held
// back the script's cancel of the new login).
TEST_F(GameSession, ServerPingWhoseHandlerLogsInAgainLeavesTheNewLoginAlone)
{
    const standin::Profile& profile = sessiontest::Classic;
    useProfile(profile);
    g_game.enableFeature(Kav::GameBotProtection);
    const standin::LoginExpectation login = loginOf(profile);
    standin::GameSessionServer second(profile, privateKey());
    second.expectLogin(login);
    const size_t loggingIn = second.stepCount();
    second.expect("\x14").expectClosed();
    second.start();
    run("function g_game.onPing() g_game.onPing = nil g_game.cancelLogin() " + loginWorldCall(login, second.port()) +
        " end");

    standin::GameSessionServer first(profile, privateKey());
    first.expectLogin(login).send("\x1d").expect("\x14").expectClosed();
    loginTo(first, login);
    EXPECT_EQ(driveToEnd(first), "");
    expectScriptCancelReaches(second, loggingIn);
}

// A handler that logs in again from inside an action the session takes on its own behalf (the game's
// start, a step) ends that session there: the new login must not inherit the rule armed at the
// action's end, which dropped the script's cancel of that login as a bot call.
TEST_F(GameSession, OwnBehalfActionWhoseHandlerLogsInAgainLeavesTheNewLoginUnarmed)
{
    struct Case
    {
        const char* handler;
        const char* action; // run once the game has started
    };
    const Case cases[] = {{"onGameStart", ""}, {"onWalk", "g_game.walk(0, false)"}};
    const standin::Profile& profile = sessiontest::Classic;
    useProfile(profile);
    g_game.enableFeature(Kav::GameBotProtection);
    const standin::LoginExpectation login = loginOf(profile);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        standin::GameSessionServer second(profile, privateKey());
        second.expectLogin(login);
        const size_t loggingIn = second.stepCount();
        second.expect("\x14").expectClosed();
        second.start();
        run("function g_game."s + c.handler + "() g_game." + c.handler + " = nil g_game.forceLogout() " +
            loginWorldCall(login, second.port()) + " end");

        standin::GameSessionServer first(profile, privateKey());
        first.expectLogin(login).send(first.loginAnswer(7, 50)).send("\x0f").expect("\xa0\x02\x00\x01"s);
        const size_t started = first.stepCount();
        first.expect("\x14").expectClosed();
        loginTo(first, login);
        ASSERT_TRUE(driveTo(first, started));
        run(c.action);
        EXPECT_EQ(driveToEnd(first), "");
        expectScriptCancelReaches(second, loggingIn);
    }
}

// The enter-game answer to a pending game is the old session's: a handler that logged in again over a
// relay, whose login went out inside the call, gets no enter-game message after its login.
TEST_F(GameSession, PendingGameWhoseHandlerLogsInAgainLeavesTheNewLoginAlone)
{
    const standin::Profile profile{"classic860pending", 860, {1, 2, 24, 35, 63}};
    useProfile(profile);
    const standin::LoginExpectation login = loginOf(profile);
    run(R"(function g_game.onPendingGame()
             g_game.onPendingGame = nil
             g_game.cancelLogin()
             g_game.loginWorld('a', 'pw', 'World', '0.0.0.0', 7172, 'Other', '', '', '')
           end)");
    standin::GameSessionServer first(profile, privateKey());
    first.expectLogin(login);
    const size_t loggedIn = first.stepCount();
    first.pause().send("\x0a").expect("\x14").expectClosed();
    loginTo(first, login); // directly: no relay yet
    ASSERT_TRUE(driveTo(first, loggedIn));
    standin::RelayStandIn relay;
    g_proxy.init();
    g_proxy.addProxy("127.0.0.1", relay.port(), 0);
    struct NoRelayAfter
    {
        ~NoRelayAfter() { g_proxy.terminate(); } // other tests reach 127.0.0.1 directly
    } noRelayAfter;
    ASSERT_TRUE(standin::waitUntil([&] { return relay.pings().size() >= 1; }));
    first.resume();
    EXPECT_EQ(driveToEnd(first), "");
    // The relayed login, then nothing: the session's frames as the relay got them.
    const auto dataFrames = [&] {
        size_t count = 0;
        for (const standin::RelayFrame& frame : relay.frames())
            count += frame.sessionId != 0 && frame.packetNumber != 0 && !frame.payload.empty();
        return count;
    };
    ASSERT_TRUE(standin::waitUntil([&] { return dataFrames() >= 1; }));
    pollLogicUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(dataFrames(), 1u);
    g_game.cancelLogin();
}

TEST_F(GameSession, NumberedPingsAreAnsweredOnceAndForgottenAfterAMinute)
{
    const standin::Profile profile{"legacy760numbered", 760, {25}};
    useProfile(profile);
    standin::GameSessionServer server(profile, privateKey());
    const Pattern ping = Pattern("\x40") + Pattern::any(4) + Pattern(u16(0xFFFF)) + Pattern::any(2);
    server.expectLogin(loginOf(profile)).send(server.loginAnswer(7, 50)).send("\x0f");
    server.expect("\xa0\x02\x00\x01"s).expect(ping).expect(ping); // payloads 2 and 3
    server.echo(5, 3).echo(5, 3).pause();
    server.expect(Pattern("\x40") + Pattern::any(8)).echo(5, 2).echo(5, 4).close(); // payload 4
    const size_t started = 4, answered = 8;
    loginTo(server, loginOf(profile));
    ASSERT_TRUE(driveTo(server, started));
    advance(250);
    advance(250);
    ASSERT_TRUE(driveTo(server, answered));
    EXPECT_THAT(traceOf(4), ElementsAre("onLogin()", "onEnterGame()", "onGameStart()", "onPingBack(0)"));

    advance(61000); // the first ping's entry is older than a minute when the next goes out
    server.resume();
    EXPECT_EQ(driveToEnd(server), "");
    EXPECT_THAT(traceOf(5),
                ElementsAre("onConnectionFailing(true)", "onPingBack(0)", "onConnectionError(End of file, 2)",
                            "onGameEnd()", "onConnectionFailing(false)"));
    const auto id = [&](size_t index) { return standin::getLE(server.payloads()[index], 1, 4); };
    EXPECT_GE(id(2), 2u);
    EXPECT_EQ(id(3), id(2) + 1);
    EXPECT_EQ(id(4), id(3) + 1);
}

TEST_F(GameSession, UntrustworthyFramesEndTheSession)
{
    struct Case
    {
        standin::Profile profile;
        standin::Fault fault;
        const char* logged; // "" for nothing
        const char* error;
    };
    const Case cases[] = {
        {sessiontest::Classic, standin::Fault::Checksum, "got a network message with invalid checksum",
         "onConnectionError(invalid network message, 10)"},
        {sessiontest::Classic, standin::Fault::XteaLength, "invalid encrypted network message",
         "onConnectionError(invalid network message, 10)"},
        {sessiontest::Classic, standin::Fault::CutMidFrame, "", "onConnectionError(End of file, 2)"},
        {sessiontest::Challenge, standin::Fault::FirstSize, "invalid message size",
         "onConnectionError(invalid network message, 10)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        useProfile(c.profile);
        standin::GameSessionServer server(c.profile, privateKey());
        if (c.fault == standin::Fault::FirstSize)
            server.sendFaulty(u8(0x1F) + u32(1) + u8(2), c.fault);
        else
            server.expectLogin(loginOf(c.profile)).sendFaulty("\x18\x01"s, c.fault);
        if (c.fault != standin::Fault::CutMidFrame) server.expectClosed();
        LogLines log;
        loginTo(server, loginOf(c.profile));
        EXPECT_EQ(driveToEnd(server), "");
        EXPECT_THAT(traceOf(1), ElementsAre(c.error));
        if (*c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
        EXPECT_FALSE(g_game.getProtocolGame());
    }
}

TEST_F(GameSession, UnaskedChallengeBringsASecondLoginUnderANewKey)
{
    useProfile(sessiontest::Classic);
    standin::GameSessionServer server(sessiontest::Classic, privateKey());
    server.expectLogin(loginOf(sessiontest::Classic)).sendChallenge(0x01020304, 9).expectFrame().pause().close();
    loginTo(server, loginOf(sessiontest::Classic));
    ASSERT_TRUE(driveTo(server, 3));
    const std::vector<uint32> key = g_game.getProtocolGame()->getXteaKey();
    server.resume();
    EXPECT_EQ(driveToEnd(server), "");
    ASSERT_EQ(server.rawFrames().size(), 1u);

    const standin::XteaKey newKey{key[0], key[1], key[2], key[3]};
    EXPECT_NE(newKey, server.clientKey());
    standin::FrameState state{.checksum = true, .xtea = newKey};
    std::string error;
    const std::string login = standin::decodeClientFrame(server.rawFrames()[0], state, error);
    ASSERT_EQ(error, "");
    const std::string header = u8(0x0A) + u16(21) + u16(860);
    ASSERT_EQ(login.size(), header.size() + 128);
    EXPECT_EQ(login.substr(0, header.size()), header);
    std::string block = u8(0) + u32(newKey[0]) + u32(newKey[1]) + u32(newKey[2]) + u32(newKey[3]) + u8(0) +
                        str("knight.account") + str("Sir Velorix") + str("correct horse") + str("Kavex") + u16(320);
    block.resize(128, '\0'); // no challenge fields without feature 3
    EXPECT_EQ(standin::hex(standin::rsaDecrypt(login.substr(header.size()), privateKey())), standin::hex(block));
}

TEST_F(GameSession, RecordFileKeepsNoLogin)
{
    const ScratchCurrentDir dir("session");
    const standin::Profile& profile = sessiontest::Newest; // the world-name line goes first
    useProfile(profile);
    standin::GameSessionServer server(profile, privateKey());
    server.expectLogin(loginOf(profile)).send(server.loginAnswer(7, 50)).send("\x0a").expect("\x0f").close();
    loginTo(server, loginOf(profile), "session.rec");
    EXPECT_EQ(driveToEnd(server), "");
    ASSERT_TRUE(pollLogicUntil([] { return !g_game.getProtocolGame(); }));

    std::vector<std::string> sent;
    std::istringstream lines(readFile("records/session.rec"));
    for (std::string direction, millis, bytes; lines >> direction >> millis >> bytes;)
        if (direction == ">") sent.push_back(bytes);
    EXPECT_THAT(sent, ElementsAre("0f"));
}

TEST_F(GameSession, RecordedSessionPlaysBackThroughTheDispatcher)
{
    const ScratchCurrentDir dir("session");
    useProfile(sessiontest::Legacy);
    standin::GameSessionServer server(sessiontest::Legacy, privateKey());
    server.expectLogin(loginOf(sessiontest::Legacy)).send(server.loginAnswer(7, 50)).send("\x0f");
    server.expect("\xa0\x02\x00\x01"s).send("\x1e").expect("\x1e").close();
    loginTo(server, loginOf(sessiontest::Legacy), "played.rec");
    EXPECT_EQ(driveToEnd(server), "");
    const std::vector<std::string> session = traceOf(6);
    EXPECT_THAT(session, ElementsAre("onLogin()", "onEnterGame()", "onGameStart()", "onPing()",
                                     "onConnectionError(End of file, 2)", "onGameEnd()"));

    run("g_game.playRecord('played.rec')");
    EXPECT_EQ(g_game.getCharacterName(), "Player");
    EXPECT_EQ(g_game.getWorldName(), "Record");
    EXPECT_TRUE(g_game.isConnectionOk()); // a replay has no connection to go silent
    advance(50);
    EXPECT_THAT(traceOf(6), ElementsAreArray(session));
}

// A replay sends nothing, so it needs no server key: the login it cannot encrypt is no refusal.
TEST_F(GameSession, ReplayNeedsNoServerKey)
{
    const ScratchCurrentDir dir("session");
    useProfile(sessiontest::Classic);
    g_crypt.rsaSetPublicKey("", "");
    std::filesystem::create_directory("records");
    const std::string answer = u8(0x0A) + u32(7) + u16(50) + u8(1);
    writeFile("records/keyless.rec", "< 0 " + standin::hex(answer) + "\n< 0 0f\n");
    run("g_game.playRecord('keyless.rec')");
    advance(50);
    EXPECT_THAT(traceOf(5), ElementsAre("onLogin()", "onEnterGame()", "onGameStart()",
                                        "onConnectionError(End of file, 2)", "onGameEnd()"));
    g_crypt.rsaSetPublicKey(sessiontest::rsaKey().n, "65537");
}

// A record name is a file inside "records": one that climbs out of it, or holds a NUL byte (the file
// system would take it cut short there, as the name of another record), is neither written (the login's
// recorder would replace the file) nor replayed.
TEST_F(GameSession, RecordNamesThatNameNoFileInsideTheRecordsFolderAreRefused)
{
    const std::string loginMessage = "< 0 1701000000320001\n";
    const struct
    {
        const char* kept;       // a file the login's name must not reach
        const char* keptText;
        const char* loginName;  // as Lua text
        const char* replayed;   // a record the replay's name must not reach
        const char* replayName; // as Lua text
    } cases[] = {
        {"./kept.txt", "not a record", "../kept.txt", "./outside.rec", "../outside.rec"},
        {"records/kept", "< 0 1701000000320001\n", "kept\\0.rec", "records/kept", "kept\\0.rec"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loginName);
        const ScratchCurrentDir dir("session");
        useProfile(sessiontest::Legacy);
        std::filesystem::create_directory("records");
        writeFile(c.kept, c.keptText);
        run(std::string("g_game.loginWorld('a', 'b', 'W', '127.0.0.1', 1, 'K', '', '', '") + c.loginName + "')");
        run("g_game.cancelLogin()");
        EXPECT_EQ(readFile(c.kept), c.keptText);
        takeGameCallbacks();

        writeFile(c.replayed, loginMessage);
        run(std::string("g_game.playRecord('") + c.replayName + "')");
        advance(100);
        pollLogicUntil([] { return !g_game.getProtocolGame(); });
        EXPECT_THAT(takeGameCallbacks(), ::testing::Not(::testing::Contains("onLogin()")));
    }
}

// A script that starts a new login from the callbacks of a session's end keeps it: the end drops the
// protocol it ended, not the one the script made meanwhile.
TEST_F(GameSession, LoginStartedWhileASessionEndsIsKept)
{
    LoopbackListener listener; // takes the new login's connection and holds it
    const std::string port = std::to_string(listener.port());
    struct Case
    {
        const char* name;
        const char* callback;
        std::string firstPort;
        const char* end; // what ends the first login, after it started
    };
    const Case cases[] = {
        {"a connection that fails", "onConnectionError", "1", ""},
        {"a cancelled login", "onLogout", port, "g_game.cancelLogin()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useProfile(sessiontest::Legacy);
        run(std::string("retried = false\nfunction g_game.") + c.callback + R"(()
               if retried then return end
               retried = true
               g_game.cancelLogin()
               g_game.loginWorld('a', 'b', 'W', '127.0.0.1', )" +
            port + R"(, 'K', '', '', '')
             end)");
        run("g_game.loginWorld('a', 'b', 'W', '127.0.0.1', " + c.firstPort + ", 'K', '', '', '')");
        run(c.end);
        ASSERT_TRUE(pollLogicUntil([this] { return eval("return tostring(retried)") == "true"; }));
        EXPECT_TRUE(g_game.isLogging());
        run(std::string("g_game.") + c.callback + " = nil");
        run("g_game.cancelLogin()");
        takeGameCallbacks();
    }
}

// The same from the game's end notice: the new login keeps the player and the names it was given.
TEST_F(GameSession, LoginStartedWhenTheGameEndsKeepsItsPlayer)
{
    useProfile(sessiontest::Legacy);
    LoopbackListener listener; // takes the new login's connection and holds it
    standin::GameSessionServer server(sessiontest::Legacy, privateKey());
    server.expectLogin(loginOf(sessiontest::Legacy)).send(server.loginAnswer(7, 50)).send("\x0f");
    server.expect("\xa0\x02\x00\x01"s).close();
    run(R"(function g_game.onGameEnd()
             g_game.onGameEnd = nil
             g_game.cancelLogin()
             g_game.loginWorld('a', 'b', 'W', '127.0.0.1', )" +
        std::to_string(listener.port()) + R"(, 'K', '', '', '')
           end)");
    loginTo(server, loginOf(sessiontest::Legacy));
    const ProtocolGamePtr first = g_game.getProtocolGame();
    EXPECT_EQ(driveToEnd(server), "");
    ASSERT_TRUE(pollLogicUntil([&] { return g_game.getProtocolGame() != first; }));
    EXPECT_TRUE(g_game.isLogging());
    EXPECT_EQ(g_game.getCharacterName(), "K");
    EXPECT_EQ(g_game.getWorldName(), "W");
    ASSERT_TRUE(g_game.getLocalPlayer());
    EXPECT_EQ(g_game.getLocalPlayer()->getName(), "K");
    run("g_game.cancelLogin()");
}

TEST_F(GameSession, HandlerThatEndsTheSessionStopsTheMessage)
{
    useProfile(sessiontest::Legacy);
    standin::GameSessionServer server(sessiontest::Legacy, privateKey());
    server.expectLogin(loginOf(sessiontest::Legacy))
        .sendMany({server.loginAnswer(7, 50), "\x0f"})
        .expect("\x14")
        .expectClosed();
    run(R"(function g_game.onLogin()
             gameCallbacks[#gameCallbacks + 1] = 'onLogin()'
             g_game.cancelLogin()
           end)");
    loginTo(server, loginOf(sessiontest::Legacy));
    EXPECT_EQ(driveToEnd(server), "");
    EXPECT_THAT(traceOf(2), ElementsAre("onLogin()", "onLogout()"));
    EXPECT_FALSE(g_game.isOnline());
    EXPECT_FALSE(g_game.isLogging());
}

TEST_F(GameSession, ScriptsWalkAndTalkOnline)
{
    useProfile(sessiontest::Classic);
    standin::GameSessionServer server(sessiontest::Classic, privateKey());
    server.expectLogin(loginOf(sessiontest::Classic)).send(server.loginAnswer(7, 50)).send("\x0f");
    server.expect("\xa0\x02\x00\x01"s).expect("\x65").expect("\x96\x01\x05\x00hello"s).close();
    loginTo(server, loginOf(sessiontest::Classic));
    EXPECT_THAT(traceOf(3), ElementsAre("onLogin()", "onEnterGame()", "onGameStart()"));
    run("g_game.walk(0) g_game.talk('hello')");
    EXPECT_THAT(takeGameCallbacks(), ElementsAre("onWalk(0, false)"));
    EXPECT_EQ(driveToEnd(server), "");
}

} // namespace
