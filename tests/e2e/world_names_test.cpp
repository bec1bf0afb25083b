// The built client's init.lua reaches the game world's script names that the client registers at start:
// the global functions and the item, thing and container classes. No data files are loaded, so an item
// id is beyond every item type and reads 0.
#include "e2e_support.h"

using namespace e2e;

TEST_F(ClientRun, InitScriptReachesTheWorldNames)
{
    script("init.lua", R"lua(
APP_NAME = "e2eworld"
local item = Item.create(100, 5)
g_logger.info("direction " .. getDirectionFromPos({x = 100, y = 100, z = 7}, {x = 99, y = 101, z = 7}) ..
              " angle " .. getAngleFromPos({x = 1, y = 1, z = 7}, {x = 1, y = 1, z = 0}) ..
              " item " .. item:getId() .. "," .. item:getCount() .. "," .. Item.create():getId() ..
              " thing " .. tostring(Thing.isItem(item)) .. " container " .. type(Container.getSlotPosition))
local ok, err = pcall(getAngleFromPos, nil, {})
g_logger.info("nil position: " .. err)
g_app.onRun = function() g_app.exit() end
)lua");
    start({});
    EXPECT_EQ(finish(), 0) << output();
    EXPECT_TRUE(inOrder(log("e2eworld"), {"direction 6 angle -1 item 0,1,0 thing true container function",
                                          "nil position: ", "attempt to cast a 'nil' lua value to 'Position'"}))
        << log("e2eworld");
}
