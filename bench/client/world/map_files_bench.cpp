// The KAVM and ZUBM map files of a synthetic 1,000 x 1,000-square map on floor 7 (1,000,000 tiles, each
// a ground, every third one an item on it too, every seventh a second item).
// BM_LoadZubm / BM_LoadKavm: a whole load into an empty map (the file read from the write directory,
// tiles and items created, the minimap told for ZUBM; the map cleaned first, as a script loading a map
// does); BM_SaveZubm / BM_SaveKavm: a whole save into the write directory. Each beside a parse-only
// walk of the same file: the node tree read node by node with BinaryTree (every content byte of every
// node), or the byte stream read field by field with FileStream. Goal: ratio <= 2.
// BM_LoadKavmBesideBuilding: the KAVM load beside making the same tiles and items from memory
// (reported).
#include <bench/client/data/GameDataFiles.h>
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/world/Item.h>
#include <client/world/Map.h>
#include <client/world/Minimap.h>
#include <client/world/Tile.h>
#include <cstdlib>
#include <framework/resources/BinaryTree.h>
#include <framework/resources/FileStream.h>
#include <framework/resources/ResourceManager.h>
#include <support/ItemFiles.h>

namespace {

constexpr int kSide = 1000;
constexpr int kFloor = 7;
constexpr double kGoal = 2.0;

enum : uint16
{
    Ground = 100,
    Border,
    Plain
};

void loadThings()
{
    benchdata::sandbox();
    using datfile::u16;
    using datfile::u8;
    benchdata::put("mapfiles.dat", datfile::file(0x77, {.items = Plain},
                                                 {datfile::plain(u8(0) + u16(150) + u8(28) + u16(0x0C), 1),
                                                  datfile::plain(u8(1), 1), datfile::plain("", 1)}));
    std::vector<std::string> items;
    for (int id = Ground; id <= Plain; ++id)
        items.push_back(zubfile::item(1, zubfile::serverId(id + 100) + zubfile::clientId(id)));
    benchdata::put("mapfiles.zub", zubfile::file(zubfile::versionAttr(10, 57), items));
    g_game.setClientVersion(860);
    g_game.resetFeatures();
    g_things.init();
    g_things.loadZub("/mapfiles.zub");
    if (!g_things.loadDat("/mapfiles.dat") || !g_things.isZubLoaded()) std::abort();
}

void fillMap()
{
    g_map.clean();
    g_minimap.clean();
    int n = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x, ++n) {
            const TilePtr& tile = g_map.createTile(Position(1000 + x, 1000 + y, kFloor));
            tile->addThing(Item::create(Ground, 1), -1);
            if (n % 3 == 0) tile->addThing(Item::create(Border, 1), -1);
            if (n % 7 == 0) tile->addThing(Item::create(Plain, 1 + n % 50), -1);
        }
}

struct Fixture
{
    Fixture()
    {
        loadThings();
        fillMap();
        g_map.saveZubm("/bench.zubm");
        g_map.saveKavm("/bench.kavm");
        if (!g_resources.fileExists("/bench.zubm") || !g_resources.fileExists("/bench.kavm")) std::abort();
    }
};

void fixture()
{
    static Fixture f;
}

// Every content byte of the node and of the nodes under it.
uint64 walkNode(const BinaryTreePtr& node)
{
    uint64 sum = 0;
    while (node->canRead())
        sum += node->getU8();
    for (const BinaryTreePtr& child : node->getChildren())
        sum += walkNode(child);
    return sum;
}

uint64 walkZubm(const std::string& file)
{
    const FileStreamPtr fin = g_resources.openFile(file);
    fin->getU32();
    const uint64 sum = walkNode(fin->getBinaryTree());
    fin->close();
    return sum;
}

uint64 walkKavm(const std::string& file)
{
    const FileStreamPtr fin = g_resources.openFile(file);
    fin->getU32();
    const uint16 dataStart = fin->getU16();
    fin->seek(dataStart);
    uint64 sum = 0;
    while (true) {
        const uint16 x = fin->getU16(), y = fin->getU16();
        const uint8 z = fin->getU8();
        if (x == 0xFFFF && y == 0xFFFF && z == 0xFF) break;
        sum += x + y + z;
        for (uint16 id = fin->getU16(); id != 0xFFFF; id = fin->getU16())
            sum += id + fin->getU8();
    }
    fin->close();
    return sum;
}

void BM_LoadZubm(benchmark::State& state)
{
    fixture();
    compare(
        state,
        [] {
            g_map.clean();
            g_map.loadZubm("/bench.zubm");
        },
        [] { benchmark::DoNotOptimize(walkZubm("/bench.zubm")); }, kGoal, 1);
    state.counters["tiles"] = double(g_map.getTiles(kFloor).size());
}
BENCHMARK(BM_LoadZubm)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SaveZubm(benchmark::State& state)
{
    fixture();
    fillMap();
    compare(
        state, [] { g_map.saveZubm("/saved.zubm"); }, [] { benchmark::DoNotOptimize(walkZubm("/bench.zubm")); }, kGoal,
        1);
}
BENCHMARK(BM_SaveZubm)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LoadKavm(benchmark::State& state)
{
    fixture();
    compare(
        state,
        [] {
            g_map.clean();
            if (!g_map.loadKavm("/bench.kavm")) std::abort();
        },
        [] { benchmark::DoNotOptimize(walkKavm("/bench.kavm")); }, kGoal, 1);
    state.counters["tiles"] = double(g_map.getTiles(kFloor).size());
}
BENCHMARK(BM_LoadKavm)->Unit(benchmark::kMillisecond)->Iterations(2);

// Reported beside the goal: the same load beside the same tiles and items made straight from memory
// (a clean, then createTile and addThing), which shows what the file itself adds to building the map.
void BM_LoadKavmBesideBuilding(benchmark::State& state)
{
    fixture();
    compare(
        state,
        [] {
            g_map.clean();
            if (!g_map.loadKavm("/bench.kavm")) std::abort();
        },
        [] { fillMap(); }, 0, 1);
}
BENCHMARK(BM_LoadKavmBesideBuilding)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SaveKavm(benchmark::State& state)
{
    fixture();
    fillMap();
    compare(
        state, [] { g_map.saveKavm("/saved.kavm"); }, [] { benchmark::DoNotOptimize(walkKavm("/bench.kavm")); }, kGoal,
        1);
}
BENCHMARK(BM_SaveKavm)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
