// The map's storage as the session fills it and empties it.
// BM_MapDescription: a full map description at login, 18 x 14 squares on 8 floors (2,016 tiles) of a
// ground, a border and an item each, through g_map.createTile and g_map.addThing after a clean; beside
// the same tiles made and filled through an unordered_map keyed by the position hash (cleared first),
// telling the minimap of every item as the map does. Goal: ratio <= 2 and under 1 ms a description.
// BM_MapDescriptionFlatGrid: the same beside a flat grid of tile pointers over the described box
// (reported). BM_MapDescriptionBareInserts: beside the unordered_map's inserts alone, without the
// minimap (reported: what the minimap's record of each item costs on top).
// BM_DropAfterFloorChange: going underground on a large loaded map (384 x 384 squares on the surface,
// 64 x 64 on each other floor, an item each, about 208,000 tiles): the new centre drops every tile that
// left the range; beside erasing the same tiles with the same test from an unordered_map (reported).
#include <bench/client/data/GameDataFiles.h>
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <client/data/SpriteManager.h>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/world/Item.h>
#include <client/world/Map.h>
#include <client/world/Minimap.h>
#include <client/world/Tile.h>
#include <framework/core/EventDispatcher.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kWidth = 18, kHeight = 14, kFloors = 8;
constexpr int kOriginX = 991, kOriginY = 993;
constexpr double kDescriptionGoal = 2.0;
constexpr double kDescriptionMillisGoal = 1.0;

enum : uint16
{
    Ground = 100,
    Border,
    Plain
};

bool loadThings()
{
    benchdata::sandbox();
    using datfile::u16;
    using datfile::u8;
    static const bool written =
        (benchdata::put("map.dat", datfile::file(1, {.items = Plain},
                                                 {datfile::plain(u8(0) + u16(150) + u8(28) + u16(0x0C), 1),
                                                  datfile::plain(u8(1), 1), datfile::plain("", 1)})),
         benchdata::put("map.spr", sprfile::classic(1, {sprfile::pixelRun(0, 1024, std::string(3072, '\x60'))})), true);
    (void)written;
    g_game.setClientVersion(860);
    g_game.resetFeatures();
    g_things.init();
    return g_things.loadDat("/map") && g_sprites.loadSpr("/map");
}

void unload()
{
    g_map.clean();
    g_minimap.clean();
    g_sprites.unload();
    g_things.terminate();
    g_dispatcher.poll();
}

// The described squares, floor 7 first as the session reads them, with their three items.
struct Description
{
    std::vector<Position> squares;
    std::vector<std::vector<ItemPtr>> items;

    Description()
    {
        for (int z = kFloors - 1; z >= 0; --z)
            for (int x = 0; x < kWidth; ++x)
                for (int y = 0; y < kHeight; ++y) {
                    squares.emplace_back(kOriginX + x, kOriginY + y, int16(z));
                    items.push_back({Item::create(Ground, 1), Item::create(Border, 1), Item::create(Plain, 1)});
                }
    }
    size_t gridIndex(const Position& pos) const
    {
        return (size_t(pos.z) * kHeight + size_t(pos.y - kOriginY)) * kWidth + size_t(pos.x - kOriginX);
    }
};

void describeOnTheMap(const Description& d)
{
    g_map.clean();
    for (size_t i = 0; i < d.squares.size(); ++i) {
        const Position& pos = d.squares[i];
        g_map.createTile(pos);
        for (const ItemPtr& item : d.items[i])
            g_map.addThing(item, pos, -1);
    }
}

// A plain container's description: each tile made and stored, each item added to the tile found again
// by its position and, when `minimap`, recorded on the minimap as the map does.
template<class Store, class Find> auto plainDescription(const Description& d, Store&& store, Find&& find, bool minimap)
{
    return [&d, store, find, minimap] {
        for (size_t i = 0; i < d.squares.size(); ++i) {
            const Position& pos = d.squares[i];
            store(pos, TilePtr(new Tile(pos)));
            for (const ItemPtr& item : d.items[i]) {
                const TilePtr& tile = find(pos);
                tile->addThing(item, -1);
                if (minimap) g_minimap.updateTile(pos, tile);
            }
        }
    };
}

// 0: unordered_map with the minimap, 1: flat grid with the minimap, 2: unordered_map alone.
void BM_MapDescription(benchmark::State& state, int yardstickKind)
{
    if (!loadThings()) {
        state.SkipWithError("the thing types did not load");
        return;
    }
    const Description d;
    std::unordered_map<Position, TilePtr> tiles;
    std::vector<TilePtr> grid(size_t(kWidth) * kHeight * kFloors);
    const auto hashed = plainDescription(
        d, [&tiles](const Position& pos, const TilePtr& tile) { tiles[pos] = tile; },
        [&tiles](const Position& pos) -> const TilePtr& { return tiles.find(pos)->second; }, yardstickKind == 0);
    const auto flat = plainDescription(
        d, [&grid, &d](const Position& pos, const TilePtr& tile) { grid[d.gridIndex(pos)] = tile; },
        [&grid, &d](const Position& pos) -> const TilePtr& { return grid[d.gridIndex(pos)]; }, true);
    const auto yardstick = [&] {
        if (yardstickKind == 1) {
            std::fill(grid.begin(), grid.end(), nullptr);
            flat();
        } else {
            tiles.clear();
            hashed();
        }
        benchmark::DoNotOptimize(tiles.size());
    };
    const auto subject = [&] { describeOnTheMap(d); };
    if (yardstickKind == 0) {
        const double seconds = compare(state, subject, yardstick, kDescriptionGoal);
        reportTimeGoal(state, "description_ms", seconds * 1000.0, kDescriptionMillisGoal, "ms");
    } else {
        compare(state, subject, yardstick);
    }
    state.counters["tiles"] = double(g_map.getTiles(-1).size());
    tiles.clear();
    grid.clear();
    unload();
}
BENCHMARK_CAPTURE(BM_MapDescription, , 0)->Name("BM_MapDescription")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MapDescription, , 1)->Name("BM_MapDescriptionFlatGrid")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MapDescription, , 2)->Name("BM_MapDescriptionBareInserts")->Unit(benchmark::kMicrosecond);

// --- dropping after a floor change ---

constexpr int kSurfaceSide = 384, kOtherSide = 64;
const Position kSurfaceCentre(1000 + kSurfaceSide / 2, 1000 + kSurfaceSide / 2, 7);
const Position kUnderground(kSurfaceCentre.x, kSurfaceCentre.y, 8);

std::vector<Position> largeMapSquares()
{
    std::vector<Position> squares;
    for (int z = 0; z < Map::kFloors; ++z) {
        const int side = z == 7 ? kSurfaceSide : kOtherSide;
        const int x0 = kSurfaceCentre.x - side / 2, y0 = kSurfaceCentre.y - side / 2;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                squares.emplace_back(x0 + x, y0 + y, int16(z));
    }
    return squares;
}

void BM_DropAfterFloorChange(benchmark::State& state)
{
    if (!loadThings()) {
        state.SkipWithError("the thing types did not load");
        return;
    }
    const std::vector<Position> squares = largeMapSquares();
    const ItemPtr ground = Item::create(Ground, 1);
    double subject = 0, yardstick = 0;
    size_t kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g_map.clean();
        g_map.setCentralPosition(kSurfaceCentre);
        // One item shared by every tile: the tiles are what is dropped.
        for (const Position& pos : squares)
            g_map.createTile(pos)->addThing(ground, -1);
        g_dispatcher.poll();
        state.ResumeTiming();
        const double start = threadCpuSeconds();
        g_map.setCentralPosition(kUnderground);
        subject += threadCpuSeconds() - start;
        state.PauseTiming();
        kept = g_map.getTiles(-1).size();

        std::unordered_map<Position, TilePtr> tiles;
        for (const Position& pos : squares)
            tiles.emplace(pos, TilePtr(new Tile(pos)));
        const double yardStart = threadCpuSeconds();
        std::erase_if(tiles, [](const auto& entry) { return !g_map.isInTileRetentionRange(entry.first); });
        yardstick += threadCpuSeconds() - yardStart;
        if (tiles.size() != kept) state.SkipWithError("the two drops kept different tiles");
        tiles.clear();
        g_map.clean();
        state.ResumeTiming();
    }
    reportRatio(state, subject / yardstick, 0);
    state.counters["drop_ms"] = subject * 1000.0 / double(state.iterations());
    state.counters["tiles"] = double(squares.size());
    state.counters["kept"] = double(kept);
    g_map.setCentralPosition(Position());
    unload();
}
BENCHMARK(BM_DropAfterFloorChange)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
