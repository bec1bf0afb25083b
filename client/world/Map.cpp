#include <algorithm>
#include <client/data/CreatureManager.h>
#include <client/data/HouseManager.h>
#include <client/data/TownManager.h>
#include <client/world/AnimatedText.h>
#include <client/world/Map.h>
#include <client/world/Missile.h>
#include <client/world/StaticText.h>
#include <client/world/Tile.h>

Map g_map;

namespace {

const TilePtr kNullTile;
const std::vector<MissilePtr> kNoMissiles;

bool onFloor(int z)
{
    return z >= 0 && z < Map::kFloors;
}

template<class List, class Ptr> bool eraseFrom(List& list, const Ptr& item)
{
    const auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

} // namespace

struct Map::Sector
{
    std::array<TilePtr, kSectorSide * kSectorSide> tiles;
};

Map::Map() = default;
Map::~Map() = default;

void Map::clean()
{
    for (auto& floor : m_sectors)
        floor.clear();
    for (auto& missiles : m_floorMissiles)
        missiles.clear();
    m_animatedTexts.clear();
    m_staticTexts.clear();
    // The towns, houses and spawns belong to the map that was loaded.
    g_towns.clear();
    g_houses.clear();
    g_creatures.clearSpawns();
}

// --- tiles ---

TilePtr* Map::slotOf(const Position& pos, bool create)
{
    if (!pos.isMapPosition()) return nullptr;
    auto& floor = m_sectors[pos.z];
    const uint32 key = sectorKey(pos);
    auto it = floor.find(key);
    if (it == floor.end()) {
        if (!create) return nullptr;
        it = floor.emplace(key, std::make_unique<Sector>()).first;
    }
    return &it->second->tiles[(pos.y % kSectorSide) * kSectorSide + pos.x % kSectorSide];
}

const TilePtr& Map::getTile(const Position& pos)
{
    const TilePtr* slot = slotOf(pos, false);
    return slot ? *slot : kNullTile;
}

const TilePtr& Map::createTile(const Position& pos)
{
    TilePtr* slot = slotOf(pos, true);
    if (!slot) return kNullTile;
    *slot = TilePtr(new Tile(pos));
    return *slot;
}

const TilePtr& Map::getOrCreateTile(const Position& pos)
{
    TilePtr* slot = slotOf(pos, true);
    if (!slot) return kNullTile;
    if (!*slot) *slot = TilePtr(new Tile(pos));
    return *slot;
}

// --- things ---

void Map::addThing(const ThingPtr& thing, const Position& pos, int stackPos)
{
    if (!thing) return;
    if (thing->isItem() || thing->isCreature() || thing->isEffect()) {
        if (const TilePtr tile = getOrCreateTile(pos)) tile->addThing(thing, stackPos);
        return;
    }
    if (thing->isMissile()) {
        if (onFloor(pos.z)) m_floorMissiles[pos.z].push_back(stdext::static_pointer_cast<Missile>(thing));
    } else if (thing->isAnimatedText()) {
        m_animatedTexts.push_back(stdext::static_pointer_cast<AnimatedText>(thing));
    } else if (thing->isStaticText()) {
        m_staticTexts.push_back(stdext::static_pointer_cast<StaticText>(thing));
    }
    thing->setPosition(pos);
    thing->onAppear();
}

bool Map::removeThing(const ThingPtr& thing)
{
    if (!thing) return false;
    if (thing->isMissile()) {
        const int z = thing->getPosition().z;
        return onFloor(z) && eraseFrom(m_floorMissiles[z], thing);
    }
    if (thing->isAnimatedText()) return eraseFrom(m_animatedTexts, thing);
    if (thing->isStaticText()) return eraseFrom(m_staticTexts, thing);
    const TilePtr tile = thing->getTile();
    return tile && tile->removeThing(thing);
}

const std::vector<MissilePtr>& Map::getFloorMissiles(int z) const
{
    return onFloor(z) ? m_floorMissiles[z] : kNoMissiles;
}

StaticTextPtr Map::getStaticTextAt(const Position& pos) const
{
    for (const StaticTextPtr& text : m_staticTexts)
        if (text->getPosition() == pos) return text;
    return nullptr;
}
