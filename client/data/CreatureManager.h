#pragma once

// g_creatures: the creature types of the monsters index, the NPC folders and single creature files,
// in load order (two types may share a name), found by name or by look; and the spawns, keyed by
// their centre, with the spawns XML file. Logic thread only. The creature-file loaders throw
// stdext::exception (scripts get a Lua error) and keep the types read before the failure; the spawns
// loader and writer log their failures instead. Lookups that find nothing log a warning and hand out
// the null creature type, which is in no list, until terminate drops it; from then on null.
#include <client/data/CreatureType.h>
#include <client/data/Spawn.h>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class CreatureManager
{
public:
    CreatureManager();
    ~CreatureManager();
    CreatureManager(const CreatureManager&) = delete;
    CreatureManager& operator=(const CreatureManager&) = delete;

    // Client stop: clears the spawns, empties the list and drops the null creature type.
    void terminate();
    // Empties the list; the monsters stay counted as loaded.
    void clear();

    // The index names creature files relative to its own folder (".xml" added when missing); sets
    // the loaded flag once every file has been read.
    void loadMonsters(const std::string& fileName);
    // Every file of the folder, whatever its extension.
    void loadNpcs(const std::string& folder);
    void loadSingleCreature(const std::string& fileName);
    // One creature file's text: a "monster" or "npc" root with a "look" adds one type.
    void loadCreatureBuffer(const std::string& buffer);

    const std::vector<CreatureTypePtr>& getCreatures() const { return m_creatures; }
    // The first type of the name after normalisation, or of the look type or item appearance.
    const CreatureTypePtr& getCreatureByName(const std::string& name);
    const CreatureTypePtr& getCreatureByLook(int look);
    const CreatureTypePtr& getNullCreatureType() const { return m_nullCreatureType; }
    bool isLoaded() const { return m_loaded; }

    // --- spawns (CreatureManagerSpawns.cpp) ---
    // Once: refused (with a warning) before the monsters are loaded and after a load has succeeded.
    void loadSpawns(const std::string& fileName);
    // Writes "data" followed by the file name, relative to the working directory.
    void saveSpawns(const std::string& fileName);
    SpawnPtr getSpawn(const Position& centerPos) const;
    // The first spawn whose square covers the position's x and y (any floor), or whose radius is -1.
    SpawnPtr getSpawnForPlacePos(const Position& pos) const;
    // The spawn of that centre, given the radius, or a new one entered there.
    SpawnPtr addSpawn(const Position& centerPos, int radius);
    // The entry under the spawn's centre, whichever spawn it holds.
    void deleteSpawn(const SpawnPtr& spawn);
    // In the order of their centres (x, then y, then z).
    std::vector<SpawnPtr> getSpawns() const;
    bool isSpawnLoaded() const { return m_spawnsLoaded; }
    // Empties every spawn and the table; a loaded spawns file stays counted as loaded.
    void clearSpawns();

private:
    void readMonsters(const std::string& fileName);
    void readSpawns(const std::string& fileName);
    void writeSpawns(const std::string& fileName) const;

    std::vector<CreatureTypePtr> m_creatures;
    CreatureTypePtr m_nullCreatureType;
    bool m_loaded = false;
    // The first type of each name as it stands, rebuilt when the list or any type's name changed.
    std::unordered_map<std::string, CreatureTypePtr> m_byName;
    uint64 m_byNameChanges = 0;
    bool m_byNameStale = true;

    std::map<Position, SpawnPtr> m_spawns;
    bool m_spawnsLoaded = false;
};

extern CreatureManager g_creatures;
