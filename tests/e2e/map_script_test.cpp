// The built client's init.lua finds g_map as the client's start leaves it: the default aware range,
// animations shown, no centre; a nil position is refused with the cast error.
#include "e2e_support.h"

using namespace e2e;

TEST_F(ClientRun, InitScriptFindsTheMapAsTheStartLeavesIt)
{
    script("init.lua", R"lua(
APP_NAME = "e2emap"
local range = g_map.getAwareRange()
g_logger.info("aware " .. range.width .. "x" .. range.height .. " animations " ..
              tostring(g_map.isShowingAnimations()) .. " centre " .. tostring(g_map.getCentralPosition()))
local ok, err = pcall(g_map.getTile, nil)
g_logger.info("nil tile: " .. err)
g_app.onRun = function() g_app.exit() end
)lua");
    start({});
    EXPECT_EQ(finish(), 0) << output();
    EXPECT_TRUE(inOrder(log("e2emap"), {"aware 22x18 animations true centre nil",
                                        "nil tile: ", "attempt to cast a 'nil' lua value to 'Position'"}))
        << log("e2emap");
}
