// g_game from the program's own init.lua: registered and started by the client before any script
// runs; a script's bad feature index is a Lua error the script catches, and the client goes on.
#include "e2e_support.h"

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
