#pragma once

// The game data's XML files for tests and benchmarks: creature files, monsters indexes and spawns
// files written as text, and g_creatures brought back to its start state.
#include <client/data/CreatureManager.h>
#include <new>
#include <string>
#include <vector>

namespace gamexml {

// g_creatures as the program starts it: no types, no spawns, flags clear, the null creature type.
// Scripts hold only its address, which stays.
inline void restartCreatures()
{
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
