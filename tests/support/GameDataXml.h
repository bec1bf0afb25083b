#pragma once

// The game data's XML files for tests and benchmarks: creature files, monsters indexes and spawns
// files written as text, and the game data's managers brought back to their start state.
#include <client/data/CreatureManager.h>
#include <client/data/TownManager.h>
#include <client/world/Map.h>
#include <new>
#include <string>
#include <vector>

namespace gamexml {

// The game data as the program starts it: the map cleaned of the creatures that spawns placed on it,
// g_houses empty, g_towns empty with its null town, and g_creatures without types or spawns, flags
// clear, with its null creature type. Scripts hold only the managers' addresses, which stay.
inline void restartGameData()
{
    g_map.clean();
    g_towns.~TownManager();
    new (&g_towns) TownManager();
    g_creatures.~CreatureManager();
    new (&g_creatures) CreatureManager();
}

// A creature file: `root` ("monster" or "npc") named `name`, with a look element of the given
// attributes (none: no look element).
inline std::string creatureFile(const std::string& name, const std::string& lookAttributes,
                                const std::string& root = "monster")
{
    std::string xml = "<?xml version=\"1.0\"?>\n<" + root + " name=\"" + name + "\" experience=\"5\">\n";
    if (!lookAttributes.empty()) xml += "  <look " + lookAttributes + "/>\n";
    return xml + "  <health now=\"20\" max=\"20\"/>\n</" + root + ">\n";
}

inline std::string monstersIndex(const std::vector<std::string>& files)
{
    std::string xml = "<?xml version=\"1.0\"?>\n<monsters>\n";
    for (const std::string& file : files)
        xml += "  <monster name=\"m\" file=\"" + file + "\"/>\n";
    return xml + "</monsters>\n";
}

struct SpawnEntry
{
    std::string tag; // "monster" or "npc"
    std::string name;
    std::string attributes; // spawntime, direction, x, y, z as the test wants them
};

inline std::string spawnElement(const std::string& attributes, const std::vector<SpawnEntry>& entries)
{
    std::string xml = "  <spawn " + attributes + ">\n";
    for (const SpawnEntry& entry : entries)
        xml += "    <" + entry.tag + " name=\"" + entry.name + "\" " + entry.attributes + "/>\n";
    return xml + "  </spawn>\n";
}

inline std::string spawnsFile(const std::vector<std::string>& spawnElements)
{
    std::string xml = "<?xml version=\"1.0\"?>\n<spawns>\n";
    for (const std::string& element : spawnElements)
        xml += element;
    return xml + "</spawns>\n";
}

} // namespace gamexml
