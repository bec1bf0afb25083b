// The bundled work directory's game, started as ./run.sh starts it: its modules set the version and
// features, load the bundled data (things/), and log in with the host, port, account and character
// given on the command line to the game-server stand-in, which describes a small world around the
// player; the game screen shows the map. The test's own script (--test) looks at the screen once the
// map is known, takes the map's screenshot and presses the screen's "Logout" button; the client closes
// when the session has ended. The screenshot is read at tiles the world places and at the colours of
// the bundled sprites.
#include "e2e_support.h"

#include <array>
#include <cstdio>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <support/GameSessionServer.h>
#include <support/LoopbackPeer.h>
#include <support/MapMessages.h>
#include <support/PngFiles.h>
#include <support/RsaTestKey.h>

using namespace e2e;

namespace {

using RGB = std::array<int, 3>;

// Colours of the bundled sprites (tools/make_things.py).
const RGB kGrass{58, 125, 44}, kSand{200, 176, 120}, kWall{150, 88, 56}, kWater{42, 92, 168}, kWood{120, 80, 44},
    kTunic{40, 72, 160};

// Client ids of the bundled items.
enum : int
{
    Grass = 100,
    Sand,
    Stone,
    Water,
    Wall,
    Barrel,
    Bush,
};
constexpr int kOutfit = 1;
constexpr uint32_t kPlayerId = 0x10000001;

// The things of one tile of the world around (100, 100, 7): a house of stone with walls to the
// north-east, a pond to the south-west, a sand road along y = 100 and grass elsewhere.
std::string tileThings(int x, int y)
{
    using mapmsg::item;
    const bool house = x >= 103 && x <= 107 && y >= 94 && y <= 97;
    const bool houseWall = house && (x == 103 || x == 107 || y == 94 || y == 97) && !(x == 105 && y == 97);
    if (houseWall) return item(Stone) + item(Wall);
    if (house) return item(Stone) + (x == 104 && y == 95 ? item(Barrel) : "");
    if (x >= 93 && x <= 95 && y >= 102 && y <= 104) return item(Water);
    if (y == 100) return item(Sand);
    if ((x == 97 && y == 97) || (x == 98 && y == 103)) return item(Grass) + item(Bush);
    return item(Grass);
}

// A full map description at (100, 100, 7) at the client's aware range (10 tiles left, 11 right, 8 up,
// 9 down): floor 7 tile by tile, columns first, the player on its own tile; the floors above empty.
std::string worldDescription()
{
    using namespace mapmsg;
    std::string body;
    for (int x = 90; x <= 111; ++x) {
        for (int y = 92; y <= 109; ++y) {
            body += tileThings(x, y);
            if (x == 100 && y == 100) body += newCreature(0, kPlayerId, "Bob", creatureCommon(100, 2, kOutfit));
            // The last tile of the floor ends with skips over the seven floors above (2,772 tiles).
            body += skip(x == 111 && y == 109 ? 0xFF : 0);
        }
    }
    for (int i = 0; i < 10; ++i)
        body += skip(0xFF);
    return u8(0x64) + pos(100, 100, 7) + body;
}

// Once the modules show the map: what the screen shows, then the map's own screenshot (its frame
// buffer, which takes the map's size at the map's first drawing: shots of another width come from
// before it and are taken again), then the game screen's Logout button.
const char* const kTestScript = R"lua(
T = { shots = 0 }
function T.onMapKnown()
  local map = GameScreen.window:recursiveGetChildById("map")
  g_logger.info(string.format("screen: login %s, map %s, following %s", tostring(Login.window:isVisible()),
    tostring(map:isVisible()), map:getFollowingCreature():getName()))
  T.shoot()
end
function T.shoot()
  T.shots = T.shots + 1
  T.file = "map" .. T.shots .. ".png"
  g_app.doMapScreenshot(T.file)
  g_dispatcher.scheduleEvent("testShot", T.check, 100)
end
function T.check()
  local bytes = g_resources.fileExists("/" .. T.file) and g_resources.readFileContents("/" .. T.file) or ""
  if #bytes < 24 then
    g_dispatcher.scheduleEvent("testShot", #bytes > 0 and T.check or T.shoot, 100)
    return
  end
  local width = ((bytes:byte(17) * 256 + bytes:byte(18)) * 256 + bytes:byte(19)) * 256 + bytes:byte(20)
  if width ~= 18 * 32 then
    T.shoot()
    return
  end
  g_logger.info("screenshot taken: " .. T.file .. ".")
  GameScreen.window:recursiveGetChildById("logout").onClick()
end
function T.onGameEnd()
  g_app.exit()
end
connect(g_game, "onMapKnown", T.onMapKnown)
connect(g_game, "onGameEnd", T.onGameEnd)
)lua";

fs::path findBelow(const fs::path& dir, const std::string& name)
{
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename() == name) return entry.path();
    return {};
}

// The bundled world's development key, whose public half the login module holds.
standin::RsaPrivateKey worldKey()
{
    standin::RsaPrivateKey key;
    std::FILE* file = std::fopen(VELORIX_SOURCE_DIR "/tools/world-key.pem", "r");
    if (!file) return key;
    EVP_PKEY* pkey = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (!pkey) return key;
    for (auto [name, out] : {std::pair{OSSL_PKEY_PARAM_RSA_N, &key.n}, std::pair{OSSL_PKEY_PARAM_RSA_D, &key.d}}) {
        BIGNUM* value = nullptr;
        EVP_PKEY_get_bn_param(pkey, name, &value);
        char* text = value ? BN_bn2dec(value) : nullptr;
        *out = text ? text : "";
        OPENSSL_free(text);
        BN_free(value);
    }
    EVP_PKEY_free(pkey);
    return key;
}

RGB pixel(const pngtest::LibpngImage& image, int x, int y)
{
    const size_t i = (size_t(y) * image.width + size_t(x)) * 4;
    return {image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]};
}

class BundledGame : public ClientRun
{
protected:
    void SetUp() override
    {
        ClientRun::SetUp();
        if (IsSkipped()) return;
        fs::copy(VELORIX_SOURCE_DIR "/workdir", work,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::remove(work / "velorix.log");
        ASSERT_TRUE(key.valid());
    }

    // The login the bundled window sends for the test's account.
    static standin::LoginExpectation bobsLogin()
    {
        standin::LoginExpectation login;
        login.account = "knight";
        login.password = "secret";
        login.characterName = "Bob";
        login.worldName = "Velorix";
        return login;
    }

    // A server that answers the login with `answer` and then closes, or leaves the connection open
    // until the client's logout ends the attempt.
    static void refuseLogin(standin::GameSessionServer& server, const std::string& answer, bool serverCloses)
    {
        server.expectLogin(bobsLogin()).send(answer);
        if (serverCloses)
            server.close();
        else
            server.expect("\x14").expectClosed();
        server.start();
    }

    // A session that shows the world and ends with the client's logout. The client's own plain pings
    // may come at any time of it.
    void serveWorld(standin::GameSessionServer& server)
    {
        const standin::LoginExpectation login = bobsLogin();
        server.expectLogin(login)
            .send(server.loginAnswer(kPlayerId, 50))
            .send(worldDescription())
            .expect(std::string("\xa0\x02\x00\x01", 4))
            .expectPassing("\x14", "\x1d")
            .close();
        server.start();
    }

    // The client on the bundled work directory with the test's script, logging in to `port` at once
    // (with the server key `rsa` when given, else with the bundled world's).
    void startLoggingIn(uint16_t port, const std::string& testScript, const std::string& rsa = "")
    {
        script("test.lua", testScript);
        std::vector<std::string> args{"--test",    "--host", "127.0.0.1",  "--port", std::to_string(port),
                                      "--account", "knight", "--password", "secret", "--character",
                                      "Bob"};
        if (!rsa.empty()) args.insert(args.end(), {"--rsa", rsa});
        start(args);
    }

    const RsaTestKey key;
    const standin::Profile profile{"classic860", 860, {1, 2, 24, 63}};
};

} // namespace

TEST_F(BundledGame, LogsInToTheGameServerAndShowsTheMap)
{
    const standin::RsaPrivateKey world = worldKey();
    ASSERT_FALSE(world.d.empty());
    standin::GameSessionServer server(profile, world);
    serveWorld(server);
    startLoggingIn(server.port(), kTestScript);
    EXPECT_EQ(finish(), 0) << output();
    EXPECT_EQ(server.finish(), "");
    const std::string text = log("velorix");
    EXPECT_TRUE(inOrder(text, {"game data loaded from /things/velorix: client version 860, 11 sprites",
                               "logging in to 127.0.0.1:" + std::to_string(server.port()) + " as Bob",
                               "game started: Bob on Velorix", "map shown around 100,100,7",
                               "screen: login false, map true, following Bob", "screenshot taken", "logging out",
                               "game ended", "bye"}))
        << text;
    EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
    EXPECT_NE(text.find("--password *** --character Bob"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;

    const std::string taken = "screenshot taken: ";
    const size_t found = text.find(taken);
    ASSERT_NE(found, std::string::npos);
    const size_t at = found + taken.size();
    pngtest::LibpngImage shot;
    const fs::path file = findBelow(root / "home", text.substr(at, text.find(".\n", at) - at));
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(pngtest::libpngDecode(readFile(file), shot));
    // The map's frame buffer: 18 x 14 tiles of 32 pixels, the player's tile (100, 100) at (256, 192).
    ASSERT_EQ(shot.width, 18u * 32u);
    ASSERT_EQ(shot.height, 14u * 32u);
    const struct
    {
        int x, y;   // the tile
        int px, py; // the pixel within it, away from the sprite's joints and dots
        RGB colour;
        const char* what;
    } pixels[] = {
        {99, 99, 15, 16, kGrass, "grass beside the player"},
        {92, 94, 1, 1, kGrass, "grass at the frame buffer's top-left tile"},
        {100, 100, 15, 20, kTunic, "the player's tunic"},
        {104, 100, 4, 4, kSand, "the road"},
        {103, 95, 4, 4, kWall, "the house's west wall"},
        {104, 95, 15, 20, kWood, "the barrel in the house"},
        {94, 103, 4, 4, kWater, "the pond"},
    };
    for (const auto& p : pixels) {
        const int x = 256 + (p.x - 100) * 32 + p.px, y = 192 + (p.y - 100) * 32 + p.py;
        EXPECT_EQ(pixel(shot, x, y), p.colour) << p.what << " at " << x << "," << y;
    }
}

// Closing the client while online (Escape, the window's close, a signal) logs out first; --rsa gives
// the server's key.
TEST_F(BundledGame, ClosingWhileOnlineLogsOutFirst)
{
    standin::GameSessionServer server(profile, {key.n, key.d});
    serveWorld(server);
    startLoggingIn(server.port(), R"lua(
T = {}
function T.onMapKnown() g_app.exit() end
connect(g_game, "onMapKnown", T.onMapKnown)
)lua",
                   key.n);
    EXPECT_EQ(finish(), 0) << output();
    EXPECT_EQ(server.finish(), "");
    // The modules unload after the script's own end.
    EXPECT_TRUE(inOrder(log("velorix"), {"map shown around 100,100,7", "bye", "game ended"})) << log("velorix");
}

// Nothing listens at the port: the login window says so and takes "Enter" again.
TEST_F(BundledGame, RefusedConnectionLeavesTheLoginWindowReady)
{
    const ClosedPort closed;
    startLoggingIn(closed.port(), R"lua(
T = {}
function T.onConnectionError()
  local window = Login.window
  g_logger.info(string.format("window %s, status '%s', enter %s", tostring(window:isVisible()),
    window:getChildById("status"):getText(), tostring(window:getChildById("enter"):isEnabled())))
  g_app.exit()
end
connect(g_game, "onConnectionError", T.onConnectionError)
)lua");
    EXPECT_EQ(finish(), 0) << output();
    EXPECT_TRUE(
        inOrder(log("velorix"), {"logging in to 127.0.0.1:" + std::to_string(closed.port()) + " as Bob",
                                 "connection failed: Connection refused (10061)",
                                 "window true, status 'The connection failed: Connection refused', enter true"}))
        << log("velorix");
}

// A login the server refuses ends the attempt, whether the server then closes the connection or
// leaves it open: the window keeps the reason and takes "Enter" again.
TEST_F(BundledGame, ARefusedLoginLeavesTheLoginWindowReady)
{
    const standin::RsaPrivateKey world = worldKey();
    ASSERT_FALSE(world.d.empty());
    for (const bool serverCloses : {true, false}) {
        SCOPED_TRACE(serverCloses ? "the server closes" : "the server leaves the connection open");
        standin::GameSessionServer server(profile, world);
        refuseLogin(server, standin::u8(0x14) + standin::str("Wrong password."), serverCloses);
        fs::remove(work / "velorix.log");
        startLoggingIn(server.port(), R"lua(
T = {}
function T.report()
  local window = Login.window
  g_logger.info(string.format("refused: status '%s', logging %s", window:getChildById("status"):getText(),
    tostring(g_game.isLogging())))
  Login.enter()
  g_logger.info(string.format("again: status '%s'", window:getChildById("status"):getText()))
  g_app.exit()
end
connect(g_game, "onLoginError", function() g_dispatcher.scheduleEvent("report", T.report, 0) end)
)lua");
        EXPECT_EQ(finish(), 0) << output();
        EXPECT_EQ(server.finish(), "");
        EXPECT_TRUE(inOrder(log("velorix"),
                            {"login refused: Wrong password.", "refused: status 'Wrong password.', logging false",
                             "again: status 'Connecting to 127.0.0.1:" + std::to_string(server.port())}))
            << log("velorix");
    }
}

// A relayed login connects inside g_game.loginWorld, so a login the client cannot build (a server key
// too small for it) is refused before loginWorld returns: the window still ends the attempt. The error
// it logs would end a client in test mode, so the script follows init.lua instead.
TEST_F(BundledGame, ALoginRefusedWhileItStartsLeavesTheLoginWindowReady)
{
    script("init.lua", readFile(work / "init.lua") + R"lua(
T = {}
function T.report()
  local window = Login.window
  g_logger.info(string.format("refused: status '%s', enter %s, logging %s", window:getChildById("status"):getText(),
    tostring(window:getChildById("enter"):isEnabled()), tostring(g_game.isLogging())))
  g_app.exit()
end
connect(g_game, "onLoginError", function() g_dispatcher.scheduleEvent("report", T.report, 0) end)
)lua");
    start({"--host", "0.0.0.0", "--port", "7172", "--account", "knight", "--password", "secret", "--character",
           "Bob", "--rsa", "3233"});
    EXPECT_EQ(finish(), 0) << output();
    EXPECT_TRUE(inOrder(log("velorix"),
                        {"login refused: login block exceeds RSA key size",
                         "refused: status 'login block exceeds RSA key size', enter true, logging false"}))
        << log("velorix");
}

// A server that asks the player to wait, wants another client or asks for an authenticator token (the
// window has no field for one) refuses the login as an error does:
// the window shows its reason (not the connection's end that follows) and takes "Enter" again.
TEST_F(BundledGame, ALoginWaitOrUpdateNeededLeavesTheLoginWindowReady)
{
    const standin::RsaPrivateKey world = worldKey();
    ASSERT_FALSE(world.d.empty());
    const struct
    {
        std::string message;
        bool serverCloses;
        const char* status;
    } cases[] = {
        {standin::u8(0x16) + standin::str("Too many players online.") + standin::u8(20), true,
         "Too many players online. Try again in 20 seconds."},
        {standin::u8(0x11) + standin::str("0123ABCD"), false,
         "The game server needs another version of the client."},
        {standin::u8(0x18) + standin::u8(1), false, "The game server asks for an authenticator token."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        standin::GameSessionServer server(profile, world);
        refuseLogin(server, c.message, c.serverCloses);
        fs::remove(work / "velorix.log");
        startLoggingIn(server.port(), R"lua(
T = {}
function T.report()
  local window = Login.window
  g_logger.info(string.format("refused: status '%s', logging %s, enter %s", window:getChildById("status"):getText(),
    tostring(g_game.isLogging()), tostring(window:getChildById("enter"):isEnabled())))
  g_app.exit()
end
-- After the connection's end that follows the server's message.
function T.later() g_dispatcher.scheduleEvent("report", T.report, 200) end
connect(g_game, "onLoginWait", T.later)
connect(g_game, "onUpdateNeeded", T.later)
connect(g_game, "onLoginToken", T.later)
)lua");
        EXPECT_EQ(finish(), 0) << output();
        EXPECT_EQ(server.finish(), "");
        EXPECT_TRUE(inOrder(log("velorix"), {std::string("login refused: ") + c.status,
                                             std::string("refused: status '") + c.status +
                                                 "', logging false, enter true"}))
            << log("velorix");
    }
}

// A server's advice during a login is shown while the attempt goes on: a server that closes after it
// leaves the advice on the window beside the connection's end, and one that lets the player in
// starts the game as before.
TEST_F(BundledGame, TheServersAdviceDuringALoginStaysOnTheLoginWindow)
{
    const standin::RsaPrivateKey world = worldKey();
    ASSERT_FALSE(world.d.empty());
    const std::string advice = standin::u8(0x15) + standin::str("The world is in maintenance until noon.");
    const struct
    {
        bool serverCloses;
        const char* report;
    } cases[] = {
        {true, "ended: status 'The world is in maintenance until noon.\nThe connection failed: End of file', "
               "enter true, logging false"},
        {false, "game started: Bob on Velorix"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        standin::GameSessionServer server(profile, world);
        server.expectLogin(bobsLogin()).send(advice);
        if (c.serverCloses)
            server.close();
        else
            server.send(server.loginAnswer(kPlayerId, 50))
                .send(worldDescription())
                .expect(std::string("\xa0\x02\x00\x01", 4))
                .expectPassing("\x14", "\x1d")
                .close();
        server.start();
        fs::remove(work / "velorix.log");
        startLoggingIn(server.port(), R"lua(
T = {}
function T.report()
  local window = Login.window
  g_logger.info(string.format("ended: status '%s', enter %s, logging %s", window:getChildById("status"):getText(),
    tostring(window:getChildById("enter"):isEnabled()), tostring(g_game.isLogging())))
  g_app.exit()
end
connect(g_game, "onConnectionError", function() g_dispatcher.scheduleEvent("report", T.report, 0) end)
connect(g_game, "onMapKnown", function() GameScreen.window:recursiveGetChildById("logout").onClick() end)
connect(g_game, "onGameEnd", g_app.exit)
)lua");
        EXPECT_EQ(finish(), 0) << output();
        EXPECT_EQ(server.finish(), "");
        EXPECT_TRUE(inOrder(log("velorix"), {"the server advises: The world is in maintenance until noon.", c.report}))
            << log("velorix");
    }
}

// A server that ends a running session with a message (0x14, as it refuses a login) has the login
// window give that reason when the session has ended, not only that it ended.
TEST_F(BundledGame, TheServersReasonForEndingASessionStaysOnTheLoginWindow)
{
    const standin::RsaPrivateKey world = worldKey();
    ASSERT_FALSE(world.d.empty());
    standin::GameSessionServer server(profile, world);
    server.expectLogin(bobsLogin())
        .send(server.loginAnswer(kPlayerId, 50))
        .send(worldDescription())
        .expect(std::string("\xa0\x02\x00\x01", 4))
        .send(standin::u8(0x14) + standin::str("The server is going down."))
        .close();
    server.start();
    startLoggingIn(server.port(), R"lua(
T = {}
function T.report()
  local window = Login.window
  g_logger.info(string.format("ended: status '%s', window %s", window:getChildById("status"):getText(),
    tostring(window:isVisible())))
  g_app.exit()
end
connect(g_game, "onGameEnd", function() g_dispatcher.scheduleEvent("report", T.report, 0) end)
)lua");
    EXPECT_EQ(finish(), 0) << output();
    EXPECT_EQ(server.finish(), "");
    EXPECT_TRUE(inOrder(log("velorix"), {"game started: Bob on Velorix",
                                         "ended: status 'The session has ended: The server is going down.', "
                                         "window true"}))
        << log("velorix");
}

// A listener that fails keeps neither the later listeners (other modules') from the notice nor its own
// failure from the log, where the test mode makes it end the client.
TEST_F(BundledGame, AFailingListenerLeavesTheOthersTheirCall)
{
    const ClosedPort closed;
    startLoggingIn(closed.port(), R"lua(
connect(g_game, "onConnectionError", function() error("a broken listener") end)
connect(g_game, "onConnectionError", function() g_logger.info("the later listener ran") end)
)lua");
    EXPECT_EQ(finish(), 255) << output();
    EXPECT_TRUE(inOrder(log("velorix"), {"connection failed: Connection refused (10061)", "the later listener ran",
                                         "/test.lua:2: a broken listener"}))
        << log("velorix");
}

// A server that describes the map around the invalid position puts the player nowhere: the game screen
// says so and the session goes on to its logout.
TEST_F(BundledGame, AMapAroundNoPositionKeepsTheGameScreen)
{
    const standin::RsaPrivateKey world = worldKey();
    ASSERT_FALSE(world.d.empty());
    const standin::LoginExpectation login = bobsLogin();
    standin::GameSessionServer server(profile, world);
    server.expectLogin(login)
        .send(server.loginAnswer(kPlayerId, 50))
        .send(mapmsg::u8(0x64) + mapmsg::pos(65535, 65535, 255))
        .expect(std::string("\xa0\x02\x00\x01", 4))
        .expectPassing("\x14", "\x1d")
        .close();
    server.start();
    startLoggingIn(server.port(), R"lua(
T = {}
function T.onMapKnown() GameScreen.window:recursiveGetChildById("logout").onClick() end
function T.onGameEnd() g_app.exit() end
connect(g_game, "onMapKnown", T.onMapKnown)
connect(g_game, "onGameEnd", T.onGameEnd)
)lua");
    EXPECT_EQ(finish(), 0) << output();
    EXPECT_EQ(server.finish(), "");
    EXPECT_TRUE(inOrder(log("velorix"), {"game started: Bob on Velorix",
                                         "WARNING: map shown, but the server placed the player nowhere",
                                         "logging out", "game ended"}))
        << log("velorix");
}

// The login module loaded again while a login runs or a game is on leaves that session its screen: the
// window stays away during the game and keeps "Enter" off during the login, and comes back when the
// session ends. Loaded again at any time, it then takes the keys back from the game screen.
TEST_F(BundledGame, TheLoginModuleReloadedDuringASessionWaitsForItsEnd)
{
    const standin::RsaPrivateKey world = worldKey();
    ASSERT_FALSE(world.d.empty());
    const struct
    {
        const char* when;
        const char* reloaded;
    } cases[] = {
        {"T.idle", "reloaded: online false, logging false, window true, enter true"},
        {"T.logging", "reloaded: online false, logging true, window true, enter false"},
        {"T.online", "reloaded: online true, logging false, window false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        standin::GameSessionServer server(profile, world);
        serveWorld(server);
        fs::remove(work / "velorix.log");
        startLoggingIn(server.port(), std::string(R"lua(
T = {}
function T.report(when)
  local window = Login.window
  -- Where typed keys go: down the focus chain while it stays visible.
  local keys = g_ui.getRootWidget()
  while keys:getFocusedChild() and keys:getFocusedChild():isVisible() do
    keys = keys:getFocusedChild()
  end
  g_logger.info(string.format("%s: online %s, logging %s, window %s, enter %s, status '%s', keys to %s", when,
    tostring(g_game.isOnline()), tostring(g_game.isLogging()), tostring(window:isVisible()),
    tostring(window:getChildById("enter"):isEnabled()), window:getChildById("status"):getText(), keys:getId()))
end
function T.reload()
  g_modules.getModule("game_login"):reload()
  T.report("reloaded")
end
function T.idle() T.reload() end
-- After the start's own login, which is scheduled first.
function T.logging() T.reload() end
function T.online() T.reload() end
function T.onMapKnown()
  if T.when == T.online then T.online() end
  GameScreen.window:recursiveGetChildById("logout").onClick()
end
-- Once every listener of the end has run.
function T.ended()
  T.report("ended")
  g_app.exit()
end
function T.onGameEnd() g_dispatcher.scheduleEvent("ended", T.ended, 0) end
connect(g_game, "onMapKnown", T.onMapKnown)
connect(g_game, "onGameEnd", T.onGameEnd)
T.when = )lua") + c.when + R"lua(
if T.when == T.idle then T.idle() end
if T.when == T.logging then g_dispatcher.scheduleEvent("reload", T.logging, 0) end
)lua");
        EXPECT_EQ(finish(), 0) << output();
        EXPECT_EQ(server.finish(), "");
        const std::string text = log("velorix");
        EXPECT_NE(text.find(c.reloaded), std::string::npos) << text;
        EXPECT_TRUE(inOrder(text, {"game started: Bob on Velorix", "logging out",
                                   "ended: online false, logging false, window true, enter true, "
                                   "status 'The session has ended.', keys to password"}))
            << text;
        // The start's login only: a module loaded again is no unattended start.
        EXPECT_EQ(text.find("logging in to", text.find("logging in to") + 1), std::string::npos) << text;
    }
}

// F12 and Print Screen, pressed on the window, each keep a shot of their own: a shot taken before,
// in this run or an earlier one, stays as it was, and a name a directory holds is passed over (a shot
// saved under it would be lost).
TEST_F(BundledGame, EachScreenshotKeepsAFileOfItsOwn)
{
    if (!haveTool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    const fs::path shots = root / "home" / "data" / "velorix";
    fs::create_directories(shots / "screenshot-2.png");
    writeFile(shots / "screenshot.png", "an earlier run's shot");
    start({});
    ASSERT_TRUE(waitForLog("velorix", "window shown")) << output();
    const std::string window = "$(xdotool search --sync --onlyvisible --pid " + std::to_string(pid) + " | head -n1)";
    // The keyboard follows the pointer when no window manager runs.
    ASSERT_EQ(std::system(("xdotool mousemove --window " + window + " 50 50").c_str()), 0);
    ASSERT_EQ(std::system("xdotool key --delay 100 F12 Print"), 0);
    const auto saved = [&](const char* name) {
        const std::string png = readFile(shots / name);
        return png.size() > 24 && png.substr(1, 3) == "PNG";
    };
    for (int i = 0; i < 200 && !(saved("screenshot-3.png") && saved("screenshot-4.png")); ++i)
        usleep(100 * 1000);
    ASSERT_EQ(std::system("xdotool key Escape"), 0);
    EXPECT_EQ(finish(), 0) << output();
    EXPECT_TRUE(readFile(shots / "screenshot.png") == "an earlier run's shot") << "the earlier shot was replaced";
    EXPECT_TRUE(fs::is_directory(shots / "screenshot-2.png"));
    EXPECT_TRUE(saved("screenshot-3.png")) << log("velorix");
    EXPECT_TRUE(saved("screenshot-4.png")) << log("velorix");
    EXPECT_TRUE(inOrder(log("velorix"), {"screenshot saved as " + shots.string() + "/screenshot-3.png",
                                         "screenshot saved as " + shots.string() + "/screenshot-4.png"}))
        << log("velorix");
}

// A module of one's own beside the bundled ones hears when the window runs and when the client ends,
// as it hears the game's notices: the start-up keeps the handlers the modules connect.
TEST_F(BundledGame, AModulesHandlersOfTheWindowsRunAndTheEndAreCalled)
{
    const fs::path probe = work / "modules" / "probe";
    fs::create_directories(probe);
    writeFile(probe / "probe.zumod", R"(Module
  name: probe
  description: Listens to the window's run and the client's end
  author: Velorix
  version: 1
  autoload: true
  autoload-priority: 1000
  dependencies: [ client_core ]
  scripts: [ probe ]
)");
    writeFile(probe / "probe.lua", R"lua(
connect(g_app, "onRun", function()
  g_logger.info("the probe sees the window run")
  g_app.exit()
end)
connect(g_app, "onTerminate", function() g_logger.info("the probe sees the end") end)
)lua");
    // Should the probe not hear the run, the client still ends.
    script("test.lua", R"lua(g_dispatcher.scheduleEvent("fallback", g_app.exit, 3000))lua");
    start({"--test"});
    EXPECT_EQ(finish(), 0) << output();
    const std::string text = log("velorix");
    EXPECT_TRUE(inOrder(text, {"window shown", "the probe sees the window run", "the probe sees the end"})) << text;
    EXPECT_NE(text.find("bye"), std::string::npos) << text;
}

// A damaged data file stops the client at the start: the loader's reason, then the module's failure
// naming the file.
TEST_F(BundledGame, DamagedDataStopsTheClientNamingTheFile)
{
    const struct
    {
        const char* file;
        const char* loader;
        const char* module;
    } cases[] = {
        {"velorix.dat", "ERROR: Failed to read dat '/things/velorix.dat'", "the thing types in /things/velorix.dat"},
        {"velorix.spr", "ERROR: Failed to load sprites from '/things/velorix.spr'",
         "the sprites in /things/velorix.spr"},
        {"velorix.zub", "ERROR: Failed to load '/things/velorix.zub' (ZUB file)", "the items in /things/velorix.zub"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = work / "things" / c.file;
        const std::string intact = readFile(file);
        writeFile(file, intact.substr(0, 3));
        fs::remove(work / "velorix.log");
        start({});
        EXPECT_EQ(finish(), 255) << output();
        EXPECT_TRUE(inOrder(log("velorix"), {c.loader, "FATAL ERROR: Unable to load module 'game_things': ", c.module,
                                             " could not be read"}))
            << log("velorix");
        writeFile(file, intact);
    }
}

// The committed data files are the generator's output, byte for byte.
TEST(BundledThings, RegeneratingGivesTheCommittedFiles)
{
    if (!haveTool("python3")) GTEST_SKIP() << "needs python3";
    std::string pattern = (fs::temp_directory_path() / "velorix-things-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const std::string command = "python3 '" VELORIX_SOURCE_DIR "/tools/make_things.py' '" + dir.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* name : {"velorix.dat", "velorix.spr", "velorix.zub"}) {
        const std::string fresh = readFile(dir / name);
        EXPECT_FALSE(fresh.empty()) << name;
        EXPECT_TRUE(fresh == readFile(fs::path(VELORIX_SOURCE_DIR "/workdir/things") / name)) << name;
    }
    fs::remove_all(dir);
}
