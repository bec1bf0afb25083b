#pragma once

// The template of a monster or NPC as its creature file describes it: name and outfit, and the spawn
// time, facing direction and race that the spawns file gives it. Every spawn entry of a type shares
// these last three, so the type carries the values of the entry read last. Logic thread only; held
// by g_creatures, by spawns and by scripts through CreatureTypePtr.
#include <client/declarations.h>
#include <client/view/Outfit.h>
#include <client/world/Position.h>
#include <framework/scripting/LuaObject.h>
#include <optional>
#include <string>

class CreatureType : public LuaObject
{
public:
    // Race values of the spawns file: the element it was read from.
    static constexpr int kNpcRace = 0;
    static constexpr int kMonsterRace = 1;

    CreatureType() = default;
    explicit CreatureType(const std::string& name) { setName(name); }

    void setName(const std::string& name);
    const std::string& getName() const { return m_name; }
    void setOutfit(const Outfit& outfit) { m_outfit = outfit; }
    const Outfit& getOutfit() const { return m_outfit; }
    void setSpawnTime(int spawnTime) { m_spawnTime = spawnTime; }
    int getSpawnTime() const { return m_spawnTime; }
    void setDirection(Kav::Direction direction) { m_direction = direction; }
    Kav::Direction getDirection() const { return m_direction; }
    void setRace(int race) { m_race = race; }
    // Absent until a spawns file names the type.
    const std::optional<int>& getRace() const { return m_race; }

    // A new creature with the type's name (normalised), direction and outfit.
    CreaturePtr cast() const;

    // The name as lookups compare it: lower-cased, trimmed, then each word capitalised.
    static std::string normalisedName(std::string name);
    // Counts every setName of every type, so that an index of names knows when it is stale.
    static uint64 nameChanges() { return s_nameChanges; }

private:
    static inline uint64 s_nameChanges = 0;

    std::string m_name;
    Outfit m_outfit;
    int m_spawnTime = 0;
    Kav::Direction m_direction = Kav::North;
    std::optional<int> m_race;
};
