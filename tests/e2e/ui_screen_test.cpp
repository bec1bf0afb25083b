// Screens of the running program: init.lua shows styled widgets, the X pointer hovers and clicks them,
// the program's own screenshot function saves the window, and chosen pixels are compared with the
// values the drawing rules give (never with a picture the program made earlier).
#include "e2e_support.h"

#include <support/FontFiles.h>
#include <support/PngFiles.h>

using namespace e2e;

namespace {

using RGBA = std::array<int, 4>;
// kClear: what the frame is cleared to.
const RGBA kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kYellow{255, 255, 0, 255},
    kClear{0, 0, 0, 0}, kBlack{0, 0, 0, 255}, kWhite{255, 255, 255, 255}, kTeal{0, 255, 255, 255},
    kPink{255, 0, 255, 255};

std::string show(const RGBA& c)
{
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," + std::to_string(c[3]);
}

// A PNG whose texels come from `texel`(x, y).
template<class F> std::string pngOf(int width, int height, F texel)
{
    std::vector<uint8> bytes;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c : texel(x, y))
                bytes.push_back(uint8(c));
    return pngtest::makePng(width, height, 8, 6, pngtest::rgbaRows(width, bytes));
}

class ScreenRun : public ClientRun
{
protected:
    // Runs init.lua (which ends with the screenshot and the exit) and reads the saved screenshot.
    // `pointer` runs once the scene reports "shown", with the X window id in the shell variable form.
    void runScene(const std::string& initLua, const std::function<void(const std::string& window)>& pointer = {})
    {
        script("init.lua", kPrelude + initLua);
        start({});
        ASSERT_TRUE(waitForLog("e2escreen", "shown")) << output();
        if (pointer) pointer("$(xdotool search --sync --onlyvisible --pid " + std::to_string(pid) + " | head -n1)");
        ASSERT_EQ(finish(), 0) << output();
        ASSERT_TRUE(waitForLog("e2escreen", "saved")) << log("e2escreen");
        std::string file;
        for (const auto& entry : fs::recursive_directory_iterator(root / "home")) {
            if (entry.path().filename() == "screenshot.png") file = readFile(entry.path());
        }
        ASSERT_TRUE(pngtest::libpngDecode(file, shot)) << "no screenshot " << file.size();
    }
    RGBA at(int x, int y) const
    {
        const size_t i = (size_t(y) * shot.width + size_t(x)) * 4;
        return {shot.rgba[i], shot.rgba[i + 1], shot.rgba[i + 2], shot.rgba[i + 3]};
    }
    // Every listed pixel, with the failures named.
    void expectPixels(const std::vector<std::tuple<int, int, RGBA, const char*>>& pixels) const
    {
        for (const auto& [x, y, color, what] : pixels)
            EXPECT_EQ(show(at(x, y)), show(color)) << what << " at " << x << "," << y;
    }
    void moveTo(const std::string& window, int x, int y)
    {
        ASSERT_EQ(
            std::system(
                ("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y)).c_str()),
            0);
    }

    pngtest::LibpngImage shot;

private:
    // Logs "shown" once the window has been visible for half a second (frames are drawn), and on
    // g_screen.finish() saves the screenshot, waits for the file and exits.
    static constexpr const char* kPrelude = R"lua(
APP_NAME = "e2escreen"
g_screen = {}
function g_screen.shown()
  -- Frames are drawn once the window is visible, which takes a while on a loaded machine.
  local function check()
    if g_window.isVisible() then
      g_dispatcher.scheduleEvent("screen", function()
        g_logger.info("shown")
        if g_screen.afterShown then g_screen.afterShown() end
      end, 500)
    else
      g_dispatcher.scheduleEvent("screen", check, 50)
    end
  end
  check()
end
function g_screen.finish(delay)
  g_dispatcher.scheduleEvent("screen", function()
    g_app.doScreenshot("screenshot.png")
    local function wait()
      if g_resources.fileExists("/screenshot.png") then
        g_dispatcher.scheduleEvent("screen", function() g_logger.info("saved") g_app.exit() end, 200)
      else
        g_dispatcher.scheduleEvent("screen", wait, 50)
      end
    end
    g_dispatcher.scheduleEvent("screen", wait, 100)
  end, delay or 300)
end
)lua";
};

TEST_F(ScreenRun, BackgroundBorderAndIconFollowTheRulesAfterAHoverAndAClick)
{
    if (!haveTool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    // Four 8 x 8 quadrants: white, teal / yellow, pink.
    writeFile(work / "screens" / "icon.png",
              pngOf(16, 16, [](int x, int y) { return x < 8 ? (y < 8 ? kWhite : kYellow) : (y < 8 ? kTeal : kPink); }));
    // The icon's path is relative to the UI file.
    writeFile(work / "screens" / "box.zuui", R"(UIWidget
  id: box
  rect: 20 30 100 50
  background: red
  border: 2 green
  icon: icon.png
  icon-align: bottomRight
  $hover:
    background: blue
)");
    ASSERT_NO_FATAL_FAILURE(runScene(R"lua(
local box = g_ui.displayUI('/screens/box.zuui')
box.onClick = function(self)
  self:setBorderColorTop('yellow')
  g_screen.finish()
end
g_screen.shown()
)lua",
                                     [&](const std::string& window) {
                                         moveTo(window, 5, 5);
                                         moveTo(window, 60, 50);
                                         ASSERT_TRUE(waitForLog("e2escreen", "shown", 20));
                                         ASSERT_EQ(std::system("xdotool click 1"), 0);
                                     }));
    expectPixels({
        {19, 50, kClear, "left of the widget"},
        {20, 29, kClear, "above the widget"},
        {120, 50, kClear, "right of the widget"},
        {20, 30, kGreen, "top-left corner: the left band lies over the top one"},
        {60, 30, kYellow, "top band, recoloured by the click"},
        {60, 31, kYellow, "top band, second row"},
        {60, 32, kBlue, "hovered background under the top band"},
        {21, 50, kGreen, "left band"},
        {22, 50, kBlue, "background beside the left band"},
        {118, 40, kGreen, "right band"},
        {60, 79, kGreen, "bottom band"},
        {60, 77, kBlue, "background above the bottom band"},
        // A 16 x 16 icon at the bottom right of (20, 30, 119, 79): (104, 64, 119, 79).
        {103, 70, kBlue, "left of the icon"},
        {104, 64, kWhite, "icon texel (0, 0)"},
        {111, 71, kWhite, "icon texel (7, 7)"},
        {112, 64, kTeal, "icon texel (8, 0)"},
        {104, 72, kYellow, "icon texel (0, 8)"},
        {117, 77, kPink, "icon texel (13, 13)"},
        {119, 70, kGreen, "the right band over the icon"},
        {110, 79, kGreen, "the bottom band over the icon"},
    });
}

TEST_F(ScreenRun, BackgroundBoxesSidesAndStretchedIconsOfNestedWidgets)
{
    writeFile(work / "icon.png",
              pngOf(16, 16, [](int x, int y) { return x < 8 ? (y < 8 ? kWhite : kYellow) : (y < 8 ? kTeal : kPink); }));
    ASSERT_NO_FATAL_FAILURE(runScene(R"lua(
local panel = UIWidget.create()
g_ui.getRootWidget():addChild(panel)
panel:setStyleFromNode({ rect = '150 30 100 60', background = 'white',
  ['border-width-left'] = '3', ['border-color-left'] = 'blue', ['border-width-bottom'] = '1' })
local child = UIWidget.create()
panel:addChild(child)
child:setStyleFromNode({ rect = '160 40 40 20', background = 'red', ['background-rect'] = '5 5 10 10',
  icon = '/icon.png', ['icon-rect'] = '20 0 32 32' })
g_screen.afterShown = function() g_screen.finish() end
g_screen.shown()
)lua"));
    expectPixels({
        {150, 60, kBlue, "panel's left band"},
        {152, 60, kBlue, "panel's left band, third column"},
        {153, 60, kWhite, "panel's background"},
        {200, 89, kBlack, "panel's bottom band in the default colour"},
        {200, 88, kWhite, "panel's background above its bottom band"},
        {164, 44, kWhite, "outside the child's background box"},
        {165, 45, kRed, "the child's background box, top-left"},
        {174, 54, kRed, "the child's background box, bottom-right"},
        {175, 54, kWhite, "right of the child's background box"},
        // The icon stretched over (180, 40, 211, 71): each texel two pixels a side.
        {182, 42, kWhite, "stretched icon, first quadrant"},
        {206, 42, kTeal, "stretched icon, second quadrant"},
        {182, 66, kYellow, "stretched icon, third quadrant"},
        {206, 66, kPink, "stretched icon, fourth quadrant"},
        {212, 50, kWhite, "right of the icon"},
    });
}

TEST_F(ScreenRun, TextGlyphsSitInFixedWidthCellsAfterOffsetAndAlignment)
{
    // Every glyph 6 x 8. The glyph of a letter lights the first 1 + code % 5 columns of its top four
    // rows and column 0 of the bottom four: A one column, B two, ..., E five; the sixth never.
    fonttest::FontSpec spec;
    spec.name = "fixed";
    spec.litWidth = [](int code) { return code == 32 ? 0 : 1 + code % 5; };
    spec.extraKeys = {"fixed-glyph-width: 6"};
    fonttest::writeFont(work / "screens", spec);
    writeFile(work / "screens" / "text.zuui", R"(UIWidget
  id: panel
  rect: 0 0 400 200
  UIWidget
    id: left
    rect: 30 40 100 20
    background: blue
    font: fixed
    color: yellow
    text: ABCDE
    text-align: topLeft
    text-offset: 3 4
  UIWidget
    id: right
    rect: 150 40 100 40
    background: red
    font: fixed
    color: #00ffff
    text-align: bottomRight
)");
    ASSERT_NO_FATAL_FAILURE(runScene(R"lua(
g_fonts.importFont('/screens/fixed')
local panel = g_ui.displayUI('/screens/text.zuui')
panel:getChildById('right'):setText('AB\nCDE')
g_screen.afterShown = function() g_screen.finish() end
g_screen.shown()
)lua"));
    expectPixels({
        // Top-left from (30 + 3, 40 + 4): glyph k at x = 33 + 6k, rows 44 to 51.
        {33, 44, kYellow, "A, top row"},
        {34, 44, kBlue, "A lights one column"},
        {33, 51, kYellow, "A's stem, last row"},
        {33, 52, kBlue, "below the glyphs"},
        {32, 44, kBlue, "the text offset, x"},
        {33, 43, kBlue, "the text offset, y"},
        {40, 47, kYellow, "B, second column"},
        {41, 47, kBlue, "right of B's two columns"},
        {61, 47, kYellow, "E, fifth column"},
        {62, 47, kBlue, "E's sixth column"},
        {57, 48, kYellow, "E's stem"},
        {58, 48, kBlue, "right of E's stem"},
        // Bottom-right in (150, 40, 249, 79): the box is 18 x 16, so it starts at (232, 64); the first
        // line (12 wide) is right-aligned within it, at x 238.
        {232, 64, kRed, "the first line's start, moved right"},
        {237, 64, kRed, "left of A"},
        {238, 64, kTeal, "A"},
        {239, 64, kRed, "A lights one column"},
        {245, 67, kTeal, "B, second column"},
        {246, 67, kRed, "right of B"},
        {238, 63, kRed, "above the box"},
        {232, 72, kTeal, "C on the second line"},
        {234, 75, kTeal, "C, third column"},
        {235, 75, kRed, "right of C"},
        {248, 75, kTeal, "E, fifth column"},
        {249, 75, kRed, "E's sixth column, the widget's last"},
        {244, 79, kTeal, "E's stem on the widget's last row"},
        {245, 79, kRed, "right of E's stem"},
    });
}

} // namespace

TEST_F(ScreenRun, ASelectionShowsItsBackgroundHoweverLongTheText)
{
    // Every glyph 6 x 8 and "E" lights only column 0 of its bottom four rows, so a selection's
    // background shows at column 2 of those rows.
    fonttest::FontSpec spec;
    spec.name = "fixed";
    spec.extraKeys = {"fixed-glyph-width: 6"};
    fonttest::writeFont(work / "screens", spec);
    // Beyond what one batch of the draw queue takes: 12,000 characters of six vertices each.
    ASSERT_NO_FATAL_FAILURE(runScene(R"lua(
g_fonts.importFont('/screens/fixed')
for i, length in ipairs({ 5, 12000 }) do
  local edit = UITextEdit.create()
  edit:setFocusable(false)
  edit:setFont('fixed')
  edit:setBackgroundColor('#ff0000')
  edit:setColor('#ffff00')
  edit:setSelectionBackgroundColor('#0000ff')
  edit:setSelectionColor('#00ff00')
  edit:setRect({ x = 20, y = 40 * i, width = 200, height = 8 })
  g_ui.getRootWidget():addChild(edit)
  edit:setText(string.rep('E', length))
  edit:selectAll()
end
g_screen.afterShown = function() g_screen.finish() end
g_screen.shown()
)lua"));
    for (const int y : {40, 80}) {
        SCOPED_TRACE(y == 40 ? "5 characters" : "12,000 characters");
        expectPixels({
            {20, y, kGreen, "the first E in the selection colour"},
            {22, y + 6, kBlue, "the selection's background beside the first E's stem"},
        });
    }
}

TEST_F(ScreenRun, WidgetsShowingOnePictureEachKeepTheirOwnSmoothing)
{
    // Red, green / blue, yellow, each texel drawn two pixels a side by both widgets; the first asks for
    // sharp texels, the second, drawn after it, for smoothed ones.
    writeFile(work / "quad.png", pngOf(2, 2, [](int x, int y) { return y ? (x ? kYellow : kBlue) : (x ? kGreen : kRed); }));
    ASSERT_NO_FATAL_FAILURE(runScene(R"lua(
for i, smooth in ipairs({ 'false', 'true' }) do
  local w = UIWidget.create()
  g_ui.getRootWidget():addChild(w)
  w:setStyleFromNode({ rect = (20 * i) .. ' 10 4 4', ['image-source'] = '/quad.png', ['image-smooth'] = smooth })
end
g_screen.afterShown = function() g_screen.finish() end
g_screen.shown()
)lua"));
    expectPixels({
        {21, 10, kRed, "sharp: texel (0, 0) up to its edge"},
        {22, 10, kGreen, "sharp: texel (1, 0) from its edge"},
        {21, 13, kBlue, "sharp: texel (0, 1)"},
    });
    // Smoothed: a quarter of a texel from the edge, three quarters red and one green.
    const RGBA mixed = at(41, 10);
    EXPECT_NEAR(mixed[0], 191, 3);
    EXPECT_NEAR(mixed[1], 64, 3);
    EXPECT_EQ(mixed[2], 0);
}
