#pragma once

// The game data's XML files for tests and benchmarks: creature files, monsters indexes and spawns
// files written as text, g_creatures brought back to its start state, and a fixture whose resource
// layer reads a write directory of the test's own while the working directory is a fresh folder
// holding "data", where the houses and spawns writers put their files.
#include <client/data/CreatureManager.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <support/Files.h>
#include <support/WriteDirSandbox.h>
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

class GameDataXmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sandbox.ok());
        m_previousDir = std::filesystem::current_path();
        m_dir = m_sandbox.writeDir().parent_path().parent_path() / "cwd";
        std::filesystem::create_directories(m_dir / "data");
        std::filesystem::current_path(m_dir);
        gamexml::restartCreatures();
    }
    void TearDown() override
    {
        gamexml::restartCreatures();
        std::filesystem::current_path(m_previousDir);
    }

    // A file of the write directory, read by the resource path "/" + name.
    void put(const std::string& name, const std::string& text) { writeFile(m_sandbox.writeDir() / name, text); }
    // A file the data writers wrote: "data" + name under the working directory.
    std::string saved(const std::string& name) const { return readFile(m_dir / ("data" + name)); }

    WriteDirSandbox m_sandbox{"gamexml"};
    std::filesystem::path m_previousDir;
    std::filesystem::path m_dir;
};
