// The built client's init.lua fills g_healthBars and reads the entries back, and the session's local
// player answers its own names: an inventory slot beyond the sixteen is nil.
#include "e2e_support.h"

using namespace e2e;

TEST_F(ClientRun, InitScriptAddsHealthBarBackgroundsAndReadsTheLocalPlayer)
{
    // The five numbers are the offset, the bar's offset and the height: -2,-3 then 1,2 then 6 for
    // health. Health and mana entries are numbered separately, so the first of each is 1. The
    // player has to be fetched between loginWorld and cancelLogin, while the session exists.
    script("init.lua", R"lua(
APP_NAME = "e2ebars"
g_healthBars.addHealthBackground("/missing-bar.png", -2, -3, 1, 2, 6)
g_healthBars.addManaBackground("/missing-mana.png", 4, 5, 6, 7, 8)
local o, b = g_healthBars.getHealthBarOffset(1), g_healthBars.getManaBarOffsetBar(1)
g_logger.info("health 1 " .. g_healthBars.getHealthBarPath(1) .. " " .. o.x .. "," .. o.y .. " height " ..
              g_healthBars.getHealthBarHeight(1) .. "; mana 1 bar " .. b.x .. "," .. b.y .. " height " ..
              g_healthBars.getManaBarHeight(1) .. "; entry 0 '" .. g_healthBars.getHealthBarPath(0) .. "' " ..
              g_healthBars.getManaBarHeight(0) .. "; health 2 " .. g_healthBars.getHealthBarHeight(2))
-- A session's local player, made by starting a login that is cancelled at once.
g_game.setProtocolVersion(860)
g_game.loginWorld("account", "password", "World", "127.0.0.1", 1, "Knight", "", "", "")
local player = g_game.getLocalPlayer()
g_logger.info("slot 99 " .. tostring(player:getInventoryItem(99)) .. " slot 3 " ..
              tostring(player:getInventoryItem(3)) .. " walking " .. tostring(player:isPreWalking()))
g_game.cancelLogin()
g_app.onRun = function() g_app.exit() end
)lua");
    start({});
    // A wrong exit status does not stop the test here, so the log is still compared and printed.
    EXPECT_EQ(finish(), 0) << output();
    // Entry 0 and an index past the end, health 2, answer with an empty path or height 0 and raise
    // no error that would end the script.
    EXPECT_TRUE(inOrder(log("e2ebars"), {"health 1 /missing-bar.png -2,-3 height 6; mana 1 bar 6,7 height 8; "
                                         "entry 0 '' 0; health 2 0",
                                         "slot 99 nil slot 3 nil walking false"}))
        << log("e2ebars");
}
