// One frame of 200 item widgets, as an inventory and a few open containers show them: each records
// its item fitted into its cell and its stack count (BM_ItemWidgetFrame), beside appending the same
// number of plain textured quads to a draw queue through its own storage. Both sides start from a
// fresh queue. Goals: ratio <= 3, and under 1 ms a frame.
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <client/Client.h>
#include <client/view/UIItem.h>
#include <client/world/Item.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/Image.h>
#include <framework/graphics/Texture.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/scripting/LuaInterface.h>
#include <support/WorldItems.h>
#include <vector>

namespace {

constexpr int kWidgets = 200;
constexpr int kCell = 34;

void BM_ItemWidgetFrame(benchmark::State& state)
{
    // The names registered as the program registers them: widgets raise their script events.
    g_lua.init();
    luaapi::registerFramework();
    Client::registerLuaFunctions();
    {
        WriteDirSandbox sandbox("itemwidgets");
        if (!sandbox.ok() || !worlditems::load(sandbox)) {
            state.SkipWithError("the item files did not load");
            return;
        }
        // Stacks of 2 to 51 coins (a count each), plain items and animated ones in a grid of cells.
        std::vector<UIItemPtr> cells;
        for (int i = 0; i < kWidgets; ++i) {
            const UIItemPtr w = stdext::make_shared_object<UIItem>();
            w->setRect(Rect((i % 20) * kCell, (i / 20) * kCell, kCell, kCell));
            w->setPadding(1);
            const uint16 id = i % 4 == 3 ? worlditems::Plain : i % 4 == 2 ? worlditems::Animated : worlditems::Coins;
            w->setItem(Item::create(id, 2 + i % 50));
            cells.push_back(w);
        }
        const TexturePtr texture(new Texture(ImagePtr(new Image(Size(32, 32), 4))));

        const auto subject = [&] {
            g_drawQueue = DrawQueuePtr(new DrawQueue);
            for (const UIItemPtr& w : cells)
                w->draw(w->getRect(), Fw::ForegroundPane);
            benchmark::DoNotOptimize(g_drawQueue->size());
        };
        const auto yardstick = [&] {
            g_drawQueue = DrawQueuePtr(new DrawQueue);
            for (const UIItemPtr& w : cells)
                g_drawQueue->addTexturedRect(w->getPaddingRect(), texture, Rect(0, 0, 32, 32));
            benchmark::DoNotOptimize(g_drawQueue->size());
        };
        subject(); // the thing types' textures are built on the first frame
        const size_t items = g_drawQueue->size();
        const double seconds = compare(state, subject, yardstick, 3.0);
        state.counters["items_recorded"] = double(items);
        reportTimeGoal(state, "frame_ms", seconds * 1000.0, 1.0, "ms");

        g_drawQueue = nullptr;
        for (const UIItemPtr& w : cells)
            w->destroy();
        worlditems::unload();
    }
    g_lua.closeState();
}
BENCHMARK(BM_ItemWidgetFrame)->Unit(benchmark::kMicrosecond);

} // namespace
