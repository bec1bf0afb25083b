// A styled button hovered and left again: the state blocks re-merged and every base key applied again,
// beside the markup work alone (the clone and merge of the blocks). Goal: under 50 us per toggle.
// And a counter check, not a timing: a static nine-slice window drawn for 1,000 frames after its first
// rebuilds its image coordinates 0 times.
// Runs without a Lua state: no script field is reached.
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/Image.h>
#include <framework/markup/ZUMLDocument.h>
#include <framework/ui/UIWidget.h>

namespace {

const char* const kButton = "Button\n"
                            "  size: 106 23\n"
                            "  color: #dfdfdf\n"
                            "  background-color: #333333\n"
                            "  border: 1 #555555\n"
                            "  padding: 2 4\n"
                            "  margin: 1\n"
                            "  opacity: 1\n"
                            "  icon-align: left\n"
                            "  image-color: #ffffffff\n"
                            "  image-border: 3\n"
                            "  $hover !disabled:\n"
                            "    background-color: #444444\n"
                            "    border-color: #888888\n"
                            "  $pressed:\n"
                            "    background-color: #222222\n"
                            "    image-offset: 1 1\n"
                            "  $disabled:\n"
                            "    color: #7f7f7f\n"
                            "    opacity: 0.5\n";

void BM_HoverRestyle(benchmark::State& state)
{
    const ZUMLNodePtr style = ZUMLDocument::parseString(kButton, "bench.zuml")->children().at(0);
    const UIWidgetPtr button = stdext::make_shared_object<UIWidget>();
    button->setStyleFromNode(style->clone());

    // Baseline: per toggle, the merged node built from a clone of every block that holds and of the
    // base keys the previous blocks changed, as the re-merge does.
    std::vector<ZUMLNodePtr> blocks;
    for (const ZUMLNodePtr& child : style->children()) {
        if (child->tag()[0] == '$') blocks.push_back(child);
    }
    const auto merge = [&] {
        const ZUMLNodePtr merged = ZUMLNode::create();
        for (const ZUMLNodePtr& changed : blocks.front()->children())
            merged->addChild(changed->clone());
        merged->merge(blocks.front());
        benchmark::DoNotOptimize(merged.get());
    };

    // One run is two toggles: hovered, then left again.
    const double seconds = compare(
        state,
        [&] {
            button->setState(Fw::HoverState, true);
            button->setState(Fw::HoverState, false);
        },
        [&] {
            merge();
            merge();
        });
    reportTimeGoal(state, "us_per_toggle", seconds * 1e6 / 2, 50, "us");
    button->destroy();
}
BENCHMARK(BM_HoverRestyle)->Unit(benchmark::kMicrosecond);

void BM_StaticNineSliceRebuilds(benchmark::State& state)
{
    const UIWidgetPtr window = stdext::make_shared_object<UIWidget>();
    window->setRect(Rect(10, 10, 300, 200));
    window->setQRCode("nine-slice", 2);
    window->setImageBorder(4);
    for (auto _ : state) {
        for (int frame = 0; frame < 1001; ++frame) {
            g_drawQueue = stdext::make_shared_object<DrawQueue>();
            window->draw(window->getRect(), Fw::ForegroundPane);
        }
    }
    g_drawQueue = nullptr;
    const int rebuildsAfterFirst = window->getImageRebuildCount() - 1;
    state.counters["rebuilds_after_first"] = rebuildsAfterFirst;
    state.SetLabel(rebuildsAfterFirst == 0 ? "goal: 0 rebuilds after the first frame: met"
                                           : "goal: 0 rebuilds after the first frame: MISSED");
    window->destroy();
}
BENCHMARK(BM_StaticNineSliceRebuilds)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
