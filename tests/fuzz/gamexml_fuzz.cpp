// The game data's XML files as g_houses and g_creatures read them through the resource layer. The
// first input byte picks the file kind (modulo 4): houses, a creature file, a monsters index (over a
// folder holding rat.xml) or spawns (over the loaded monster Rat); the rest is the file. Houses and
// spawns are written back under "data" in the working directory. Loaders that log never throw, the
// raising ones throw only stdext::exception, and what they keep holds together: houses sorted with
// unique ids, types with normalised names, spawns under their own centres holding creatures inside
// their squares.
#include "FuzzWriteDir.h"

#include <client/data/CreatureManager.h>
#include <client/data/HouseManager.h>
#include <client/world/Map.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/exception.h>
#include <new>
#include <set>
#include <string>

namespace {

const std::string Rat = "<monster name=\"rat\"><look type=\"21\"/></monster>";

// The spawns' creatures leave the map with them.
void restartCreatures()
{
    g_map.clean();
    g_creatures.~CreatureManager();
    new (&g_creatures) CreatureManager();
}

std::filesystem::path workDir()
{
    return std::filesystem::path(g_resources.getWriteDir()) / "cwd";
}

// The writers put their files under "data" in the working directory: a folder of our own while they run.
template<typename F> void inWorkDir(F&& write)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(workDir());
    write();
    std::filesystem::current_path(previous);
}

void checkHouses()
{
    std::set<uint32> ids;
    std::string previous;
    for (const HousePtr& house : g_houses.getHouseList()) {
        if (!ids.insert(house->getId()).second || house->getName() < previous || house->getName().empty()) std::abort();
        previous = house->getName();
    }
}

void checkTypes(const CreatureManager& creatures)
{
    for (const CreatureTypePtr& type : creatures.getCreatures())
        if (CreatureType::normalisedName(type->getName()) != type->getName()) std::abort();
}

void checkSpawns()
{
    for (const SpawnPtr& spawn : g_creatures.getSpawns()) {
        if (g_creatures.getSpawn(spawn->getCenterPos()) != spawn) std::abort();
        for (const auto& entry : spawn->getCreatureTable())
            if (!spawn->covers(entry.first) || !entry.second) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        setUpFuzzWriteDir("gamexml", [] { g_creatures.terminate(); });
        std::filesystem::create_directories(workDir() / "data");
        return g_resources.makeDir("m") && g_resources.writeFileContents("m/rat.xml", Rat) &&
               g_resources.writeFileContents("m/monsters.xml", "<monsters><monster file=\"rat\"/></monsters>");
    }();
    if (!ready) std::abort();
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string name = data[0] % 4 == 2 ? "m/index.xml" : "in.xml";
    if (!g_resources.writeFileContents(name, text)) std::abort();

    switch (data[0] % 4) {
    case 0:
        g_houses.clear();
        g_houses.load("/in.xml");
        checkHouses();
        inWorkDir([] { g_houses.save("/houses.xml"); });
        break;
    case 1: {
        CreatureManager creatures;
        try {
            creatures.loadSingleCreature("/in.xml");
        } catch (const stdext::exception&) {
        }
        if (creatures.getCreatures().size() > 1) std::abort();
        checkTypes(creatures);
        break;
    }
    case 2: {
        CreatureManager creatures;
        try {
            creatures.loadMonsters("/m/index.xml");
        } catch (const stdext::exception&) {
            if (creatures.isLoaded()) std::abort();
        }
        checkTypes(creatures);
        break;
    }
    default:
        restartCreatures();
        g_creatures.loadMonsters("/m/monsters.xml");
        g_creatures.loadSpawns("/in.xml");
        checkSpawns();
        inWorkDir([] { g_creatures.saveSpawns("/spawns.xml"); });
        break;
    }
    return 0;
}
