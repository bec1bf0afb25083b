// BM_GetSpectators/<multiFloor>: one call of g_map.getSpectators at the centre of a described view (the
// aware range, 22 x 18 squares, on the 8 surface floors, a ground item on every square) with 40
// creatures standing about on the centre's floor and 16 on the others; the same creature list
// collected beside it from the same tiles held in an unordered_map keyed by the position hash, looked
// up square by square in the same order. Reported: the ratio (no goal) and the creatures found.
#include <bench/client/data/GameDataFiles.h>
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <client/Client.h>
#include <client/data/SpriteManager.h>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/world/Creature.h>
#include <client/world/Item.h>
#include <client/world/Map.h>
#include <client/world/Minimap.h>
#include <client/world/Tile.h>
#include <framework/core/EventDispatcher.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/scripting/LuaInterface.h>
#include <support/NameFont.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint16 kGround = 100;
const Position kCentre(1000, 1000, 7);

bool loadThings()
{
    benchdata::sandbox();
    using datfile::u16;
    using datfile::u8;
    static const bool written =
        (benchdata::put("spectators.dat", datfile::file(1, {.items = kGround, .creatures = 1},
                                                        {datfile::plain(u8(0) + u16(150), 1), datfile::plain("", 1)})),
         benchdata::put("spectators.spr", sprfile::classic(1, {sprfile::pixelRun(0, 1024, std::string(3072, '\x60'))})),
         true);
    (void)written;
    g_game.setClientVersion(860);
    g_game.resetFeatures();
    g_things.init();
    return g_things.loadDat("/spectators") && g_sprites.loadSpr("/spectators");
}

void BM_GetSpectators(benchmark::State& state)
{
    if (!loadThings()) {
        state.SkipWithError("the thing types did not load");
        return;
    }
    // The names registered as the program registers them: creatures arriving on tiles reach scripts.
    luaapi::registerFramework();
    Client::registerLuaFunctions();
    importNameFont(benchdata::sandbox().writeDir()); // a creature's name needs its font
    const bool multiFloor = state.range(0) != 0;
    g_map.clean();
    g_map.setCentralPosition(kCentre);
    const AwareRange range = g_map.awareRange();
    std::unordered_map<Position, TilePtr> tiles;
    uint32 nextId = 1;
    for (int z = 0; z <= Map::kSeaFloor; ++z)
        for (int dy = -range.top; dy <= range.bottom; ++dy)
            for (int dx = -range.left; dx <= range.right; ++dx) {
                const Position pos = kCentre.translated(dx, dy, z - kCentre.z);
                g_map.addThing(Item::create(kGround, 1), pos);
                // Every 10th square of the centre's floor and every 50th of the others holds a creature.
                const int square = (dy + range.top) * range.horizontal() + dx + range.left;
                if (square % (z == kCentre.z ? 10 : 50) == 0) {
                    const CreaturePtr creature(new Creature);
                    creature->setId(nextId++);
                    g_map.addThing(creature, pos);
                }
                tiles.emplace(pos, g_map.getTile(pos));
            }
    const int firstZ = multiFloor ? g_map.getFirstAwareFloor() : kCentre.z;
    const int lastZ = multiFloor ? g_map.getLastAwareFloor() : kCentre.z;
    const auto plainSpectators = [&] {
        std::vector<CreaturePtr> out;
        for (int z = firstZ; z <= lastZ; ++z)
            for (int dy = -range.top; dy <= range.bottom; ++dy)
                for (int dx = -range.left; dx <= range.right; ++dx) {
                    const auto it = tiles.find(Position(kCentre.x + dx, kCentre.y + dy, int16(z)));
                    if (it == tiles.end()) continue;
                    const std::vector<ThingPtr>& things = it->second->getThings();
                    for (auto thing = things.rbegin(); thing != things.rend(); ++thing)
                        if ((*thing)->isCreature()) out.push_back(stdext::static_pointer_cast<Creature>(*thing));
                }
        return out;
    };
    size_t found = 0;
    if (g_map.getSpectators(kCentre, multiFloor).size() != plainSpectators().size())
        state.SkipWithError("the two lists differ");
    compare(
        state, [&] { found = g_map.getSpectators(kCentre, multiFloor).size(); },
        [&] { benchmark::DoNotOptimize(plainSpectators().size()); });
    state.counters["creatures"] = double(found);
    tiles.clear();
    g_map.clean();
    g_map.setCentralPosition(Position());
    g_minimap.clean();
    g_sprites.unload();
    g_things.terminate();
    g_dispatcher.poll();
}
BENCHMARK(BM_GetSpectators)->Arg(0)->Arg(1)->ArgName("multiFloor")->Unit(benchmark::kMicrosecond);

} // namespace
