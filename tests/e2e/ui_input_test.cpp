// The pointer of the X server reaching widgets through the running program: hover, press, release and
// click on two widgets that init.lua builds.
#include "e2e_support.h"

using namespace e2e;

// The script logs every callback, and the test waits on those log lines between pointer steps, so
// each step starts only after the program has handled the one before it.
TEST_F(ClientRun, PointerMovesAndClicksReachTheWidgetsUnderIt)
{
    if (!haveTool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    // Both widgets cover y 20 to 119; "left" covers x 20 to 119 and "right" x 200 to 299, which
    // leaves a gap between them.
    script("init.lua", R"lua(
APP_NAME = "e2eui"
local function log(...) g_logger.info(table.concat({ ... }, " ")) end
local function widget(id, x)
  local w = UIWidget.create()
  w:setId(id)
  w:setRect({ x = x, y = 20, width = 100, height = 100 })
  g_ui.getRootWidget():addChild(w)
  w.onHoverChange = function(self, hovered) log(id, "hover", tostring(hovered)) end
  w.onMousePress = function(self, pos, button) log(id, "press", pos.x, pos.y, button) end
  w.onMouseRelease = function(self, pos, button) log(id, "release", pos.x, pos.y, button) end
  w.onClick = function(self, pos) log(id, "click", pos.x, pos.y) end
end
widget("left", 20)
widget("right", 200)
g_app.onRun = function() log("running") end
)lua");
    start({});
    ASSERT_TRUE(waitForLog("e2eui", "running")) << output();
    // Shell text, not an id: each std::system call that contains it runs the search again.
    const std::string window = "$(xdotool search --sync --onlyvisible --pid " + std::to_string(pid) + " | head -n1)";
    // Coordinates inside the window, which shows the user interface at scale 1.
    const auto moveTo = [&](int x, int y) {
        return std::system(
            ("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y)).c_str());
    };
    // Starts outside both widgets, so the next move has to enter the left one.
    ASSERT_EQ(moveTo(5, 5), 0);
    ASSERT_EQ(moveTo(50, 60), 0);
    ASSERT_TRUE(waitForLog("e2eui", "left hover true", 20)) << log("e2eui");
    ASSERT_EQ(std::system("xdotool click 1"), 0);
    ASSERT_TRUE(waitForLog("e2eui", "left click", 20)) << log("e2eui");
    // Pressed on the right one, released outside it: no click there.
    ASSERT_EQ(moveTo(250, 60), 0);
    ASSERT_EQ(std::system("xdotool mousedown 1"), 0);
    // x 150 lies in the gap, yet the release is still expected at the right widget, which took the
    // press.
    ASSERT_EQ(moveTo(150, 60), 0);
    ASSERT_EQ(std::system("xdotool mouseup 1"), 0);
    ASSERT_TRUE(waitForLog("e2eui", "right release 150 60 1", 20)) << log("e2eui");

    EXPECT_TRUE(inOrder(log("e2eui"), {"left hover true", "left press 50 60 1", "left release 50 60 1",
                                       "left click 50 60", "left hover false", "right hover true",
                                       "right press 250 60 1", "right hover false", "right release 150 60 1"}))
        << log("e2eui");
    EXPECT_EQ(log("e2eui").find("right click"), std::string::npos) << log("e2eui");
    // The script never calls g_app.exit(), so this signal ends the program, and finish() must
    // still return 0.
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(), 0) << output();
}
