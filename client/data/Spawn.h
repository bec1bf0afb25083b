#pragma once

// One spawn area of the map: a centre and a radius (-1: unlimited), with the creature type placed at
// each position in it. Placing a creature also puts one on the map, so that the map shows what the
// spawns hold. Logic thread only; held by g_creatures' spawn table and by scripts through SpawnPtr.
#include <client/declarations.h>
#include <client/world/Position.h>
#include <framework/scripting/LuaObject.h>
#include <map>
#include <vector>

class TiXmlElement;

class Spawn : public LuaObject
{
public:
    static constexpr int kUnlimitedRadius = -1;

    Spawn();
    ~Spawn() override;

    void setRadius(int radius) { m_radius = radius; }
    int getRadius() const { return m_radius; }
    void setCenterPos(const Position& pos) { m_centerPos = pos; }
    const Position& getCenterPos() const { return m_centerPos; }

    // Whether the square of the radius around the centre covers the position's x and y.
    bool covers(const Position& pos) const { return covers(m_centerPos, pos); }
    bool covers(const Position& center, const Position& pos) const;

    // Outside the square: a warning and nothing else. Inside: a creature of the type goes onto the
    // map, and the type is entered under the position unless one is entered there already. A null
    // type does nothing.
    void addCreature(const Position& placePos, const CreatureTypePtr& type);
    // The entry only; the creature on the map stays.
    void removeCreature(const Position& pos) { m_creatures.erase(pos); }
    // In the order of their positions (x, then y, then z).
    std::vector<CreatureTypePtr> getCreatures() const;
    const std::map<Position, CreatureTypePtr>& getCreatureTable() const { return m_creatures; }
    void clear() { m_creatures.clear(); }

    // One "spawn" element of the spawns XML; reading throws stdext::exception at a sub-element that
    // is neither "monster" nor "npc", after placing the ones before it.
    void load(const TiXmlElement* element);
    void save(TiXmlElement* element) const;

private:
    int m_radius = 0;
    Position m_centerPos;
    std::map<Position, CreatureTypePtr> m_creatures;
};
