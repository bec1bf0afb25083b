// g_game from the program's own init.lua: registered and started by the client before any script
// runs; a script's bad feature index is a Lua error the script catches, and the client goes on; a
// script logs in to a game world and out.
#include "e2e_support.h"

#include <support/GameSessionServer.h>
#include <support/RsaTestKey.h>

using namespace e2e;

TEST_F(ClientRun, InitScriptSetsFeaturesAndVersionsOfTheGame)
{
    script("init.lua", R"lua(
APP_NAME = "e2egame"
g_game.enableFeature(99)
g_logger.info("features 98 " .. tostring(g_game.getFeature(98)) .. " 99 " .. tostring(g_game.getFeature(99)))
function g_game.onClientVersionChange(version) g_logger.info("told client version " .. version) end
function g_game.onProtocolVersionChange(version) g_logger.info("told protocol version " .. version) end
g_game.setClientVersion(1098)
g_game.setProtocolVersion(1098)
g_logger.info("versions " .. g_game.getClientVersion() .. " " .. g_game.getProtocolVersion() .. " online " ..
              tostring(g_game.isOnline()))
local ok, message = pcall(g_game.getFeature, 130)
g_logger.info("feature 130 " .. tostring(ok) .. ": " .. message:match("[^\n]*"))
g_app.onRun = function() g_app.exit() end
)lua");
    script("test.lua", ""); // under --test an error line would end the client
    start({"--test"});
    ASSERT_EQ(finish(), 0) << output();
    EXPECT_TRUE(inOrder(log("e2egame"),
                        {"features 98 false 99 true", "told client version 1098", "told protocol version 1098",
                         "versions 1098 1098 online false",
                         "feature 130 false: C++ call failed: bitset::test: __position (which is 130) >= _Nb "
                         "(which is 130)"}))
        << log("e2egame");
}

// init.lua logs in to the game-server stand-in with g_game.loginWorld (checksum, RSA and XTEA, the key
// handed to g_crypt by the script), sees the login and the game start, logs out from "onGameStart" and
// sees the game end once the server has closed the connection.
TEST_F(ClientRun, InitScriptLogsInToAGameWorldAndOut)
{
    const RsaTestKey key;
    ASSERT_TRUE(key.valid());
    const standin::Profile profile{"classic860", 860, {1, 2, 24, 63}};
    standin::LoginExpectation login;
    login.account = "knight.account";
    login.password = "correct horse";
    login.characterName = "Sir Velorix";
    login.worldName = "Aurora";
    standin::GameSessionServer server(profile, {key.n, key.d});
    server.expectLogin(login).send(server.loginAnswer(0x1000, 50)).send("\x0f");
    server.expect(std::string("\xa0\x02\x00\x01", 4)).expect("\x14").close();
    server.start();

    script("init.lua", "APP_NAME = \"e2elogin\"\nRSA_N = \"" + key.n + "\"\nPORT = " + std::to_string(server.port()) +
                           R"lua(
g_crypt.rsaSetPublicKey(RSA_N, "65537")
for _, feature in ipairs({1, 2, 24, 63}) do g_game.enableFeature(feature) end
g_game.setClientVersion(860)
g_game.setProtocolVersion(860)
function g_game.onLogin() g_logger.info("logged in as " .. g_game.getCharacterName()) end
function g_game.onGameStart()
  g_logger.info("game started in " .. g_game.getWorldName())
  g_game.safeLogout()
end
function g_game.onConnectionError(text, value) g_logger.info("connection: " .. text .. " " .. value) end
function g_game.onGameEnd()
  g_logger.info("game ended")
  g_app.exit()
end
g_game.loginWorld("knight.account", "correct horse", "Aurora", "127.0.0.1", PORT, "Sir Velorix", "", "", "")
)lua");
    start({});
    EXPECT_EQ(finish(), 0) << output();
    EXPECT_EQ(server.finish(), "");
    EXPECT_TRUE(inOrder(log("e2elogin"), {"logged in as Sir Velorix", "game started in Aurora",
                                          "connection: End of file 2", "game ended"}))
        << log("e2elogin");
}
