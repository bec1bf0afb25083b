#pragma once

// The map (g_map): the squares of sixteen floors with their tiles, the missiles in flight and the
// floating texts. Logic thread only; it holds a reference on every tile, missile and text it lists
// (a thing on a tile is held by the tile). So far it holds what tiles, effects, missiles and texts
// need of it: tiles in 32 x 32 sectors, and the placing and removing of things of every kind;
// notifications, merges, creatures, awareness and the rest of the map build on it.
#include <array>
#include <client/declarations.h>
#include <client/world/Position.h>
#include <map>
#include <memory>
#include <vector>

class Map
{
public:
    static constexpr int kFloors = 16;
    static constexpr int kSectorSide = 32;

    Map();
    ~Map();
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;

    // Client start and stop.
    void init() {}
    void terminate() { clean(); }
    // Drops every tile, missile and text, empties g_towns (dropping its null town) and g_houses, and
    // clears the spawns of g_creatures.
    void clean();

    // The tile at a map position, a null tile when there is none or the position is outside the map.
    const TilePtr& getTile(const Position& pos);
    // A new tile replacing any old one; a null tile outside the map.
    const TilePtr& createTile(const Position& pos);
    // The existing tile or a new one; a null tile outside the map.
    const TilePtr& getOrCreateTile(const Position& pos);

    // Items, creatures and effects go onto the square's tile (made when missing) at stackPos (-1:
    // by priority); missiles into their floor's list, texts into theirs, which then take the position
    // and appear.
    void addThing(const ThingPtr& thing, const Position& pos, int stackPos = -1);
    // From its list or its own tile; false when it was not there.
    bool removeThing(const ThingPtr& thing);

    // Empty for a floor outside 0..15.
    const std::vector<MissilePtr>& getFloorMissiles(int z) const;
    const std::vector<AnimatedTextPtr>& getAnimatedTexts() const { return m_animatedTexts; }
    const std::vector<StaticTextPtr>& getStaticTexts() const { return m_staticTexts; }
    // The first static text at the position, null when none.
    StaticTextPtr getStaticTextAt(const Position& pos) const;

    // The sector key of a map position: (y / 32) * 2048 + x / 32.
    static uint32 sectorKey(const Position& pos)
    {
        return uint32(pos.y / kSectorSide) * 2048 + uint32(pos.x / kSectorSide);
    }

private:
    struct Sector;
    // The tile slot of a map position; null when the sector is missing and not to be made.
    TilePtr* slotOf(const Position& pos, bool create);

    std::array<std::map<uint32, std::unique_ptr<Sector>>, kFloors> m_sectors;
    std::array<std::vector<MissilePtr>, kFloors> m_floorMissiles;
    std::vector<AnimatedTextPtr> m_animatedTexts;
    std::vector<StaticTextPtr> m_staticTexts;
};

extern Map g_map;
