// A full view's tiles as the map view draws them each frame: 15 x 11 squares on 8 floors, each with a
// ground, a border, two items and a creature, through the four draw passes (bottom, top, creatures,
// effects) into a fresh draw queue that is then dropped; beside appending as many plain draw records
// (rectangle, texture, source, colour) to a reserved vector. Goal: at most 4 times the yardstick and
// under 2 ms a frame. And the stacking itself: adding the five things to every tile of the view by
// priority and removing them again, beside pushing and erasing them in a plain vector (reported).
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <client/Client.h>
#include <client/data/SpriteManager.h>
#include <client/data/ThingTypeManager.h>
#include <client/world/Creature.h>
#include <client/world/Item.h>
#include <client/world/Map.h>
#include <client/world/Tile.h>
#include <filesystem>
#include <framework/graphics/DrawQueue.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/resources/ResourceManager.h>
#include <framework/scripting/LuaInterface.h>
#include <physfs.h>
#include <support/DatFiles.h>
#include <support/Files.h>
#include <support/SpriteFiles.h>
#include <unistd.h>
#include <vector>
#include <support/WriteDirSandbox.h>

namespace {

constexpr int kWidth = 15, kHeight = 11, kFloors = 8;
constexpr int kTiles = kWidth * kHeight * kFloors;
enum : uint16
{
    Ground = 100,
    Border,
    Plain,
    Other
};

// A record of the size a draw item carries.
struct PlainRecord
{
    Rect dest;
    const void* texture;
    Rect src;
    Color color;
};

// The four item types and one creature type over one opaque sprite, loaded through g_things and
// g_sprites, and the view's tiles on g_map.
class View
{
public:
    View() : m_root(std::filesystem::temp_directory_path() / ("velorix_bench_tiles_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_root);
        PHYSFS_mount(m_root.c_str(), "/", 1);
        g_lua.closeState(); // a fresh state: an earlier benchmark may have registered into the old one
        g_lua.init();
        // The creatures tell scripts of their changes: their classes must be known.
        luaapi::registerFramework();
        Client::registerLuaFunctions();
        datfile::use(860);
        g_things.init();
        using datfile::u16;
        using datfile::u8;
        // The creature faces one of four directions, each a pattern of its own.
        datfile::Group creature;
        creature.patternX = 4;
        creature.sprites.assign(4, 1);
        const std::vector<std::string> records = {datfile::plain(u8(0) + u16(150), 1), datfile::plain(u8(1), 1),
                                                  datfile::plain("", 1), datfile::plain("", 1),
                                                  datfile::record("", {creature})};
        writeFile(m_root / "view.dat", datfile::file(1, {.items = Other, .creatures = 1}, records));
        writeFile(
            m_root / "view.spr",
            sprfile::classic(1, {sprfile::pixelRun(0, 1024, sprfile::repeat(std::string("\x40\x80\xC0", 3), 1024))}));
        m_ok = g_things.loadDat("/view.dat") && g_sprites.loadSpr("/view.spr");
    }
    ~View()
    {
        g_map.clean();
        g_sprites.unload();
        g_things.terminate();
        g_lua.closeState();
        PHYSFS_unmount(m_root.c_str());
        std::filesystem::remove_all(m_root);
    }
    bool ok() const { return m_ok; }

    static Position positionOf(int i)
    {
        return Position(1000 + i % kWidth, 1000 + (i / kWidth) % kHeight, int16(i / (kWidth * kHeight)));
    }

    // The five things of one square, the creature last.
    static std::vector<ThingPtr> squareThings()
    {
        const CreaturePtr creature(new Creature);
        Outfit outfit;
        outfit.setId(1);
        creature->setOutfit(outfit);
        return {Item::create(Ground, 1), Item::create(Border, 1), Item::create(Plain, 1), Item::create(Other, 1),
                creature};
    }

private:
    // Shared with any other sandbox alive, so a data set an earlier benchmark keeps stays usable.
    WriteDirSandbox m_sandbox{"tiles"};
    std::filesystem::path m_root;
    bool m_ok = false;
};

void BM_TileDrawPasses(benchmark::State& state)
{
    View view;
    if (!view.ok()) {
        state.SkipWithError("the view's files did not load");
        return;
    }
    std::vector<TilePtr> tiles;
    std::vector<Point> points;
    for (int i = 0; i < kTiles; ++i) {
        const Position pos = View::positionOf(i);
        tiles.push_back(g_map.createTile(pos));
        for (const ThingPtr& thing : View::squareThings())
            tiles.back()->addThing(thing, -1);
        points.emplace_back((pos.x - 1000) * 32, (pos.y - 1000) * 32);
    }

    const auto frame = [&] {
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        for (int i = 0; i < kTiles; ++i) {
            Tile& tile = *tiles[i];
            tile.drawBottom(points[i], nullptr);
            tile.drawTop(points[i], nullptr);
            tile.drawCreatures(points[i], nullptr);
            tile.drawEffects(points[i], nullptr);
        }
    };
    frame();
    const size_t records = g_drawQueue->size();
    if (records != size_t(kTiles) * 6) state.SkipWithError("a frame drew other than six frames a square");

    std::vector<PlainRecord> plain;
    plain.reserve(records);
    const TexturePtr texture = g_things.getThingType(Ground, ThingCategory::Item)->getTexture(0);
    const auto yardstick = [&] {
        plain.clear();
        for (size_t i = 0; i < records; ++i)
            plain.push_back(
                {Rect(int(i % 480), int(i / 480), 32, 32), texture.get(), Rect(0, 0, 32, 32), Color::white});
        benchmark::DoNotOptimize(plain.data());
    };
    const auto subject = [&] {
        frame();
        benchmark::DoNotOptimize(g_drawQueue.get());
        g_drawQueue = nullptr;
    };
    const double seconds = compare(state, subject, yardstick, 4.0);
    reportTimeGoal(state, "frame_ms", seconds * 1000.0, 2.0, "ms");
    state.counters["records"] = double(records);
    g_drawQueue = nullptr;
}
BENCHMARK(BM_TileDrawPasses)->Unit(benchmark::kMicrosecond);

void BM_TileAddRemove(benchmark::State& state)
{
    View view;
    if (!view.ok()) {
        state.SkipWithError("the view's files did not load");
        return;
    }
    std::vector<TilePtr> tiles;
    std::vector<std::vector<ThingPtr>> things;
    std::vector<std::vector<ThingPtr>> plain(kTiles);
    for (int i = 0; i < kTiles; ++i) {
        tiles.push_back(g_map.createTile(View::positionOf(i)));
        // Arriving in an order the tile must sort: items first, the ground last.
        std::vector<ThingPtr> square = View::squareThings();
        std::reverse(square.begin(), square.end());
        things.push_back(square);
        plain[i].reserve(8);
    }

    const auto subject = [&] {
        for (int i = 0; i < kTiles; ++i) {
            for (const ThingPtr& thing : things[i])
                tiles[i]->addThing(thing, -1);
            for (const ThingPtr& thing : things[i])
                tiles[i]->removeThing(thing);
        }
    };
    const auto yardstick = [&] {
        for (int i = 0; i < kTiles; ++i) {
            for (const ThingPtr& thing : things[i])
                plain[i].push_back(thing);
            for (const ThingPtr& thing : things[i])
                plain[i].erase(std::find(plain[i].begin(), plain[i].end(), thing));
        }
    };
    const double seconds = compare(state, subject, yardstick);
    state.counters["ns_per_thing"] = seconds * 1e9 / (kTiles * 5.0);
    if (!tiles[0]->isEmpty()) state.SkipWithError("the things stayed");
}
BENCHMARK(BM_TileAddRemove)->Unit(benchmark::kMicrosecond);

} // namespace
