// The game data from init.lua, as a script author loads it: thing types, sprites and item types from
// files the test writes into the work directory.
#include "e2e_support.h"

#include <support/DatFiles.h>
#include <support/ItemFiles.h>
#include <support/SpriteFiles.h>

using namespace e2e;

namespace {

// Client version 0 (no script sets one yet): no pattern-z byte in the records.
const datfile::Layout kOld{.patternZ = false};

// The type is read before the corrupt file is loaded, because that failed load leaves isDatLoaded
// false although a good file was in place. table.concat takes only strings and numbers, so the
// booleans go through tostring.
const char* const kScript = R"lua(
APP_NAME = "e2edata"
local function report(...) g_logger.info(table.concat({...}, ' ')) end
g_things.onLoadDat = function(name) report('onLoadDat', name) end
report('loadDat', tostring(g_things.loadDat('/things/t')), tostring(g_things.isDatLoaded()))
local t = g_things.getThingType(100, 0)
local size = t:getSize()
report('type', size.width, size.height, t:getAnimationPhases(), table.concat(t:getSprites(), ','))
report('corrupt', tostring(g_things.loadDat('/things/bad')), tostring(g_things.isDatLoaded()))
report('sprites', tostring(g_sprites.loadSpr('/things/t')), g_sprites.getSpritesCount())
g_things.loadZub('/things/items.zub')
local item = g_things.getItemType(103)
report('item', item:getServerId(), tostring(g_things.isZubLoaded()))
g_app.onRun = function() g_app.exit() end
)lua";

} // namespace

TEST_F(ClientRun, InitScriptLoadsThingTypesSpritesAndItemTypes)
{
    using namespace datfile;
    std::string codes;
    // The reader gives up on this record, and its error names the 255 codes and the last one, 5.
    for (int i = 0; i < 255; ++i)
        codes += u8(5);
    // Type 100 is 2 wide, 1 high and has 2 phases, so it carries 2 x 1 x 2 = 4 sprite ids.
    writeFile(work / "things" / "t.dat",
              file(7, {.items = 100}, {record("", {{0, 2, 1, 32, 1, 1, 1, 1, 2, {}, {4, 5, 6, 7}}}, kOld)}));
    writeFile(work / "things" / "bad.dat", file(7, {.items = 100}, {plain(codes, 1, kOld)}));
    // Without the length 3 the string would end at the first zero byte.
    const std::string red = sprfile::pixelRun(0, 1, std::string("\xFF\x00\x00", 3));
    // The third sprite is empty but still counts: the script reports 4.
    writeFile(work / "things" / "t.spr", sprfile::classic(9, {red, red, std::nullopt, red}));
    using namespace zubfile;
    // No record has server id 103, in the gap between 101 and 105, yet looking it up must answer
    // 103.
    writeFile(work / "things" / "items.zub",
              zubfile::file(noVersion(), {item(0, serverId(100)), item(0, serverId(101)), item(0, serverId(105))}));
    script("init.lua", kScript);

    start({});
    ASSERT_EQ(finish(), 0) << output();
    // The onLoadDat line comes first because loadDat runs as an argument of report, before report
    // logs.
    EXPECT_TRUE(inOrder(log("e2edata"),
                        {"onLoadDat /things/t.dat", "loadDat true true", "type 2 1 2 4,5,6,7",
                         "ERROR: Failed to read dat '/things/bad.dat': corrupt data (id: 100, category: 0, count: 255, "
                         "lastAttr: 5)'",
                         "corrupt false false", "sprites true 4", "item 103 true"}))
        << log("e2edata");
}
