#pragma once

// The UI test program's fixture: a real Lua state with the framework's names, the UI manager with its
// root, the logic dispatcher polled by hand, a frame clock the test sets, a stand-in window whose mouse
// position the test sets, input events injected into the manager, log lines read from the logger's
// history, styles written as markup text, and what a widget records in a fresh draw queue. Widgets made
// through the fixture are destroyed at the end; any widget that reaches its destructor undestroyed fails
// the test.
#include "StandInWindow.h"

#include <framework/core/Clock.h>
#include <framework/core/EventDispatcher.h>
#include <framework/core/Extras.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/markup/ZUMLDocument.h>
#include <framework/platform/InputEvent.h>
#include <framework/platform/Mouse.h>
#include <framework/stdext/Logger.h>
#include <framework/ui/UIManager.h>
#include <gmock/gmock.h>
#include <string>
#include <support/LogLines.h>
#include <support/LuaTest.h>
#include <vector>

class UITest : public LuaTest
{
protected:
    void SetUp() override
    {
        setMillis(kStartMillis);
        // Away from every widget until a test moves it.
        g_standInWindow.setMousePosition(Point(-100, -100));
        g_lua.init();
        luaapi::registerFramework();
        g_ui.init(false);
        m_log = LogLines();
    }

    void TearDown() override
    {
        g_drawQueue = nullptr;
        g_extras.debugWidgets = false;
        for (const UIWidgetPtr& widget : m_made) {
            if (!widget->isDestroyed()) widget->destroy();
        }
        m_made.clear();
        g_ui.terminate();
        g_ui.setDebugBoxesDrawing(false);
        g_mouse.terminate();
        while (g_mouse.isCursorChanged())
            g_mouse.popCursor("");
        // Deferred geometry and style events hold their widgets; script values hold theirs.
        g_dispatcher.poll();
        g_lua.closeState();
        // Lines a test read through logged() were expected; the rest may not report a leak.
        for (const std::string& line : m_log.newLines())
            EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("was not explicitly destroyed")));
    }

    // A detached widget with the id (the counter's id when empty), destroyed by the fixture.
    UIWidgetPtr make(const std::string& id = {})
    {
        UIWidgetPtr widget = stdext::make_shared_object<UIWidget>();
        if (!id.empty()) widget->setId(id);
        m_made.push_back(widget);
        return widget;
    }
    UIWidgetPtr makeChild(const UIWidgetPtr& parent, const std::string& id)
    {
        UIWidgetPtr widget = make(id);
        parent->addChild(widget);
        return widget;
    }
    UIWidgetPtr makeChild(const UIWidgetPtr& parent, const std::string& id, const Rect& rect)
    {
        UIWidgetPtr widget = makeChild(parent, id);
        widget->setRect(rect);
        return widget;
    }

    // The log lines (with their level prefix) since the last call.
    std::vector<std::string> logged() { return m_log.newLines(); }

    // The first node of the markup, as a style file would give it.
    static ZUMLNodePtr style(const std::string& text)
    {
        const ZUMLDocumentPtr document = ZUMLDocument::parseString(text, "test.zuml");
        return document->children().at(0);
    }

    static void poll() { g_dispatcher.poll(); }

    // What the widget records on the pane, in a fresh queue.
    static DrawQueuePtr record(const UIWidgetPtr& widget, Fw::DrawPane pane = Fw::ForegroundPane)
    {
        g_drawQueue = stdext::make_shared_object<DrawQueue>();
        widget->draw(widget->getRect(), pane);
        return g_drawQueue;
    }

    // --- the frame clock ---
    static constexpr ticks_t kStartMillis = 1000000;
    static void setMillis(ticks_t millis) { g_clock.updateTo(millis * 1000); }
    // Moves the clock on and runs what fell due.
    static void advance(ticks_t millis)
    {
        setMillis(g_clock.millis() + millis);
        poll();
    }

    // --- input, as the window hands it over: its mouse position first, then the event ---
    static InputEvent mouseEvent(Fw::InputEventType type, const Point& pos)
    {
        InputEvent event;
        event.reset(type);
        event.mousePos = pos;
        return event;
    }
    static void inject(const InputEvent& event)
    {
        if (event.type >= Fw::InputMousePress) g_standInWindow.setMousePosition(event.mousePos);
        g_ui.inputEvent(event);
    }
    void press(const Point& pos, Fw::MouseButton button = Fw::MouseButtonLeft)
    {
        InputEvent event = mouseEvent(Fw::InputMousePress, pos);
        event.mouseButton = button;
        inject(event);
    }
    void release(const Point& pos, Fw::MouseButton button = Fw::MouseButtonLeft)
    {
        InputEvent event = mouseEvent(Fw::InputMouseRelease, pos);
        event.mouseButton = button;
        inject(event);
    }
    void click(const Point& pos)
    {
        press(pos);
        release(pos);
    }
    // A move from where the pointer was.
    void moveTo(const Point& pos)
    {
        InputEvent event = mouseEvent(Fw::InputMouseMove, pos);
        event.mouseMoved = pos - g_window.getMousePosition();
        inject(event);
    }
    void wheel(const Point& pos, Fw::MouseWheelDirection direction)
    {
        InputEvent event = mouseEvent(Fw::InputMouseWheel, pos);
        event.wheelDirection = direction;
        inject(event);
    }
    static void key(Fw::InputEventType type, Fw::Key keyCode, int autoRepeatTicks = 0)
    {
        InputEvent event;
        event.reset(type);
        event.keyCode = keyCode;
        event.autoRepeatTicks = autoRepeatTicks;
        inject(event);
    }

    // --- the script journal ---
    // listen(widget, 'onClick', ...) and listenGlobal('onKeyDown', ...) make each field append
    // "<id or g_ui> <field> <arguments>" to the journal (points "x,y", widgets by id) and answer
    // answers['<id>.<field>'].
    void openJournal() { run(kJournalScript); }
    // The entries since the last call, joined by "; ".
    std::string journal()
    {
        const std::string text = eval("return table.concat(journal, '; ')");
        run("journal = {}");
        return text;
    }
    void answer(const std::string& widgetField, const std::string& value)
    {
        run("answers['" + widgetField + "'] = " + value);
    }

    // The ids of the widgets, joined by blanks.
    static std::string ids(const UIWidgetList& widgets)
    {
        std::string text;
        for (const UIWidgetPtr& widget : widgets)
            text += (text.empty() ? "" : " ") + (widget ? widget->getId() : std::string("null"));
        return text;
    }

private:
    static constexpr const char* kJournalScript = R"lua(
journal, answers = {}, {}
local function show(v)
  if type(v) == 'table' then return v.x .. ',' .. v.y end
  if type(v) == 'userdata' then return v:getId() end
  return tostring(v)
end
local function recorder(owner, field)
  return function(...)
    local args, first = { ... }, 1
    local name = owner
    if not name then name, first = args[1]:getId(), 2 end
    local parts = { name, field }
    for i = first, select('#', ...) do parts[#parts + 1] = show(args[i]) end
    journal[#journal + 1] = table.concat(parts, ' ')
    return answers[name .. '.' .. field]
  end
end
function listen(widget, ...)
  for _, field in ipairs({ ... }) do widget[field] = recorder(nil, field) end
end
function listenGlobal(...)
  for _, field in ipairs({ ... }) do g_ui[field] = recorder('g_ui', field) end
end
)lua";

    std::vector<UIWidgetPtr> m_made;
    LogLines m_log;
};
