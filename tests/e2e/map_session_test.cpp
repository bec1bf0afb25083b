// The map as init.lua sees it after a session with the game-server stand-in (version 860, features 1,
// 2, 24, 63; the tests' thing types): a full map description places "Bob" and "Rat", the player's move
// north with its slice and the rat's move follow, and a server ping lets the script look at the map.
#include "e2e_support.h"

#include <support/GameSessionServer.h>
#include <support/MapMessages.h>
#include <support/RsaTestKey.h>

using namespace e2e;

TEST_F(ClientRun, InitScriptFindsThePlayerWhereTheServerMovedIt)
{
    using namespace mapmsg;
    // The server gets n and d to read the login block; the script gets only n, for
    // rsaSetPublicKey.
    const RsaTestKey key;
    ASSERT_TRUE(key.valid());
    // The script repeats this version and feature list; change both together, or the two sides
    // disagree on the message layout.
    const standin::Profile profile{"classic860", 860, {1, 2, 24, 63}};
    // These four values must match the arguments of loginWorld at the script's end.
    standin::LoginExpectation login;
    login.account = "knight.account";
    login.password = "correct horse";
    login.characterName = "Bob";
    login.worldName = "Aurora";
    standin::GameSessionServer server(profile, {key.n, key.d});
    // Bob goes from y 100 to 99 and the rat from x 102 to 103. The explicit length 4 keeps the
    // zero byte inside the expected string.
    server.expectLogin(login)
        .send(server.loginAnswer(0x10000001, 50))
        .send(u8(0x64) + pos(100, 100, 7) + scenarioMapBody())
        .expect(std::string("\xa0\x02\x00\x01", 4))
        .sendMany({u8(0x6D) + pos(100, 100, 7) + u8(1) + pos(100, 99, 7) + u8(0x65) + skip(0xAF),
                   u8(0x6D) + pos(102, 100, 7) + u8(1) + pos(103, 100, 7), u8(0x1D)})
        .expect("\x1e")
        .expect("\x14")
        .close();
    server.start();
    writeFile(work / "things" / "map.dat", thingFile());

    // RSA_N and PORT become Lua globals ahead of the fixed text. The handlers are set before
    // loginWorld, so no callback is missed.
    script("init.lua", "APP_NAME = \"e2emap\"\nRSA_N = \"" + key.n + "\"\nPORT = " + std::to_string(server.port()) +
                           R"lua(
g_crypt.rsaSetPublicKey(RSA_N, "65537")
g_game.setClientVersion(860)
g_game.setProtocolVersion(860)
g_logger.info("things " .. tostring(g_things.loadDat("/things/map")))
for _, feature in ipairs({1, 2, 24, 63}) do g_game.enableFeature(feature) end
function g_game.onMapKnown() g_logger.info("map known") end
function g_game.onMapDescription() g_logger.info("map described") end
function g_game.onPing()
  local p = g_game.getLocalPlayer():getPosition()
  g_logger.info("player at " .. p.x .. "," .. p.y .. "," .. p.z)
  local names = {}
  for _, creature in ipairs(g_map.getTile({x = 100, y = 99, z = 7}):getCreatures()) do
    names[#names + 1] = creature:getName()
  end
  g_logger.info("tile holds " .. table.concat(names, ","))
  local rat = g_map.getCreatureById(0x40000000)
  local r = rat:getPosition()
  g_logger.info("rat at " .. r.x .. "," .. r.y .. "," .. r.z .. " walking " .. tostring(rat:isWalking()))
  -- After the answer to the ping has gone out.
  g_dispatcher.scheduleEvent("logout", function() g_game.safeLogout() end, 10)
end
function g_game.onGameEnd()
  g_logger.info("game ended")
  g_app.exit()
end
g_game.loginWorld("knight.account", "correct horse", "Aurora", "127.0.0.1", PORT, "Bob", "", "", "")
)lua");
    start({});
    // The script exits only in onGameEnd, so a clean finish needs the whole session through
    // logout.
    EXPECT_EQ(finish(), 0) << output();
    EXPECT_EQ(server.finish(), "");
    // "walking true" holds only while the rat's step is still running when the ping is handled.
    EXPECT_TRUE(inOrder(log("e2emap"), {"things true", "map known", "map described", "player at 100,99,7",
                                        "tile holds Bob", "rat at 103,100,7 walking true", "game ended"}))
        << log("e2emap");
}
