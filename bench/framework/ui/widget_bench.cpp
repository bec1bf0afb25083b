// Appending children to a widget beside std::deque::push_back of the same widgets (the "ratio" counter,
// and at 10,000 children how that ratio grew from 1,000: addChild scans for duplicates and derives the
// new child's position, so appending n children costs O(n^2)); and disabling the root of a 2,000-widget
// tree whose widgets all have a "$disabled" block (state spread plus style re-application) beside the
// bare markup work of that re-application: one clone and merge of the block per widget.
// Runs without a Lua state: no script field is reached.
#include <benchmark/benchmark.h>
#include <chrono>
#include <deque>
#include <framework/markup/ZUMLDocument.h>
#include <framework/ui/UIWidget.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<UIWidgetPtr> makeWidgets(size_t count)
{
    std::vector<UIWidgetPtr> widgets;
    for (size_t i = 0; i < count; ++i)
        widgets.push_back(stdext::make_shared_object<UIWidget>());
    return widgets;
}

// --- appending ---------------------------------------------------------------------------------

double s_ratioAt1000 = 0;

void BM_AppendChildren(benchmark::State& state)
{
    const size_t count = static_cast<size_t>(state.range(0));
    double subject = 0, baseline = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const UIWidgetPtr parent = stdext::make_shared_object<UIWidget>();
        const std::vector<UIWidgetPtr> children = makeWidgets(count);
        state.ResumeTiming();
        auto start = Clock::now();
        for (const UIWidgetPtr& child : children)
            parent->addChild(child);
        subject += since(start);

        std::deque<UIWidgetPtr> plain;
        start = Clock::now();
        for (const UIWidgetPtr& child : children)
            plain.push_back(child);
        baseline += since(start);
        benchmark::DoNotOptimize(plain.back().get());

        state.PauseTiming();
        parent->destroy(); // and the children with it
        state.ResumeTiming();
    }
    const double ratio = subject / baseline;
    state.counters["ratio"] = ratio;
    if (count == 1000)
        s_ratioAt1000 = ratio;
    else if (s_ratioAt1000 > 0)
        state.counters["growth_from_1000"] = ratio / s_ratioAt1000;
    state.SetLabel("no goal set: reported");
}
BENCHMARK(BM_AppendChildren)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// --- disabling a styled tree ---------------------------------------------------------------------

constexpr int kBranches = 40;
constexpr int kLeavesPerBranch = 48; // 1 root + 40 branches + 40 * 48 leaves = 1961, with the extra 39 leaves 2000
constexpr int kExtraLeaves = 39;

const char* const kStyle = "Widget\n"
                           "  text: on\n"
                           "  color: white\n"
                           "  $disabled\n"
                           "    text: off\n"
                           "    color: gray\n";

void BM_DisableStyledTree(benchmark::State& state)
{
    const ZUMLNodePtr style = ZUMLDocument::parseString(kStyle, "bench.zuml")->children().at(0);
    std::vector<UIWidgetPtr> all;
    const UIWidgetPtr root = stdext::make_shared_object<UIWidget>();
    all.push_back(root);
    for (int b = 0; b < kBranches; ++b) {
        const UIWidgetPtr branch = stdext::make_shared_object<UIWidget>();
        root->addChild(branch);
        all.push_back(branch);
        const int leaves = kLeavesPerBranch + (b < kExtraLeaves ? 1 : 0);
        for (int l = 0; l < leaves; ++l) {
            const UIWidgetPtr leaf = stdext::make_shared_object<UIWidget>();
            branch->addChild(leaf);
            all.push_back(leaf);
        }
    }
    for (const UIWidgetPtr& widget : all)
        widget->setStyleFromNode(style->clone());

    double subject = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        root->setEnabled(false);
        subject += since(start);
        state.PauseTiming();
        root->setEnabled(true);
        state.ResumeTiming();
    }

    // Baseline: the markup work alone, one clone and merge of the state block per widget.
    const ZUMLNodePtr block = style->children().back();
    const auto start = Clock::now();
    for (int64_t i = 0; i < state.iterations(); ++i) {
        for (size_t w = 0; w < all.size(); ++w) {
            const ZUMLNodePtr merged = ZUMLNode::create();
            merged->merge(block->clone());
            benchmark::DoNotOptimize(merged.get());
        }
    }
    const double baseline = since(start);

    state.counters["widgets"] = static_cast<double>(all.size());
    state.counters["ratio"] = subject / baseline;
    state.counters["us_per_widget"] = subject * 1e6 / static_cast<double>(state.iterations() * all.size());
    state.SetLabel("no goal set: reported");
    root->destroy();
}
BENCHMARK(BM_DisableStyledTree)->Unit(benchmark::kMillisecond);

} // namespace
