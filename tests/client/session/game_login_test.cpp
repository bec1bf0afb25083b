// Whole sessions of g_game against the game-server stand-in, one per server generation: the login
// message checked byte by byte (its RSA blocks decrypted), the game start, the pings of the
// generation, and the logout that ends through the connection-error path. The script's trace shows
// every callback and, through an "onOpcode" hook that takes opcode 100 (a map description stand-in),
// every server opcode in the order the client met them. Then the login's identity: the build number
// from the application version, the account as a number, or the script's own text.
#include <gmock/gmock.h>
#include <support/GameSessionTest.h>

using namespace std::string_literals;
using standin::Pattern;
using ::testing::ElementsAreArray;

namespace {

const std::vector<std::string> kEnd = {"onLogout()", "onConnectionError(End of file, 2)", "onGameEnd()"};

struct SessionCase
{
    standin::Profile profile;
    std::vector<std::string> trace;
};

void PrintTo(const SessionCase& c, std::ostream* os)
{
    *os << c.profile.name;
}

class GameLogin : public GameSessionTest, public ::testing::WithParamInterface<SessionCase>
{
};

TEST_P(GameLogin, SessionRunsFromLoginToLogout)
{
    const standin::Profile& profile = GetParam().profile;
    useProfile(profile);
    standin::GameSessionServer server(profile, privateKey());
    server.expectLogin(loginOf(profile)).send(server.loginAnswer(0x10203040, 75));
    if (profile.has(35))
        server.send("\x0a").expect("\x0f").send("\x0f");
    else
        server.send("\x64");
    server.expect("\xa0\x02\x00\x01"s); // the combat modes, before any message of the game is read

    if (profile.has(24)) {
        server.send("\x1d").expect("\x1e");
    } else if (!profile.has(25)) { // the older servers swap the two opcodes
        server.send("\x1e").expect("\x1e").send("\x1d");
    }
    const size_t clientPing = server.stepCount();
    if (profile.has(24))
        server.expect("\x1d").pause().send("\x1e");
    else if (profile.has(25))
        // The ping is the client's third payload, or its fourth after the enter-game message.
        server.expect(Pattern("\x40") + Pattern::any(8)).pause().echo(5, profile.has(35) ? 3 : 2);
    const size_t logout = server.stepCount();
    server.expect("\x14").close();

    loginTo(server, loginOf(profile));
    run(R"(g_game.getProtocolGame().onOpcode = function(protocol, opcode, msg)
             gameCallbacks[#gameCallbacks + 1] = 'opcode ' .. opcode
             return opcode == 100
           end)");
    if (profile.has(24) || profile.has(25)) {
        ASSERT_TRUE(driveTo(server, clientPing));
        advance(profile.has(24) ? 1000 : 250); // the ping falls due
        ASSERT_TRUE(driveTo(server, clientPing + 1));
        advance(40); // the answer comes 40 ms later
        server.resume();
    }
    // Everything before the logout has reached the script.
    const size_t beforeLogout = GetParam().trace.size() - kEnd.size();
    ASSERT_TRUE(driveTo(server, logout));
    ASSERT_TRUE(pollLogicUntil([&] { return std::stoul(eval("return #gameCallbacks")) >= beforeLogout; }));
    run("g_game.safeLogout()");
    EXPECT_EQ(driveToEnd(server), "");
    ASSERT_TRUE(pollLogicUntil([] { return !g_game.getProtocolGame(); }));

    EXPECT_THAT(takeGameCallbacks(), ElementsAreArray(GetParam().trace));
    EXPECT_FALSE(g_game.isOnline());
    EXPECT_EQ(g_game.getCharacterName(), "");
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Generations, GameLogin,
    ::testing::Values(
        SessionCase{sessiontest::Legacy,
                    std::vector<std::string>{"opcode 10", "onLogin()", "onGameStart()", "opcode 100", "opcode 30",
                                             "onPing()", "opcode 29", "onPingBack(-1)"} +
                        kEnd},
        SessionCase{sessiontest::Classic,
                    std::vector<std::string>{"opcode 10", "onLogin()", "onGameStart()", "opcode 100", "opcode 29",
                                             "onPing()", "opcode 30", "onPingBack(40)"} +
                        kEnd},
        SessionCase{sessiontest::Challenge,
                    std::vector<std::string>{"opcode 31", "opcode 23", "onLogin()", "opcode 10", "onPendingGame()",
                                             "opcode 15", "onEnterGame()", "onGameStart()", "opcode 29", "onPing()",
                                             "opcode 30", "onPingBack(40)"} +
                        kEnd},
        SessionCase{sessiontest::Newest,
                    std::vector<std::string>{"opcode 31", "opcode 23", "onStoreInit(store.example, 25)", "onLogin()",
                                             "opcode 10", "onPendingGame()", "opcode 15", "onEnterGame()",
                                             "onGameStart()", "opcode 64", "onPingBack(40)"} +
                        kEnd},
        SessionCase{sessiontest::NewestWithoutChecksum,
                    std::vector<std::string>{"opcode 31", "opcode 23", "onStoreInit(store.example, 25)", "onLogin()",
                                             "opcode 10", "onPendingGame()", "opcode 15", "onEnterGame()",
                                             "onGameStart()", "opcode 64", "onPingBack(40)"} +
                        kEnd}),
    [](const ::testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.profile.name); });

} // namespace

namespace {

class LoginMessage : public GameSessionTest
{
};

TEST_F(LoginMessage, CarriesTheBuildNumberTheAccountNumberOrTheScriptsIdentity)
{
    struct Case
    {
        const char* appVersion;
        const char* account;      // without feature 2: a U32, 0 unless a whole 32-bit decimal
        const char* extendedData; // what the script's getLoginExtendedData returns; nullptr: no such field
        uint16_t buildNumber;
        const char* identity; // the expected extended data, "" for "Kavex" and the build number
    };
    const Case cases[] = {
        {"3.21", "4294967295", nullptr, 321, ""},
        {"3", "4294967296", nullptr, 3, ""},
        {"3.2 beta", "12ab", nullptr, 320, ""},
        {"3.2", "7", "''", 320, ""},
        {"10.98", "", "'custom-client ' .. protocol:getClassName()", 0, "custom-client ProtocolGame"},
    };
    useProfile(sessiontest::Legacy);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appVersion);
        g_app.setVersion(c.appVersion);
        standin::LoginExpectation login = loginOf(sessiontest::Legacy);
        login.account = c.account;
        login.buildNumber = c.buildNumber;
        login.extendedData = c.identity;
        standin::GameSessionServer server(sessiontest::Legacy, privateKey());
        server.expectLogin(login).close();
        loginTo(server, login);
        if (c.extendedData)
            run(std::string("g_game.getProtocolGame().getLoginExtendedData = function(protocol) return ") +
                c.extendedData + " end");
        EXPECT_EQ(driveToEnd(server), "");
        ASSERT_TRUE(pollLogicUntil([] { return !g_game.getProtocolGame(); }));
        takeGameCallbacks();
    }
}

} // namespace
