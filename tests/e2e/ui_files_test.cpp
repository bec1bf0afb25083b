// The built program builds a window from a module's files: init.lua imports a style file and shows a
// UI file of 31 widgets through the resource layer, then logs each widget's id and rectangle. The
// window and its rows place their children in grids that their script classes set up, so every
// rectangle follows from a few numbers written here.
#include "e2e_support.h"

using namespace e2e;

namespace {

// The window at (10, 20), 200 x 150 with padding 5, holds three rows in a one-column grid of
// 190 x 40 cells spaced 4; each row holds nine cells in a five-column grid of 30 x 16 cells spaced 2.
constexpr int kRows = 3, kCells = 9;

std::string line(const std::string& id, int x, int y, int width, int height)
{
    return "widget " + id + " " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " +
           std::to_string(height) + "\n";
}

std::string uiFile()
{
    std::string text = "Window\n  id: window\n";
    for (int row = 1; row <= kRows; ++row) {
        text += "  Row\n    id: row" + std::to_string(row) + "\n";
        for (int cell = 1; cell <= kCells; ++cell)
            text += "    Cell\n      id: cell" + std::to_string(row) + "_" + std::to_string(cell) + "\n";
    }
    return text;
}

std::string expectedTree()
{
    std::string text = line("window", 10, 20, 200, 150);
    for (int row = 0; row < kRows; ++row) {
        const int rowX = 10 + 5, rowY = 20 + 5 + row * (40 + 4);
        text += line("row" + std::to_string(row + 1), rowX, rowY, 190, 40);
        for (int cell = 0; cell < kCells; ++cell) {
            text += line("cell" + std::to_string(row + 1) + "_" + std::to_string(cell + 1), rowX + (cell % 5) * 32,
                         rowY + (cell / 5) * 18, 30, 16);
        }
    }
    return text;
}

} // namespace

TEST_F(ClientRun, AModuleWindowIsBuiltFromItsStyleAndUIFiles)
{
    writeFile(work / "modules" / "e2e_window" / "styles.zuui", R"(
Cell < UIWidget
Grid < UIWidget
  __class: E2EGrid
Row < Grid
  __class: E2ERow
#Window < Grid
  __class: E2EWindow
)");
    writeFile(work / "modules" / "e2e_window" / "window.zuui", uiFile());
    script("init.lua", R"lua(
APP_NAME = "e2efiles"
local function grid(cellWidth, cellHeight, columns, lines)
  local widget = UIWidget.create()
  local layout = UIGridLayout.create(widget)
  layout:setCellSize({ width = cellWidth, height = cellHeight })
  layout:setCellSpacing(4 - (columns > 1 and 2 or 0))
  layout:setNumColumns(columns)
  layout:setNumLines(lines)
  widget:setLayout(layout)
  return widget
end
E2ERow = { create = function() return grid(30, 16, 5, 2) end }
E2EWindow = { create = function()
  local widget = grid(190, 40, 1, 3)
  widget:setRect({ x = 10, y = 20, width = 200, height = 150 })
  widget:setPadding(5)
  return widget
end }
assert(g_ui.importStyle('/modules/e2e_window/styles'))
local window = g_ui.displayUI('/modules/e2e_window/window.zuui')
local function dump(widget)
  local r = widget:getRect()
  g_logger.info(table.concat({ 'widget', widget:getId(), r.x, r.y, r.width, r.height }, ' '))
  for _, child in ipairs(widget:getChildren()) do dump(child) end
end
g_app.onRun = function()
  g_dispatcher.scheduleEvent('dumpTree', function()
    g_logger.info('class ' .. g_ui.getStyleClass('Window') .. ' ' .. window:getStyleName())
    dump(window)
    g_logger.info('tree done')
    g_app.exit()
  end, 100)
end
)lua");
    start({});
    ASSERT_TRUE(waitForLog("e2efiles", "tree done")) << output();
    EXPECT_EQ(finish(), 0) << output();
    const std::string log = this->log("e2efiles");
    EXPECT_NE(log.find("class E2EWindow Window\n"), std::string::npos) << log;
    const size_t first = log.find("widget window");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.substr(first, log.find("tree done") - first), expectedTree());
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

// Two faults a script author meets, through the built program: an anchor cycle is reported once and
// then keeps still (frames go on, the log stays small), and a UI text with two main widgets keeps the
// first in its parent, where getChildById finds it.
TEST_F(ClientRun, AnAnchorCycleSettlesAndASecondMainWidgetLeavesTheFirst)
{
    script("init.lua", R"lua(
APP_NAME = "e2ecycle"
Keep = {}
g_app.onRun = function()
  local root = g_ui.getRootWidget()
  local a = g_ui.createWidget("UIWidget", root)
  local b = g_ui.createWidget("UIWidget", root)
  a:setId("a") b:setId("b")
  a:setRect({ x = 10, y = 10, width = 20, height = 20 })
  b:setRect({ x = 50, y = 10, width = 20, height = 20 })
  local left, right = 3, 4
  a:addAnchor(left, "b", right)
  b:addAnchor(left, "a", right)
  Keep.first = a:getX() .. "," .. b:getX()
  g_ui.loadUIFromString("UIWidget\n  id: one\nUIWidget\n  id: two\n", root)
  local one = root:getChildById("one")
  g_logger.info("first main widget kept: " .. tostring(one ~= nil) .. ", second: " ..
    tostring(root:getChildById("two") ~= nil))
  Keep.frames = 0
  Keep.check = function()
    Keep.frames = Keep.frames + 1
    if Keep.frames == 20 then
      g_logger.info("after 20 turns: " .. a:getX() .. "," .. b:getX() .. " (placed at " .. Keep.first .. ")")
      g_app.exit()
    end
  end
  Keep.event = g_dispatcher.cycleEvent("check", Keep.check, 20)
end
)lua");
    start({});
    EXPECT_EQ(finish(), 0) << output();
    const std::string text = log("e2ecycle");
    EXPECT_TRUE(inOrder(text, {"is recursively anchored to itself", "cannot have multiple main widgets in zuui files",
                               "first main widget kept: true, second: false", "after 20 turns: "}))
        << text;
    size_t reports = 0;
    for (size_t at = text.find("recursively anchored"); at != std::string::npos;
         at = text.find("recursively anchored", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << text;
    const size_t after = text.find("after 20 turns: ");
    ASSERT_NE(after, std::string::npos);
    const std::string line = text.substr(after, text.find('\n', after) - after);
    const size_t placedAt = line.find(" (placed at ");
    EXPECT_EQ(line.substr(16, placedAt - 16) + ")", line.substr(placedAt + 12)) << line;
}
