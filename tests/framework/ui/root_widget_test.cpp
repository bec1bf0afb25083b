// The UI manager's root widget and the scripts' global input handlers (g_ui.onKeyDown and the others).
#include <support/LuaTest.h>

#include <framework/core/EventDispatcher.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/platform/InputEvent.h>
#include <framework/stdext/Stats.h>
#include <framework/ui/UIManager.h>
#include <framework/ui/UIWidget.h>

#include <gtest/gtest.h>

namespace {

// Drives the UI manager through one lifetime: init makes the root widget, resize gives it its
// rectangle, input events reach script handlers, and terminate releases it. The fixture opens a
// fresh Lua state for each test and closes it afterwards. Handlers append what they receive to the
// global `calls` table, which the C++ side reads back as text.
class UiRootTest : public LuaTest
{
protected:
    void SetUp() override
    {
        g_lua.init();
        run("calls = {}");
    }
    void TearDown() override { g_lua.closeState(); }
};

} // namespace

TEST_F(UiRootTest, RootWidgetAndScriptInputHandlers)
{
    // Widgets reach scripts as objects of their registered class.
    luaapi::registerFramework();
    // Taken before init, so the later checks compare differences and hold whatever the count was
    // at the start.
    const size_t widgets = g_stats.liveWidgetCount();
    g_ui.init(false);
    ASSERT_TRUE(g_ui.getRootWidget());
    EXPECT_EQ(g_ui.getRootWidget()->getId(), "root");
    EXPECT_EQ(g_stats.liveWidgetCount(), widgets + 1);
    g_ui.resize(Size(800, 600));
    EXPECT_EQ(g_ui.getRootWidget()->getRect(), Rect(0, 0, 800, 600));

    // Points arrive as tables and are written "x,y"; other arguments go through tostring. Mouse
    // position (7, 9) with movement (2, 3) thus becomes "move 7,9 2,3".
    run(R"lua(
g_ui = g_ui or {}
local function record(name) return function(...)
  local parts = { name }
  for _, v in ipairs({...}) do
    parts[#parts + 1] = type(v) == 'table' and (v.x .. ',' .. v.y) or tostring(v)
  end
  calls[#calls + 1] = table.concat(parts, ' ')
  return true
end end
g_ui.onKeyDown = record('down')
g_ui.onKeyPress = record('press')
g_ui.onKeyText = record('text')
g_ui.onMousePress = record('mouse')
g_ui.onMouseMove = record('move')
g_ui.onMouseWheel = record('wheel')
)lua");

    struct Case
    {
        Fw::InputEventType type;
        const char* expected;
    };
    const Case cases[] = {
        {Fw::InputKeyDown, "down 65 1"},     {Fw::InputKeyPress, "press 65 1 40"}, {Fw::InputKeyText, "text a"},
        {Fw::InputMousePress, "mouse 7,9 1"}, {Fw::InputMouseMove, "move 7,9 2,3"}, {Fw::InputMouseWheel, "wheel 7,9 1"},
        {Fw::InputKeyUp, nullptr}, // no handler: skipped
    };
    for (const Case& c : cases) {
        InputEvent event;
        // Every field is filled whatever the type, so the expected text shows which ones each
        // handler is passed.
        event.reset(c.type);
        event.keyCode = Fw::KeyA;
        event.keyText = "a";
        event.keyboardModifiers = Fw::ModifierCtrl;
        event.autoRepeatTicks = 40;
        event.mousePos = Point(7, 9);
        event.mouseMoved = Point(2, 3);
        event.mouseButton = Fw::MouseButtonLeft;
        event.wheelDirection = Fw::WheelUp;
        // The handlers look up `calls` by name when they run, so they write to this new table.
        // Without it, key up would find the wheel's entry instead of nil.
        run("calls = {}");
        g_ui.inputEvent(event);
        EXPECT_EQ(eval("return calls[1]"), c.expected ? c.expected : "nil");
    }

    g_ui.terminate();
    EXPECT_FALSE(g_ui.getRootWidget());
    // The resize's deferred geometry event holds the root, and so do the userdata of its callbacks.
    g_dispatcher.poll();
    // Must follow the poll, which can still run callbacks that create userdata.
    g_lua.fullGarbageCollect();
    EXPECT_EQ(g_stats.liveWidgetCount(), widgets);
}
