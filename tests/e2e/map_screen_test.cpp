// The game world on the screen of the running program: init.lua loads thing types and sprites, fills a
// square of ground by script and shows a map widget from a UI file; the window's screenshot and the
// map's own screenshot are read back at pixels the drawing rules place.
#include "e2e_support.h"

#include <support/DatFiles.h>
#include <support/PngFiles.h>
#include <support/SpriteFiles.h>

using namespace e2e;

namespace {

using RGBA = std::array<int, 4>;

const char* const kScript = R"lua(
APP_NAME = "e2emapscreen"
g_game.setClientVersion(860)
g_logger.info("loaded " .. tostring(g_things.loadDat('/things/t')) .. " " .. tostring(g_sprites.loadSpr('/things/t')))
for x = 95, 105 do
  for y = 95, 105 do
    g_map.addThing(Item.create(100), {x = x, y = y, z = 7}, -1)
  end
end
local map = g_ui.displayUI('/screens/map.zuui')
if map:getId() ~= 'map' then map = map:recursiveGetChildById('map') end
map:setCameraPosition({x = 100, y = 100, z = 7})
g_logger.info("map " .. map:getClassName() .. " " .. tostring(map:isDrawingLights()))
local function saved(file, next)
  local function wait()
    if g_resources.fileExists(file) then next() else g_dispatcher.scheduleEvent("screen", wait, 50) end
  end
  wait()
end
local function check()
  if not g_window.isVisible() then g_dispatcher.scheduleEvent("screen", check, 50) return end
  g_dispatcher.scheduleEvent("screen", function()
    g_app.doScreenshot("screenshot.png")
    g_app.doMapScreenshot("map.png")
    saved("/screenshot.png", function()
      saved("/map.png", function()
        g_dispatcher.scheduleEvent("screen", function() g_logger.info("saved") g_app.exit() end, 200)
      end)
    end)
  end, 500)
end
check()
)lua";

RGBA pixel(const pngtest::LibpngImage& image, int x, int y)
{
    const size_t i = (size_t(y) * image.width + size_t(x)) * 4;
    return {image.rgba[i], image.rgba[i + 1], image.rgba[i + 2], image.rgba[i + 3]};
}

struct PixelCheck
{
    int x, y;
    RGBA color;
    const char* what;
};

void expectPixels(const pngtest::LibpngImage& shot, std::initializer_list<PixelCheck> checks)
{
    for (const PixelCheck& p : checks)
        EXPECT_EQ(pixel(shot, p.x, p.y), p.color) << p.what << " at " << p.x << "," << p.y;
}

fs::path findBelow(const fs::path& dir, const std::string& name)
{
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename() == name) return entry.path();
    return {};
}

} // namespace

TEST_F(ClientRun, MapWidgetShowsTheScriptsGroundAroundTheCamera)
{
    using namespace datfile;
    // Item 100: a ground drawn with one all-red sprite.
    writeFile(work / "things" / "t.dat", file(7, {.items = 100}, {plain(u8(0) + u16(150), 1)}));
    writeFile(work / "things" / "t.spr",
              sprfile::classic(9, {sprfile::pixelRun(0, 1024, sprfile::repeat(std::string("\xFF\x00\x00", 3), 1024))}));
    writeFile(work / "screens" / "map.zuui", "UIMap\n  id: map\n  rect: 0 0 482 354\n  draw-lights: false\n");
    script("init.lua", kScript);
    start({});
    ASSERT_EQ(finish(), 0) << output();
    ASSERT_TRUE(inOrder(log("e2emapscreen"), {"loaded true true", "map UIMap false", "saved"})) << log("e2emapscreen");

    pngtest::LibpngImage shot, map;
    ASSERT_TRUE(pngtest::libpngDecode(readFile(findBelow(root / "home", "screenshot.png")), shot));
    ASSERT_TRUE(pngtest::libpngDecode(readFile(findBelow(root / "home", "map.png")), map));

    // The map rectangle is (1, 1, 480, 352) inside a black frame, showing frame-buffer pixels
    // (32, 32) on at scale 1: the camera's square (100, 100) at (225, 161); the grounds span squares
    // 95..105, columns 93 and 94 (screen x 1 to 64) stay black.
    const RGBA red{255, 0, 0, 255}, black{0, 0, 0, 255};
    expectPixels(shot, {
                           {240, 176, red, "the camera's square, the map's centre"},
                           {225, 161, red, "its top-left pixel"},
                           {65, 176, red, "square 95, the westmost ground"},
                           {64, 176, black, "square 94: no tile"},
                           {0, 0, black, "the frame"},
                           {481, 200, black, "the frame's right side"},
                       });
    // The map's frame buffer: 18 x 14 squares, the camera's square at (256, 192).
    ASSERT_EQ(map.width, 18u * 32u);
    EXPECT_EQ(pixel(map, 256 + 16, 192 + 16), red) << "centre of the map frame buffer";
}

// A clipping panel around the map cuts the map where the panel ends on the screen; the picture inside
// the panel is the map's own, whatever the panel's place.
TEST_F(ClientRun, AClippingPanelCutsTheMapOnTheScreen)
{
    using namespace datfile;
    writeFile(work / "things" / "t.dat", file(7, {.items = 100}, {plain(u8(0) + u16(150), 1)}));
    writeFile(work / "things" / "t.spr",
              sprfile::classic(9, {sprfile::pixelRun(0, 1024, sprfile::repeat(std::string("\xFF\x00\x00", 3), 1024))}));
    // The map of the test above moved by (100, 50): the camera's square at (325, 211), the grounds on
    // x 165..516 and y 51..402. The panel shows 100,50 .. 399,249 of it.
    writeFile(work / "screens" / "map.zuui",
              "UIWidget\n  id: panel\n  rect: 100 50 300 200\n  clipping: true\n"
              "  UIMap\n    id: map\n    rect: 100 50 482 354\n    draw-lights: false\n");
    script("init.lua", kScript);
    start({});
    ASSERT_EQ(finish(), 0) << output();
    ASSERT_TRUE(inOrder(log("e2emapscreen"), {"loaded true true", "map UIMap false", "saved"})) << log("e2emapscreen");

    pngtest::LibpngImage shot;
    ASSERT_TRUE(pngtest::libpngDecode(readFile(findBelow(root / "home", "screenshot.png")), shot));
    const RGBA red{255, 0, 0, 255};
    const struct
    {
        int x, y;
        bool red;
        const char* what;
    } pixels[] = {
        {340, 226, true, "the camera's square"},
        {166, 52, true, "the panel's top-left ground, left of and above the panel in frame-buffer pixels"},
        {399, 249, true, "the panel's last pixel"},
        {400, 150, false, "ground right of the panel"},
        {300, 250, false, "ground below the panel"},
        {500, 380, false, "ground far off the panel"},
    };
    for (const auto& p : pixels)
        EXPECT_EQ(pixel(shot, p.x, p.y) == red, p.red) << p.what << " at " << p.x << "," << p.y;
}

// Two map widgets on one screen, each around its own camera, each show their own ground where they
// stand: red squares around the first camera, blue ones around the second.
TEST_F(ClientRun, TwoMapWidgetsEachShowTheirOwnPartOfTheWorld)
{
    using namespace datfile;
    writeFile(work / "things" / "t.dat",
              file(7, {.items = 101}, {plain(u8(0) + u16(150), 1), plain(u8(0) + u16(150), 2)}));
    writeFile(work / "things" / "t.spr",
              sprfile::classic(9, {sprfile::pixelRun(0, 1024, sprfile::repeat(std::string("\xFF\x00\x00", 3), 1024)),
                                   sprfile::pixelRun(0, 1024, sprfile::repeat(std::string("\x00\x00\xFF", 3), 1024))}));
    writeFile(work / "screens" / "map.zuui",
              "UIWidget\n  id: panel\n  rect: 0 0 600 354\n"
              "  UIMap\n    id: map\n    rect: 0 0 300 354\n    draw-lights: false\n"
              "  UIMap\n    id: other\n    rect: 300 0 300 354\n    draw-lights: false\n");
    // The second camera's ground: squares 199..201 only.
    script("init.lua", kScript + std::string(R"lua(
for x = 199, 201 do
  for y = 199, 201 do
    g_map.addThing(Item.create(101), {x = x, y = y, z = 7}, -1)
  end
end
g_ui.getRootWidget():recursiveGetChildById('other'):setCameraPosition({x = 200, y = 200, z = 7})
)lua"));
    start({});
    ASSERT_EQ(finish(), 0) << output();
    ASSERT_TRUE(inOrder(log("e2emapscreen"), {"loaded true true", "map UIMap false", "saved"})) << log("e2emapscreen");

    pngtest::LibpngImage shot;
    ASSERT_TRUE(pngtest::libpngDecode(readFile(findBelow(root / "home", "screenshot.png")), shot));
    ASSERT_GE(shot.width, 600u);
    // Each map rectangle is 298 x 352 at scale 1, its camera's square at x 133..164 and y 160..191
    // inside it; a square is 32 pixels.
    const RGBA red{255, 0, 0, 255}, blue{0, 0, 255, 255}, black{0, 0, 0, 255};
    expectPixels(shot, {
                           {150, 176, red, "the first camera's square"},
                           {86, 176, red, "the first map: square 98"},
                           {450, 176, blue, "the second camera's square"},
                           {386, 176, black, "the second map: square 198 has no tile"},
                       });
}
