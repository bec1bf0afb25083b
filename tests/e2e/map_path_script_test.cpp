// The built client's init.lua finds paths over a block of ground it lays out itself, and gets the
// directions and the result code as two values.
#include "e2e_support.h"

#include <support/DatFiles.h>

using namespace e2e;

TEST_F(ClientRun, InitScriptFindsAPathAsTwoValues)
{
    using namespace datfile;
    // Client version 0: the ground attribute's code is its own number; no pattern-z byte.
    writeFile(work / "things" / "ground.dat",
              file(7, {.items = 100}, {plain(u8(0) + u16(100), 1, Layout{.patternZ = false})}));
    script("init.lua", R"lua(
APP_NAME = "e2epath"
g_things.loadDat('/things/ground')
g_map.setCentralPosition({x = 100, y = 100, z = 7})
for x = 90, 109 do
  for y = 90, 109 do g_map.addThing(Item.create(100, 1), {x = x, y = y, z = 7}, -1) end
end
local path, result = g_map.findPath({x=100,y=100,z=7}, {x=101,y=101,z=7}, 1000, 0)
g_logger.info("path " .. table.concat(path, ",") .. " result " .. result)
path, result = g_map.findPath({x=100,y=100,z=7}, {x=101,y=101,z=7}, 0, 0)
g_logger.info("limit 0: " .. #path .. " steps, result " .. result)
g_app.onRun = function() g_app.exit() end
)lua");
    start({});
    EXPECT_EQ(finish(), 0) << output();
    EXPECT_TRUE(inOrder(log("e2epath"), {"path 2,1 result 0", "limit 0: 0 steps, result 3"})) << log("e2epath");
}
