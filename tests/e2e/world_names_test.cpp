// The built client's init.lua reaches the game world's script names that the client registers at start:
// the global functions, the item, thing and container classes, and tiles of g_map. No data files are
// loaded, so an item id is beyond every item type and reads 0.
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

// Without data files every item id is beyond the item types: plain items, the newest lowest, and no
// ground to walk on.
TEST_F(ClientRun, InitScriptStacksThingsOnATileOfTheMap)
{
    script("init.lua", R"lua(
APP_NAME = "e2etiles"
local pos = {x = 100, y = 100, z = 7}
local tile = g_map.createTile(pos)
local a, b = Item.create(100, 1), Item.create(100, 1)
tile:addThing(a, -1)
tile:addThing(b, -1)
tile:addThing(Effect.create(), -1)
g_logger.info("tile " .. #tile:getThings() .. " things, " .. tile:getThingCount() .. " with effects; a at " ..
              tile:getThingStackPos(a) .. ", b at " .. b:getStackPos() .. "; top at " ..
              tile:getTopThing():getStackPos() .. "; walkable " .. tostring(tile:isWalkable(false)) ..
              "; found " .. g_map.getTile(pos):getThingCount())
g_app.onRun = function() g_app.exit() end
)lua");
    start({});
    EXPECT_EQ(finish(), 0) << output();
    EXPECT_TRUE(
        inOrder(log("e2etiles"), {"tile 2 things, 3 with effects; a at 1, b at 0; top at 0; walkable false; found 3"}))
        << log("e2etiles");
}
