// The game data's XML files as a script waits for them: g_creatures.loadMonsters of a 1,000-monster
// index, and g_creatures.loadSpawns of a 10,000-creature spawns file (after the 100-monster index its
// names need, on a fresh g_creatures and a cleaned map, as a map's data is loaded once; the spawns'
// creatures go onto the map), each beside TinyXML's parse of the same files alone, read through the
// resource layer the same way (goal: at most 2x).
#include "GameDataFiles.h"

#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <client/Client.h>
#include <client/data/CreatureManager.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/resources/ResourceManager.h>
#include <support/GameDataXml.h>
#include <tinyxml.h>

namespace {

constexpr int kMonsters = 1000;
constexpr int kSpawnMonsters = 100;
constexpr int kSpawnCreatures = 10000;
constexpr int kCreaturesPerSpawn = 10;

std::string monsterName(int i)
{
    return "monster " + std::to_string(i);
}

// The index and its creature files under `folder`; the list of every file's resource path.
std::vector<std::string> putMonsters(const std::string& folder, int count)
{
    std::vector<std::string> files, paths{"/" + folder + "/monsters.xml"};
    for (int i = 0; i < count; ++i) {
        const std::string file = "m" + std::to_string(i);
        benchdata::put(folder + "/" + file + ".xml",
                       gamexml::creatureFile(monsterName(i), "type=\"" + std::to_string(i % 400 + 1) +
                                                                 "\" head=\"20\" body=\"30\" legs=\"40\" feet=\"50\" "
                                                                 "addons=\"0\""));
        files.push_back(file);
        paths.push_back("/" + folder + "/" + file + ".xml");
    }
    benchdata::put(folder + "/monsters.xml", gamexml::monstersIndex(files));
    return paths;
}

// Spawns of ten creatures each, 3 squares apart on a 100-spawn-wide grid.
std::string spawnsFile()
{
    std::vector<std::string> spawns;
    for (int s = 0; s < kSpawnCreatures / kCreaturesPerSpawn; ++s) {
        const int cx = 1000 + (s % 100) * 7, cy = 1000 + (s / 100) * 7;
        std::vector<gamexml::SpawnEntry> entries;
        for (int c = 0; c < kCreaturesPerSpawn; ++c) {
            const std::string at = "x=\"" + std::to_string(c % 5 - 2) + "\" y=\"" + std::to_string(c / 5 - 1) +
                                   "\" z=\"7\" spawntime=\"60\" direction=\"" + std::to_string(c % 4) + "\"";
            entries.push_back({"monster", monsterName((s * kCreaturesPerSpawn + c) % kSpawnMonsters), at});
        }
        spawns.push_back(gamexml::spawnElement("centerx=\"" + std::to_string(cx) + "\" centery=\"" +
                                                   std::to_string(cy) + "\" centerz=\"7\" radius=\"3\"",
                                               entries));
    }
    return gamexml::spawnsFile(spawns);
}

// The yardstick: every file read and parsed, nothing more.
size_t parseAll(const std::vector<std::string>& paths)
{
    size_t nodes = 0;
    for (const std::string& path : paths) {
        TiXmlDocument doc;
        doc.Parse(g_resources.readFileContents(path).c_str());
        nodes += doc.FirstChildElement() != nullptr;
    }
    return nodes;
}

void BM_LoadMonstersIndexBesideTinyXml(benchmark::State& state)
{
    benchdata::sandbox();
    static const std::vector<std::string> paths = putMonsters("monsters", kMonsters);
    size_t parsed = 0;
    compare(
        state,
        [&] {
            gamexml::restartGameData();
            g_creatures.loadMonsters("/monsters/monsters.xml");
            benchmark::DoNotOptimize(g_creatures.getCreatures().size());
        },
        [&] { parsed += parseAll(paths); }, 2.0, 3);
    benchmark::DoNotOptimize(parsed);
    state.counters["types"] = double(g_creatures.getCreatures().size());
    gamexml::restartGameData();
}
BENCHMARK(BM_LoadMonstersIndexBesideTinyXml)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LoadSpawnsBesideTinyXml(benchmark::State& state)
{
    benchdata::sandbox();
    // Spawned creatures arrive on the map and reach scripts: their classes must be known.
    luaapi::registerFramework();
    Client::registerLuaFunctions();
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> all = putMonsters("spawnmonsters", kSpawnMonsters);
        benchdata::put("spawns.xml", spawnsFile());
        all.push_back("/spawns.xml");
        return all;
    }();
    size_t parsed = 0;
    compare(
        state,
        [&] {
            gamexml::restartGameData();
            g_creatures.loadMonsters("/spawnmonsters/monsters.xml");
            g_creatures.loadSpawns("/spawns.xml");
            benchmark::DoNotOptimize(g_creatures.getSpawns().size());
        },
        [&] { parsed += parseAll(paths); }, 2.0, 3);
    benchmark::DoNotOptimize(parsed);
    size_t creatures = 0;
    for (const SpawnPtr& spawn : g_creatures.getSpawns())
        creatures += spawn->getCreatureTable().size();
    state.counters["creatures"] = double(creatures);
    gamexml::restartGameData();
}
BENCHMARK(BM_LoadSpawnsBesideTinyXml)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
