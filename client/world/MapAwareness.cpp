// The map's centre and the aware range around it: which floors and squares the client knows, what it
// drops when they leave, and the local player's repair after the centre moved.
#include <client/session/Game.h>
#include <client/world/Creature.h>
#include <client/world/DroppedTiles.h>
#include <client/world/LocalPlayer.h>
#include <client/world/Map.h>
#include <client/world/StaticText.h>
#include <client/world/Tile.h>
#include <cstdint>
#include <framework/core/EventDispatcher.h>
#include <framework/stdext/Logger.h>
#include <utility>

void Map::setCentralPosition(const Position& pos)
{
    if (pos == m_centralPosition) return;
    m_centralPosition = pos;
    // Taken before the creatures out of range go: a script told of one may end the session and log in
    // again, and the new session's player has no place in this view.
    LocalPlayerPtr player = g_game.getLocalPlayer();
    dropThingsOutsideAwareRange();
    // After the current server message: its later parts may still put the player where it belongs.
    // The event object is made once and queued again on every move of the centre.
    m_playerToRepair = std::move(player);
    static EventPtr spare;
    g_dispatcher.addEventOnSpare(spare, "setCentralPosition", [this] { repairPlayerPosition(); });
    for (MapViewListener* view : m_mapViews)
        view->onMapCenterChange(pos);
}

void Map::repairPlayerPosition()
{
    const LocalPlayerPtr player = std::exchange(m_playerToRepair, nullptr);
    if (!player || player != g_game.getLocalPlayer() || player->getPosition() == m_centralPosition) return;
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
    // The test changes nothing, so the creatures before the first one out of range are passed over in
    // place; from it on a copy, as creatures told they disappeared may reach the map.
    auto first = m_knownCreatures.begin();
    while (first != m_knownCreatures.end() && isInAwareRange(first->second->getPosition()))
        ++first;
    if (first != m_knownCreatures.end()) {
        std::vector<CreaturePtr> creatures;
        for (auto it = first; it != m_knownCreatures.end(); ++it)
            creatures.push_back(it->second);
        for (const CreaturePtr& creature : creatures)
            if (!isInAwareRange(creature->getPosition())) removeThing(creature);
    }

    std::erase_if(m_staticTexts, [this](const StaticTextPtr& text) {
        return text->getMessageMode() == Kav::MessageMode(0) && !isInAwareRange(text->getPosition());
    });

    if (g_game.getFeature(Kav::GameKeepUnawareTiles)) return;
    const bool wide = g_game.getFeature(Kav::GameWideTileRetention);
    forgetLastSector();
    const SquareBox around = boxAroundCentre(wide);
    // Away from the map's edges each floor's retained box is the box around the centre shifted, on the
    // floors the test looks at: one test for all floors, as the boxes of the first and last floor bound
    // the others.
    const int64 centreZ = m_centralPosition.z;
    const bool clear = centreZ >= 0 && centreZ < kFloors && around.insideMap() &&
                       around.shifted(-centreZ).insideMap() && around.shifted(kFloors - 1 - centreZ).insideMap();
    // One batch for every floor: its pipeline runs on across them, and it drains once.
    DroppedTiles dropped(&m_reusedTiles, kReusedTiles);
    for (int z = 0; z < kFloors; ++z) {
        SquareBox& tiles = m_floorTileBoxes[z];
        // Most floors hold nothing, and a floor whose tiles all stay needs no call either.
        if (m_sectors[z].empty()) {
            tiles = SquareBox();
            continue;
        }
        const SquareBox kept = !clear                   ? retainedBox(z, wide, around)
                               : !retainsFloor(z, wide) ? SquareBox()
                                                        : around.shifted(z - centreZ);
        if (!kept.contains(tiles)) dropTilesOutsideRange(z, wide, kept, dropped);
    }
}

Map::SquareBox Map::boxAroundCentre(bool extended) const
{
    const AwareRange& r = m_awareRange;
    const int factor = extended ? 4 : 1, grow = extended ? 0 : 1;
    const int64 x = m_centralPosition.x, y = m_centralPosition.y;
    return SquareBox{x - (r.left * factor + grow), y - (r.top * factor + grow), x + (r.right * factor + grow),
                     y + (r.bottom * factor + grow)};
}

Map::SquareBox Map::retainedBox(int z, bool extended, const SquareBox& around) const
{
    if (!retainsFloor(z, extended)) return SquareBox();
    // Grounding shifts a square of floor z by z - centre.z squares on both axes.
    SquareBox box = around.shifted(int64(z) - m_centralPosition.z);
    // Away from the map's edges every square of the box grounds inside the map (a cover step moves x and
    // y by one, so the squares between a square and its grounded one lie inside too): no corner to test.
    if (m_centralPosition.z >= 0 && m_centralPosition.z < kFloors && box.insideMap() && around.insideMap())
        return box;
    box.x1 = std::max<int64>(box.x1, 0);
    box.y1 = std::max<int64>(box.y1, 0);
    box.x2 = std::min<int64>(box.x2, 65535);
    box.y2 = std::min<int64>(box.y2, 65535);
    if (box.empty()) return box;
    // Grounding fails only at the map's edges, and a square between two kept corners grounds as they do.
    for (const int64 x : {box.x1, box.x2})
        for (const int64 y : {box.y1, box.y2})
            if (!isInTileRetentionRange(Position(int32(x), int32(y), int16(z)), extended)) return SquareBox();
    return box;
}

namespace {

// Calls take on each of count slots from first that may hold a tile; most slots a step leaves behind
// above the ground are empty, and four of them are passed over with one test.
template<class Take> void forEachTileSlot(TilePtr* first, size_t count, Take&& take)
{
    TilePtr* slot = first;
    for (TilePtr* const end4 = first + count / 4 * 4; slot != end4; slot += 4) {
        if ((uintptr_t(slot[0].get()) | uintptr_t(slot[1].get()) | uintptr_t(slot[2].get()) |
             uintptr_t(slot[3].get())) == 0)
            continue;
        for (int i = 0; i < 4; ++i)
            take(slot[i]);
    }
    for (TilePtr* const end = first + count; slot != end; ++slot)
        take(*slot);
}

} // namespace

void Map::dropTilesOutsideRange(int z, bool extended, const SquareBox& kept, DroppedTiles& dropped)
{
    Floor& floor = m_sectors[z];
    SquareBox& tiles = m_floorTileBoxes[z];
    // A tile kept lies in the kept box: the retention test never keeps a square outside it.
    const SquareBox left{std::max(tiles.x1, kept.x1), std::max(tiles.y1, kept.y1), std::min(tiles.x2, kept.x2),
                         std::min(tiles.y2, kept.y2)};
    // Past as many squares as the floor's sectors have slots, testing every slot costs less. The squares
    // outside the kept box are fewer than the tile box's: a step's few need no count.
    const int64 slots = int64(floor.size()) * kSectorSide * kSectorSide;
    if (kept.empty() || (tiles.area() > slots && tiles.area() - left.area() > slots)) {
        dropTilesOutsideRangeEverywhere(z, extended);
        return;
    }
    // Squares of the tile box outside the kept box: bands above and below it, then left and right of it,
    // each only where the tile box reaches past the kept box (a step of the centre leaves one). The
    // retention test keeps no square outside the kept box: every tile of the bands goes.
    if (tiles.y1 < kept.y1) dropBand(z, {tiles.x1, tiles.y1, tiles.x2, std::min(tiles.y2, kept.y1 - 1)}, dropped);
    if (tiles.y2 > kept.y2) dropBand(z, {tiles.x1, std::max(tiles.y1, kept.y2 + 1), tiles.x2, tiles.y2}, dropped);
    if (left.y1 <= left.y2) {
        if (tiles.x1 < kept.x1) dropBand(z, {tiles.x1, left.y1, std::min(tiles.x2, kept.x1 - 1), left.y2}, dropped);
        if (tiles.x2 > kept.x2) dropBand(z, {std::max(tiles.x1, kept.x2 + 1), left.y1, tiles.x2, left.y2}, dropped);
    }
    tiles = left;
}

void Map::dropBand(int z, const SquareBox& band, DroppedTiles& dropped)
{
    // Walked sector by sector: one look-up for up to 32 squares of a row or column. The batch runs on
    // across sectors; only a sector left empty waits for it to drain. A band lies in a tile box: no
    // negative square.
    static_assert(DroppedSquares::kSide == kSectorSide);
    Floor& floor = m_sectors[z];
    // A square's place among the dropped squares has its slot's index.
    TilePtr* const places = m_droppedSquares->floorPlaces(z);
    for (uint32 sy = uint32(band.y1) / kSectorSide; sy <= uint32(band.y2) / kSectorSide; ++sy)
        for (uint32 sx = uint32(band.x1) / kSectorSide; sx <= uint32(band.x2) / kSectorSide; ++sx) {
            const auto it = floor.find(sectorKey(sx, sy));
            if (it == floor.end()) continue;
            Sector& sector = *it->second;
            // The band's part of the sector in the sector's own rows and columns.
            const int64 y1 = std::max(band.y1 - int64(sy) * kSectorSide, int64(0)),
                        y2 = std::min(band.y2 - int64(sy) * kSectorSide, int64(kSectorSide - 1));
            const int64 x1 = std::max(band.x1 - int64(sx) * kSectorSide, int64(0)),
                        x2 = std::min(band.x2 - int64(sx) * kSectorSide, int64(kSectorSide - 1));
            int released = 0;
            const auto take = [&](TilePtr& slot) {
                if (!slot) return;
                dropped.add(slot, &places[&slot - sector.tiles.data()]);
                ++released;
            };
            TilePtr* const first = &sector.tiles[y1 * kSectorSide + x1];
            TilePtr* const last = &sector.tiles[y2 * kSectorSide + x1];
            if (x1 == x2) {
                // A column: a step east or west.
                for (TilePtr* slot = first; slot <= last; slot += kSectorSide)
                    take(*slot);
            } else {
                for (TilePtr* row = first; row <= last; row += kSectorSide)
                    forEachTileSlot(row, size_t(x2 - x1 + 1), take);
            }
            sector.tileCount -= released;
            if (sector.tileCount == 0) {
                dropped.drop(); // its slots emptied before it goes
                retireSector(z, it);
            }
        }
}

void Map::dropTilesOutsideRangeEverywhere(int z, bool extended)
{
    Floor& floor = m_sectors[z];
    SquareBox left;
    for (auto it = floor.begin(); it != floor.end();) {
        Sector& sector = *it->second;
        for (TilePtr& tile : sector.tiles) {
            if (!tile) continue;
            const Position& pos = tile->getPosition();
            if (isInTileRetentionRange(pos, extended)) {
                left = left.empty() ? SquareBox{pos.x, pos.y, pos.x, pos.y}
                                    : SquareBox{std::min<int64>(left.x1, pos.x), std::min<int64>(left.y1, pos.y),
                                                std::max<int64>(left.x2, pos.x), std::max<int64>(left.y2, pos.y)};
            } else {
                tile = nullptr;
                --sector.tileCount;
            }
        }
        if (sector.tileCount > 0) {
            ++it;
        } else {
            const auto next = std::next(it);
            retireSector(z, it);
            it = next;
        }
    }
    forgetLastSector();
    m_floorTileBoxes[z] = left;
}
