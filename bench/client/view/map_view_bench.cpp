// The map view's tile-cache rebuild, as the next frame after a tile notice runs it: the visible floors,
// the fades and the walk of the draw dimension on every floor in diagonals with the corpse covers,
// beside filling a plain vector with the same tile pointers in the same order. Floor 7 holds a ground
// on every square of the draw dimension and floor 6 an item on every fourth, floors 0 to 5 nothing
// (open sky, so eight floors are walked). At the default 15 x 11 tiles (goal: at most 3 times the
// yardstick), at zoom 31 (43 x 31) and at zoom 513 (699 x 513, the pathological case; both reported).
// And the light map's texels of the default view with 100 light sources (BM_LightTexels), beside
// filling the same texels with the ambient colour (reported).
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <client/view/LightView.h>
#include <client/view/MapView.h>
#include <client/world/Item.h>
#include <client/world/Map.h>
#include <client/world/Tile.h>
#include <framework/scripting/LuaInterface.h>
#include <support/WorldItems.h>
#include <vector>

namespace {

const Position kCamera(30000, 30000, 7);

void BM_MapViewCacheRebuild(benchmark::State& state)
{
    const Size visible(int(state.range(0)), int(state.range(1)));
    g_lua.init();
    {
        WriteDirSandbox sandbox("mapviewcache");
        if (!sandbox.ok() || !worlditems::load(sandbox)) {
            state.SkipWithError("the item files did not load");
            return;
        }
        const MapViewPtr view(new MapView);
        view->setVisibleDimension(visible);
        const Size draw = view->getDrawDimension();
        const Point centre = view->getVirtualCenterOffset();
        for (int y = 0; y < draw.height(); ++y) {
            for (int x = 0; x < draw.width(); ++x) {
                const Position ground(kCamera.x + x - centre.x, kCamera.y + y - centre.y, 7);
                g_map.addThing(Item::create(worlditems::Ground, 1), ground);
                // Floor 6 is drawn one square to the south-east.
                if ((x + y) % 4 == 0)
                    g_map.addThing(Item::create(worlditems::Plain, 1), ground.translated(1, 1, -1));
            }
        }
        view->setCameraPosition(kCamera);
        ticks_t now = 1'000'000'000;
        view->updateVisibleTilesCache(now);

        std::vector<TilePtr> same;
        for (int z = view->getCachedLastVisibleFloor(); z >= view->getCachedFirstFadingFloor(); --z)
            same.insert(same.end(), view->getCachedVisibleTiles(z).begin(), view->getCachedVisibleTiles(z).end());
        std::vector<TilePtr> plain;
        plain.reserve(same.size());

        const auto subject = [&] {
            view->onTileUpdate(kCamera);
            view->updateVisibleTilesCache(now += 1000);
            benchmark::DoNotOptimize(view->getCachedVisibleTiles(7).data());
        };
        const auto yardstick = [&] {
            plain.clear();
            for (const TilePtr& tile : same)
                plain.push_back(tile);
            benchmark::DoNotOptimize(plain.data());
        };
        const bool standard = visible == Size(15, 11);
        const double seconds = compare(state, subject, yardstick, standard ? 3.0 : 0.0, standard ? 10 : 2);
        state.counters["rebuild_us"] = seconds * 1e6;
        state.counters["tiles"] = double(same.size());
        state.counters["cells"] = double(draw.area()) * (view->getCachedLastVisibleFloor() + 1);
        if (view->getCachedFirstVisibleFloor() != 0 || same.size() < size_t(draw.area()))
            state.SkipWithError("the view did not cache the floors it should");
        g_map.clean();
        worlditems::unload();
    }
    g_lua.closeState();
}
BENCHMARK(BM_MapViewCacheRebuild)->Args({15, 11})->Args({43, 31})->Args({699, 513})->Unit(benchmark::kMicrosecond);

void BM_LightTexels(benchmark::State& state)
{
    const MapViewPtr view(new MapView);
    const Size draw = view->getDrawDimension();
    const int s = MapView::spriteSize();
    const Color ambient = Color::fromCubeIndex(215);
    LightView light(nullptr, draw, Rect(0, 0, 480, 352), Rect(32, 32, 480, 352),
                    Color(ambient.rF() * 0.1f, ambient.gF() * 0.1f, ambient.bF() * 0.1f), 0.1f);
    // Torches, creatures and fields spread over the map: intensities 1 to 8, colours across the cube.
    for (int i = 0; i < 100; ++i)
        light.addLightSource(Point((i * 7 % draw.width()) * s + s / 2, (i * 5 % draw.height()) * s + s / 2),
                             uint8(1 + i * 37 % 215), uint8(1 + i % 8));
    std::vector<uint8> pixels;

    const auto subject = [&] {
        light.computeTexels(pixels);
        benchmark::DoNotOptimize(pixels.data());
    };
    const auto yardstick = [&] {
        const size_t needed = size_t(draw.area()) * 4;
        if (pixels.size() < needed) pixels.resize(needed);
        const uint8 r = uint8(int(ambient.rF() * 0.1f * 255)), g = uint8(int(ambient.gF() * 0.1f * 255)),
                    b = uint8(int(ambient.bF() * 0.1f * 255));
        for (size_t i = 0; i < needed; i += 4)
            pixels[i] = r, pixels[i + 1] = g, pixels[i + 2] = b, pixels[i + 3] = 255;
        benchmark::DoNotOptimize(pixels.data());
    };
    const double seconds = compare(state, subject, yardstick);
    state.counters["texels_us"] = seconds * 1e6;
    state.counters["sources"] = double(light.getLightSources().size());
}
BENCHMARK(BM_LightTexels)->Unit(benchmark::kMicrosecond);

} // namespace
