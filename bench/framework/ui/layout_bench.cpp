// Layout passes over many children. A vertical box and a grid of 1,000 children, every pass moving
// every child (the spacing alternates), beside a plain loop that computes the same rectangles into a
// vector ("ratio"; no goal is set: reported). And an anchor layout of 100, 300 and 1,000 anchored
// children on a resize of their parent, counting the deferred events the resize posts until the
// dispatcher is quiet again: they must grow linearly with the children, no update storm (goal: at
// most one geometry event per child plus three folded ones: the parent's geometry event, the
// layout's later update and the manager's hover update), reported as "events_per_child".
// Runs without a Lua state: no script field is reached.
#include <benchmark/benchmark.h>
#include <chrono>
#include <framework/core/EventDispatcher.h>
#include <framework/ui/UIAnchorLayout.h>
#include <framework/ui/UIGridLayout.h>
#include <framework/ui/UIVerticalLayout.h>
#include <framework/ui/UIWidget.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int kChildren = 1000;

UIWidgetPtr makeParent(const UILayoutPtr& layout, int children)
{
    const UIWidgetPtr parent = layout->getParentWidget();
    parent->setRect(Rect(0, 0, 800, 600));
    parent->setLayout(layout);
    layout->disableUpdates();
    for (int i = 0; i < children; ++i) {
        const UIWidgetPtr child = stdext::make_shared_object<UIWidget>();
        child->setRect(Rect(0, 0, 40, 12));
        parent->addChild(child);
    }
    layout->enableUpdates();
    g_dispatcher.poll();
    return parent;
}

// The rectangles of a vertical box: full width, one after another with the spacing.
void boxRects(std::vector<Rect>& out, const Rect& room, int height, int spacing)
{
    int y = room.top();
    for (Rect& r : out) {
        r = Rect(room.left(), y, room.width(), height);
        y += height + spacing;
    }
}

void gridRects(std::vector<Rect>& out, const Rect& room, const Size& cell, int spacing, int columns)
{
    for (size_t i = 0; i < out.size(); ++i) {
        const int row = int(i) / columns, column = int(i) % columns;
        out[i] = Rect(room.left() + column * (cell.width() + spacing), room.top() + row * (cell.height() + spacing),
                      cell.width(), cell.height());
    }
}

template<class Pass, class Baseline> void measurePasses(benchmark::State& state, Pass&& pass, Baseline&& baseline)
{
    double subject = 0;
    int spacing = 0;
    for (auto _ : state) {
        spacing ^= 1;
        const auto start = Clock::now();
        pass(spacing);
        subject += since(start);
        state.PauseTiming();
        g_dispatcher.poll(); // each child's geometry event, the folded later update
        state.ResumeTiming();
    }
    std::vector<Rect> rects(kChildren);
    spacing = 0;
    const auto start = Clock::now();
    for (int64_t i = 0; i < state.iterations(); ++i) {
        spacing ^= 1;
        baseline(rects, spacing);
        benchmark::DoNotOptimize(rects.data());
        benchmark::ClobberMemory();
    }
    state.counters["ratio"] = subject / since(start);
    state.counters["us_per_pass"] = subject * 1e6 / double(state.iterations());
    state.SetLabel("no goal set: reported");
}

void BM_VerticalBoxPass(benchmark::State& state)
{
    const UIVerticalLayoutPtr box =
        stdext::make_shared_object<UIVerticalLayout>(stdext::make_shared_object<UIWidget>());
    const UIWidgetPtr parent = makeParent(box, kChildren);
    const Rect room = parent->getPaddingRect();
    measurePasses(
        state, [&](int spacing) { box->setSpacing(spacing); },
        [&](std::vector<Rect>& rects, int spacing) { boxRects(rects, room, 12, spacing); });
    parent->destroy();
    g_dispatcher.poll();
}
BENCHMARK(BM_VerticalBoxPass)->Unit(benchmark::kMicrosecond);

void BM_GridPass(benchmark::State& state)
{
    const UIGridLayoutPtr grid = stdext::make_shared_object<UIGridLayout>(stdext::make_shared_object<UIWidget>());
    grid->setCellSize(Size(20, 20));
    grid->setNumColumns(25);
    const UIWidgetPtr parent = makeParent(grid, kChildren);
    const Rect room = parent->getPaddingRect();
    measurePasses(
        state, [&](int spacing) { grid->setCellSpacing(spacing); },
        [&](std::vector<Rect>& rects, int spacing) { gridRects(rects, room, Size(20, 20), spacing, 25); });
    parent->destroy();
    g_dispatcher.poll();
}
BENCHMARK(BM_GridPass)->Unit(benchmark::kMicrosecond);

// Children in a column, each hung below the one before it, stretched between the parent's left edge
// and its centre; every tenth is centred in the parent instead, every seventh fills it.
void anchorChildren(const UIAnchorLayoutPtr& layout, const UIWidgetPtr& parent)
{
    int i = 0;
    for (const UIWidgetPtr& child : parent->getChildren()) {
        if (i % 10 == 0) {
            layout->centerIn(child, "parent");
        } else if (i % 7 == 0) {
            layout->fill(child, "parent");
        } else {
            layout->addAnchor(child, Fw::AnchorTop, i == 0 ? "parent" : "prev",
                              i == 0 ? Fw::AnchorTop : Fw::AnchorBottom);
            layout->addAnchor(child, Fw::AnchorLeft, "parent", Fw::AnchorLeft);
            layout->addAnchor(child, Fw::AnchorRight, "parent", Fw::AnchorHorizontalCenter);
        }
        ++i;
    }
}

void BM_AnchorLayoutResize(benchmark::State& state)
{
    const int children = int(state.range(0));
    const UIAnchorLayoutPtr layout = stdext::make_shared_object<UIAnchorLayout>(stdext::make_shared_object<UIWidget>());
    const UIWidgetPtr parent = makeParent(layout, children);
    layout->disableUpdates();
    anchorChildren(layout, parent);
    layout->enableUpdates();
    layout->update();
    g_dispatcher.poll();

    double seconds = 0;
    size_t events = 0, maxPolls = 0;
    g_dispatcher.setEventsCounter([&events](int ran) { events += size_t(ran); });
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        const auto start = Clock::now();
        parent->resize(wide ? 1000 : 800, wide ? 700 : 600);
        seconds += since(start);
        state.PauseTiming();
        // Every event the resize led to, directly or through the events it ran.
        size_t polls = 0;
        for (; g_dispatcher.queuedCount() > 0; ++polls)
            g_dispatcher.poll();
        maxPolls = std::max(maxPolls, polls);
        state.ResumeTiming();
    }
    const double perResize = double(events) / double(state.iterations());
    state.counters["events_per_resize"] = perResize;
    state.counters["events_per_child"] = perResize / children;
    state.counters["max_polls_to_settle"] = double(maxPolls);
    state.counters["us_per_resize"] = seconds * 1e6 / double(state.iterations());
    state.SetLabel(perResize <= children + 3 ? "goal met: events <= children + 3"
                                             : "goal MISSED: events > children + 3");
    g_dispatcher.setEventsCounter({});
    parent->destroy();
    g_dispatcher.poll();
}
BENCHMARK(BM_AnchorLayoutResize)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
