// The map's centre and the aware range around it: which floors and squares the client knows, what it
// drops when they leave, and the local player's repair after the centre moved.
#include <client/session/Game.h>
#include <client/world/Creature.h>
#include <client/world/LocalPlayer.h>
#include <client/world/Map.h>
#include <client/world/StaticText.h>
#include <client/world/Tile.h>
#include <framework/core/EventDispatcher.h>
#include <framework/stdext/Logger.h>

void Map::setCentralPosition(const Position& pos)
{
    if (pos == m_centralPosition) return;
    m_centralPosition = pos;
    dropThingsOutsideAwareRange();
    // After the current server message: its later parts may still put the player where it belongs.
    g_dispatcher.addEvent("setCentralPosition", [this] { repairPlayerPosition(); });
    for (MapViewListener* view : m_mapViews)
        view->onMapCenterChange(pos);
}

void Map::repairPlayerPosition()
{
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    if (!player || player->getPosition() == m_centralPosition) return;
    const TilePtr& tile = getTile(player->getPosition());
    if (tile && tile->hasThing(player)) return;
    if (!player->isRemoved()) player->onDisappear();
    player->setPosition(m_centralPosition);
    player->onAppear();
    g_logger.debug("forced player position update");
}

void Map::setAwareRange(const AwareRange& range)
{
    m_awareRange = range;
    dropThingsOutsideAwareRange();
}

void Map::resetAwareRange()
{
    setAwareRange(AwareRange());
}

int Map::getFirstAwareFloor() const
{
    return m_centralPosition.z > kSeaFloor ? m_centralPosition.z - kAwareUndergroundFloorRange : 0;
}

int Map::getLastAwareFloor() const
{
    return m_centralPosition.z > kSeaFloor ? std::min(m_centralPosition.z + kAwareUndergroundFloorRange, kFloors - 1)
                                           : kSeaFloor;
}

bool Map::isInRange(const Position& pos, bool extended, int grow, int factor) const
{
    if (!extended && (pos.z < getFirstAwareFloor() || pos.z > getLastAwareFloor())) return false;
    // Grounded to the centre's floor along the line of sight through the floors between.
    Position p = pos;
    while (p.z != m_centralPosition.z) {
        const bool below = p.z > m_centralPosition.z;
        const bool stepped =
            below ? p.x != 65535 && p.y != 65535 && p.coverUp() : p.x != 0 && p.y != 0 && p.coverDown();
        if (!stepped) return false;
    }
    const AwareRange& r = m_awareRange;
    return p.isInRange(m_centralPosition, r.left * factor + grow, r.right * factor + grow, r.top * factor + grow,
                       r.bottom * factor + grow);
}

bool Map::isInAwareRange(const Position& pos, bool extended) const
{
    return isInRange(pos, extended, 0, extended ? 2 : 1);
}

bool Map::isInTileRetentionRange(const Position& pos, bool extended) const
{
    return extended ? isInRange(pos, true, 0, 4) : isInRange(pos, false, 1, 1);
}

void Map::dropThingsOutsideAwareRange()
{
    // A copy: creatures told they disappeared may reach the map.
    const auto creatures = m_knownCreatures;
    for (const auto& [id, creature] : creatures)
        if (!isInAwareRange(creature->getPosition())) removeThing(creature);

    std::erase_if(m_staticTexts, [this](const StaticTextPtr& text) {
        return text->getMessageMode() == Kav::MessageMode(0) && !isInAwareRange(text->getPosition());
    });

    if (g_game.getFeature(Kav::GameKeepUnawareTiles)) return;
    const bool wide = g_game.getFeature(Kav::GameWideTileRetention);
    forgetLastSector();
    for (Floor& floor : m_sectors)
        dropTilesOutsideRange(floor, wide);
}

void Map::dropTilesOutsideRange(Floor& floor, bool extended)
{
    for (auto it = floor.begin(); it != floor.end();) {
        bool kept = false;
        for (TilePtr& tile : it->second->tiles) {
            if (!tile) continue;
            if (isInTileRetentionRange(tile->getPosition(), extended))
                kept = true;
            else
                tile = nullptr;
        }
        it = kept ? std::next(it) : floor.erase(it);
    }
}
