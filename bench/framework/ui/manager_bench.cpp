// The UI manager's two per-frame jobs.
// Recording: render() of a 2,000-widget tree, every widget drawing one rectangle on the foreground
// pane, beside a plain loop appending as many rectangle records to a preallocated vector (the "ratio"
// counter per pane); BM_RenderFrame does the three panes of one frame, goal: under 1 ms.
// Input: one mouse move dispatched over a stack of 10 nested widgets (hover, collection and the
// offer to each widget), with and without an empty Lua "onMouseMove" on each, beside a bare
// lua_getfield + lua_pcall of an empty function per widget.
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <framework/core/EventDispatcher.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/platform/InputEvent.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/ui/UIManager.h>
#include <lua.hpp>
#include <vector>

namespace {

// Draws its rectangle on the foreground pane, as a widget with a background does.
class Box final : public UIWidget
{
public:
    void drawSelf(Fw::DrawPane pane) override
    {
        if (pane == Fw::ForegroundPane) g_drawQueue->addFilledRect(getRect(), Color::white);
    }
};

UIWidgetPtr addBox(const UIWidgetPtr& parent, const Rect& rect)
{
    const UIWidgetPtr box = stdext::make_shared_object<Box>();
    box->setRect(rect);
    parent->addChild(box);
    return box;
}

// --- recording -------------------------------------------------------------------------------

constexpr int kWidgets = 2000;

// 1 root + 40 columns of 49 or 50 cells: 2,000 widgets, all on screen.
void buildTree()
{
    g_ui.init(false);
    g_ui.resize(Size(1280, 1024));
    const UIWidgetPtr& root = g_ui.getRootWidget();
    int made = 1;
    for (int c = 0; c < 40; ++c) {
        const UIWidgetPtr column = addBox(root, Rect(c * 32, 0, 32, 1024));
        ++made;
        for (int r = 0; made < kWidgets && r < 50 - (c < 39 ? 1 : 0); ++r, ++made)
            addBox(column, Rect(c * 32 + 2, r * 20 + 2, 28, 16));
    }
}

struct RectRecord
{
    Rect rect;
    Color color;
};

// The yardstick of one pane: as many rectangle records appended to a preallocated vector.
void appendRecords(std::vector<RectRecord>& records)
{
    records.clear();
    for (int i = 0; i < kWidgets; ++i)
        records.push_back({Rect(i, i, 16, 16), Color::white});
    benchmark::DoNotOptimize(records.data());
}

void renderPane(Fw::DrawPane pane)
{
    g_drawQueue = stdext::make_shared_object<DrawQueue>();
    g_ui.render(pane);
}

void BM_RenderPane(benchmark::State& state)
{
    const auto pane = static_cast<Fw::DrawPane>(state.range(0));
    buildTree();
    std::vector<RectRecord> records;
    records.reserve(kWidgets);
    compare(state, [&] { renderPane(pane); }, [&] { appendRecords(records); });
    state.counters["items"] = static_cast<double>(g_drawQueue->size());
    g_drawQueue = nullptr;
    g_ui.terminate();
    g_dispatcher.poll(); // the deferred geometry events hold the widgets
}
BENCHMARK(BM_RenderPane)->Arg(Fw::MapBackgroundPane)->Arg(Fw::MapForegroundPane)->Arg(Fw::ForegroundPane);

void BM_RenderFrame(benchmark::State& state)
{
    buildTree();
    std::vector<RectRecord> records;
    records.reserve(kWidgets);
    const double seconds = compare(
        state,
        [] {
            for (Fw::DrawPane pane : {Fw::MapBackgroundPane, Fw::MapForegroundPane, Fw::ForegroundPane})
                renderPane(pane);
        },
        [&] {
            for (int pane = 0; pane < 3; ++pane)
                appendRecords(records);
        });
    reportTimeGoal(state, "frame_ms", seconds * 1e3, 1, "ms");
    g_drawQueue = nullptr;
    g_ui.terminate();
    g_dispatcher.poll(); // the deferred geometry events hold the widgets
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMicrosecond);

// --- input -----------------------------------------------------------------------------------

constexpr int kDepth = 10;

void BM_MouseMoveDispatch(benchmark::State& state)
{
    const bool withHandlers = state.range(0) != 0;
    g_lua.init();
    g_lua.bindClass<UIWidget, LuaObject>();
    g_ui.init(false);
    g_ui.resize(Size(800, 600));
    UIWidgetPtr parent = g_ui.getRootWidget();
    for (int i = 0; i < kDepth; ++i) {
        const UIWidgetPtr widget = stdext::make_shared_object<UIWidget>();
        widget->setRect(Rect(0, 0, 100, 100));
        parent->addChild(widget);
        if (withHandlers) {
            g_lua.compileChunk("return function() end", "=bench");
            g_lua.protectedCall(0, 1);
            widget->setField("onMouseMove");
        }
        parent = widget;
    }

    // The baseline's widgets: tables holding the same empty function.
    lua_State* L = g_lua.getState();
    luaL_dostring(L, "fields = {} for i = 1, 10 do fields[i] = { onMouseMove = function() end } end");
    lua_getglobal(L, "fields");
    const int fields = lua_gettop(L);

    InputEvent event;
    event.reset(Fw::InputMouseMove);
    event.mousePos = Point(50, 50);
    event.mouseMoved = Point(1, 0);
    compare(
        state, [&] { g_ui.inputEvent(event); },
        [&] {
            for (int i = 1; i <= kDepth; ++i) {
                lua_rawgeti(L, fields, i);
                lua_getfield(L, -1, "onMouseMove");
                lua_pcall(L, 0, 0, 0);
                lua_pop(L, 1);
            }
        });
    state.SetLabel(withHandlers ? "Lua handler on each widget; no goal: reported" : "no handlers; no goal: reported");
    lua_settop(L, 0);
    g_ui.terminate();
    g_dispatcher.poll();
    g_lua.closeState();
}
BENCHMARK(BM_MouseMoveDispatch)->ArgName("handlers")->Arg(0)->Arg(1);

} // namespace
