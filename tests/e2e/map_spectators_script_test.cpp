// g_map's look-around names from init.lua in the running client: a pattern that is not a grid logs its
// error and gives an empty list; the other queries answer over an empty map.
#include "e2e_support.h"

using namespace e2e;

TEST_F(ClientRun, InitScriptAsksForSpectatorsAndSight)
{
    script("init.lua", R"lua(
APP_NAME = "e2espectators"
local pos = {x = 100, y = 100, z = 7}
local list = g_map.getSpectatorsByPattern(pos, "1 1 1", 0)
g_logger.info("pattern " .. type(list) .. " " .. #list)
g_logger.info("around " .. #g_map.getSpectators(pos, true) .. " sight " ..
              tostring(g_map.isSightClear(pos, {x = 103, y = 101, z = 7})) .. " colour " .. g_map.getMinimapColor(pos))
g_app.onRun = function() g_app.exit() end
)lua");
    start({});
    EXPECT_EQ(finish(), 0) << output();
    EXPECT_TRUE(inOrder(log("e2espectators"), {"ERROR: Invalid pattern for getSpectatorsByPattern: 1 1 1",
                                               "pattern table 0", "around 0 sight true colour 255"}))
        << log("e2espectators");
}
