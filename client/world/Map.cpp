// The map's storage: tiles by sector, things placed and removed by kind with the merging of texts and
// the scripts' notices, known creatures, views, and clearing.
#include <algorithm>
#include <client/data/CreatureManager.h>
#include <client/data/HouseManager.h>
#include <client/data/TownManager.h>
#include <client/session/Game.h>
#include <client/world/AnimatedText.h>
#include <client/world/Creature.h>
#include <client/world/DroppedSquares.h>
#include <client/world/DroppedTiles.h>
#include <client/world/Item.h>
#include <client/world/ItemBatch.h>
#include <client/world/LocalPlayer.h>
#include <client/world/Map.h>
#include <client/world/Minimap.h>
#include <client/world/MinimapSquareBuilder.h>
#include <client/world/Missile.h>
#include <client/world/RecycledBlocks.h>
#include <client/world/StaticText.h>
#include <client/world/Tile.h>
#include <client/world/TilePrefetch.h>
#include <cmath>
#include <cstdint>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/prefetch.h>
#include <framework/stdext/Stats.h>
#include <utility>

Map g_map;

namespace {

const TilePtr kNullTile;
// Empty sectors kept for reuse: enough for every sector a walk's aware floors cross.
constexpr size_t kSpareSectors = 32;
// How far ahead of its reuse a reused tile's memory is asked for.
constexpr size_t kReuseAhead = 16;
const std::vector<MissilePtr> kNoMissiles;

// A reused tile taken for another use than renewing its kept stack in place sheds the stack: its items
// become spares, already counted gone by the clean that kept them.
[[gnu::noinline]] void spillKeptStack(Tile& tile, std::vector<ItemPtr>& spares)
{
    const size_t before = spares.size();
    tile.emptyForReuse(&spares);
    g_stats.addThings(spares.size() - before);
}

// The stacks reused tiles kept through a clean go with their items, counted back first: their
// destruction counts them gone again.
void dropKeptStacks(std::vector<TilePtr>& tiles)
{
    for (const TilePtr& tile : tiles) {
        if (tile->isEmpty()) continue;
        g_stats.addThings(tile->getThings().size());
        tile->emptyForReuse(nullptr);
    }
}

// Texts stacked on one square climb by this many pixels, less what the one below has risen since.
constexpr int kTextStackStep = 12;
constexpr float kTextRisePerSecond = 48.0f;
constexpr int kTextStackMaxOffset = 24;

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

// A static text of mode 0 is the map's own (a tile's text); only those leave with their square.
bool isPlainStaticText(const StaticTextPtr& text)
{
    return text->getMessageMode() == Kav::MessageMode(0);
}

} // namespace

struct Map::DescribedSquare
{
    // The items that joined the tile, summed for the minimap: valid while the tile's stack changed only
    // through them (its stamp as they left it).
    MinimapSquareBuilder sum;
    const Tile* tile = nullptr;
    uint32 stamp = 0;
    bool broken = false;
    // The old items of the square, renewed in turn as its items are read.
    std::vector<ItemPtr> spareItems;
    size_t nextSpare = 0;
};

Map::Map() : m_droppedSquares(std::make_unique<DroppedSquares>()), m_described(std::make_unique<DescribedSquare>()) {}
Map::~Map() = default;

void Map::init()
{
    resetAwareRange();
    setShowAnimations(true);
}

void Map::destroySpareItems()
{
    // They lie scattered, as the clean found them: each one's memory is asked for a few ahead.
    constexpr size_t kAhead = 8;
    const size_t count = m_spareItems.size();
    g_stats.addThings(count); // the clean counted them gone, as their destruction will
    for (size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) stdext::prefetch(m_spareItems[i + kAhead].get());
        m_spareItems[i] = nullptr;
    }
    m_spareItems.clear();
}

void Map::releaseUnclaimed()
{
    dropKeptStacks(m_reusedTiles);
    trimReusedTiles(m_reusedTiles, kReusedTiles);
    destroySpareItems();
    if (m_spareItems.capacity() > 64) m_spareItems.shrink_to_fit();
    RecycledBlocksHold::trimSurplus();
}

void Map::poolSpareItems()
{
    const RecycledBlocksHold hold;
    dropKeptStacks(m_reusedTiles);
    destroySpareItems();
}

void Map::terminate()
{
    // The dispatcher runs no more events, so no disappearance ends a creature's step: it ends here, or
    // the creature and the tile under its step would keep each other alive.
    std::vector<CreaturePtr> walking;
    for (const auto& [id, creature] : m_knownCreatures)
        walking.push_back(creature);
    for (const Floor& floor : m_sectors)
        for (const auto& [key, sector] : floor)
            for (const TilePtr& tile : sector->tiles) {
                if (!tile) continue;
                const std::vector<CreaturePtr>& steppers = tile->getWalkingCreatures();
                walking.insert(walking.end(), steppers.begin(), steppers.end());
            }
    for (const CreaturePtr& creature : walking)
        if (creature->isWalking() || creature->getWalkingTile()) creature->terminateWalk();
    clean();
    m_playerToRepair = nullptr; // its repair will not run now
    dropKeptStacks(m_reusedTiles);
    trimReusedTiles(m_reusedTiles, 0);
    destroySpareItems();
    m_spareItems.shrink_to_fit();
}

// --- tiles ---

// Inline: every square of a description asks, mostly for a square of the sector found last.
__attribute__((always_inline)) inline TilePtr* Map::slotOf(const Position& pos, bool create)
{
    if (m_lastSlot && pos == m_lastSlotPos) return m_lastSlot;
    if (TilePtr* slot = slotInLastSector(pos)) {
        m_lastSlot = slot;
        m_lastSlotPos = pos;
        return slot;
    }
    return slotOfFar(pos, create);
}

TilePtr* Map::slotOfFar(const Position& pos, bool create)
{
    if (!pos.isMapPosition()) return nullptr;
    // A map position: its coordinates go unsigned, divided by shifts.
    const uint32 x = uint32(pos.x), y = uint32(pos.y);
    const uint32 key = sectorKey(pos);
    if (!m_lastSector || key != m_lastSectorKey || pos.z != m_lastSectorFloor) {
        SectorMemo& memo = m_sectorMemos[sectorMemoIndex(pos.z, key)];
        if (!memo.sector || memo.key != key) {
            Floor& floor = m_sectors[pos.z];
            auto it = floor.find(key);
            if (it == floor.end()) {
                if (!create) return nullptr;
                it = floor.emplace(key, takeSector()).first;
            }
            memo = {key, it->second.get()};
        }
        m_lastSector = memo.sector;
        m_lastSectorKey = key;
        m_lastSectorFloor = pos.z;
        // 65535 is no map position: the last sector of a row or column spans one square less.
        m_lastSectorX = int32(x / kSectorSide * kSectorSide);
        m_lastSectorY = int32(y / kSectorSide * kSectorSide);
        m_lastSectorWidth = uint32(std::min(kSectorSide, 65535 - m_lastSectorX));
        m_lastSectorHeight = uint32(std::min(kSectorSide, 65535 - m_lastSectorY));
    }
    m_lastSlot = &m_lastSector->tiles[(y % kSectorSide) * kSectorSide + x % kSectorSide];
    m_lastSlotPos = pos;
    return m_lastSlot;
}

// Inline: each tile made asks, a loaded map's million of them.
__attribute__((always_inline)) inline void Map::widenTilesRect(const Position& pos)
{
    // The first tile is the whole box: the empty value's x2 and y2 lie beyond every square.
    if (m_tilesRect.x1 > m_tilesRect.x2) {
        m_tilesRect = TilesRect{pos.x, pos.y, pos.x, pos.y};
        return;
    }
    m_tilesRect.x1 = std::min(m_tilesRect.x1, pos.x);
    m_tilesRect.y1 = std::min(m_tilesRect.y1, pos.y);
    m_tilesRect.x2 = std::max(m_tilesRect.x2, pos.x);
    m_tilesRect.y2 = std::max(m_tilesRect.y2, pos.y);
}

const TilePtr& Map::getTile(const Position& pos)
{
    const TilePtr* slot = slotOf(pos, false);
    return slot ? *slot : kNullTile;
}

// Inline, as widenTilesRect: the rectangle takes the square in, and when the tile is new in its slot
// its sector counts it and its floor's box takes it in. A square inside its floor's box lies inside
// the rectangle already (the box grows only with the rectangle, and shrinks only inside it), so for
// nearly every square of a load nothing moves.
__attribute__((always_inline)) inline void Map::takeInSquare(const Position& pos, bool newInSlot)
{
    const SquareBox& box = m_floorTileBoxes[pos.z];
    if (pos.x >= box.x1 && pos.x <= box.x2 && pos.y >= box.y1 && pos.y <= box.y2) {
        if (newInSlot) ++m_lastSector->tileCount;
        return;
    }
    widenTilesRect(pos);
    if (newInSlot) countNewTile(pos);
}

const TilePtr& Map::createTile(const Position& pos)
{
    TilePtr* slot = slotOf(pos, true);
    if (!slot) return kNullTile;
    takeInSquare(pos, !*slot);
    *slot = newTile(pos);
    return *slot;
}

void Map::placeReusedTile(const Position& pos)
{
    // A load's squares come in the map's order: mostly the sector found last holds the square.
    TilePtr* const slot = slotOfOnce(pos, true);
    takeInSquare(pos, !*slot);
    *slot = std::move(m_reusedTiles.back());
    m_reusedTiles.pop_back();
}

const TilePtr& Map::getOrCreateTile(const Position& pos)
{
    TilePtr* slot = slotOf(pos, true);
    if (!slot) return kNullTile;
    // A tile in its slot already widened the rectangle: only clean() narrows it, emptying every slot.
    if (!*slot) {
        takeInSquare(pos, true);
        *slot = newTile(pos);
    } else if (m_describedTileKept && pos == m_describedSquare) {
        m_describedTileKept = false; // the described square's emptied tile, claimed as if made anew
    } else if (*slot == m_spareTile) {
        m_spareTile = nullptr;
    }
    return *slot;
}

// Inline: a load asks for a million in a row.
__attribute__((always_inline)) inline TilePtr Map::newTile(const Position& pos)
{
    if (m_spareTile && m_spareTile->getPosition() == pos) return std::move(m_spareTile);
    if (!m_reusedTiles.empty()) {
        // A load after a clean takes a million in a row: the memory of those that come next is asked
        // for ahead, the tile first, its list of things a few later.
        const size_t left = m_reusedTiles.size() - 1;
        if (left >= kReuseAhead) stdext::prefetch(m_reusedTiles[left - kReuseAhead].get());
        if (left >= kReuseAhead / 2) tileprefetch::list(*m_reusedTiles[left - kReuseAhead / 2]);
        TilePtr tile = std::move(m_reusedTiles.back());
        m_reusedTiles.pop_back();
        if (!tile->isEmpty()) spillKeptStack(*tile, m_spareItems);
        tile->renewAt(pos);
        return tile;
    }
    return TilePtr::adopt_new(new Tile(pos)); // no atomic operation for a tile nobody else sees yet
}

// The sector is the one slotOf found last. Inline, as widenTilesRect.
__attribute__((always_inline)) inline void Map::countNewTile(const Position& pos)
{
    ++m_lastSector->tileCount;
    SquareBox& box = m_floorTileBoxes[pos.z];
    if (box.empty()) {
        box = SquareBox{pos.x, pos.y, pos.x, pos.y};
        return;
    }
    box.x1 = std::min<int64>(box.x1, pos.x);
    box.y1 = std::min<int64>(box.y1, pos.y);
    box.x2 = std::max<int64>(box.x2, pos.x);
    box.y2 = std::max<int64>(box.y2, pos.y);
}

void Map::releaseSlot(TilePtr& slot, int z)
{
    slot = nullptr;
    vacateSlot(z);
}

void Map::vacateSlot(int z)
{
    if (--m_lastSector->tileCount > 0) return;
    retireSector(z, m_sectors[z].find(m_lastSectorKey));
    forgetLastSector();
}

std::unique_ptr<Map::Sector> Map::takeSector()
{
    if (m_spareSectors.empty()) return std::make_unique<Sector>();
    std::unique_ptr<Sector> sector = std::move(m_spareSectors.back());
    m_spareSectors.pop_back();
    return sector;
}

void Map::retireSector(int z, Floor::iterator it)
{
    SectorMemo& memo = m_sectorMemos[sectorMemoIndex(z, it->first)];
    if (memo.sector == it->second.get()) memo = SectorMemo();
    if (m_spareSectors.size() < kSpareSectors) m_spareSectors.push_back(std::move(it->second));
    m_sectors[z].erase(it);
}

const TilePtr* Map::getSectorTiles(const Position& pos)
{
    if (!pos.isMapPosition()) return nullptr;
    const auto& floor = m_sectors[pos.z];
    const auto it = floor.find(sectorKey(pos));
    return it == floor.end() ? nullptr : it->second->tiles.data();
}

bool Map::isLookPossible(const Position& pos)
{
    const TilePtr& tile = getTile(pos);
    return tile && tile->isLookPossible();
}

// Inline: every square of a description asks, most of them kept as they stood.
__attribute__((always_inline)) inline void Map::prefetchSquaresAfter(const TilePtr* slot, const Position& pos)
{
    // A description goes down its columns (a full view) or along its row (a slice), to squares it last
    // saw a whole description ago; the way it goes shows in the slot cleaned before. The slot's place
    // in its sector comes from the square, not from the sector found last: a stack renewed before its
    // square is kept may have looked up the light below, in another sector.
    const uintptr_t last = std::exchange(m_lastCleanedSlot, reinterpret_cast<uintptr_t>(slot));
    // A square the map did not know is mostly one of a row a walk brings in: new ones follow it.
    if (!*slot) return;
    tileprefetch::squaresAfter<kSectorSide>(slot, last, pos);
}

bool Map::cleanSquareSlowly(const Position& pos)
{
    TilePtr* const slot = slotOf(pos, false);
    if (slot) prefetchSquaresAfter(slot, pos);
    const bool hadTile = slot && *slot;
    const bool quiet = !hadTile || (*slot)->clearsQuietly();
    if (hadTile) {
        if (quiet)
            cleanTileQuietly(*slot, pos);
        else
            cleanTileTelling(*slot, pos);
    }
    dropSquareStaticTexts(pos);
    // Also without a tile: the minimap then records the square as empty. A square that had none still
    // has none (no script ran), so the bare squares of a description skip the second look-up.
    if (m_describing && pos == m_describedSquare) {
        m_describedSquarePending = true;
        return quiet;
    }
    if (!minimapFollows(pos)) return quiet;
    if (hadTile)
        g_minimap.updateTile(pos, getTile(pos));
    else
        g_minimap.updateRecord(pos, Minimap::kEmptyRecord);
    return quiet;
}

// Inline: both ways to a run of the sector found last end here.
__attribute__((always_inline)) inline int Map::cleanBareRunFrom(const TilePtr* slot, const Position& pos, int count,
                                                                bool alongX)
{
    // Within the sector: the last one of a row or column stops short of 65535, so nothing wraps.
    const int64 left = alongX ? m_lastSectorX + int64(m_lastSectorWidth) - pos.x
                              : m_lastSectorY + int64(m_lastSectorHeight) - pos.y;
    const int last = int(std::min<int64>(count, left));
    const size_t step = alongX ? 1 : kSectorSide;
    int done = 0;
    while (done < last && !*slot) {
        ++done;
        slot += step;
    }
    if (done == 0) return 0;
    m_lastCleanedSlot = reinterpret_cast<uintptr_t>(slot - step); // as cleanSquare notes it
    // Bare squares have nothing but their minimap record to clean.
    if (minimapFollows(pos)) g_minimap.updateRecords(pos, done, alongX, Minimap::kEmptyRecord);
    return done;
}

int Map::cleanKnownBareRun(const Position& pos, int count, bool alongX)
{
    const TilePtr* slot = slotInLastSector(pos);
    if (!slot) return cleanBareRunElsewhere(pos, count, alongX);
    if (m_describing || !m_staticTexts.empty()) return 0;
    return cleanBareRunFrom(slot, pos, count, alongX);
}

int Map::cleanBareRunElsewhere(const Position& pos, int count, bool alongX)
{
    if (!pos.isMapPosition() || m_describing || !m_staticTexts.empty()) return 0;
    // Its sector is looked up once, for the run, as cleanSquare would have for the square.
    if (const TilePtr* slot = slotOfFar(pos, false)) return cleanBareRunFrom(slot, pos, count, alongX);
    // No sector: none of its squares has a tile. The run stops at its edge, and short of 65535.
    const int32 at = alongX ? pos.x : pos.y;
    const int last = int(std::min<int64>(count, std::min(kSectorSide - at % kSectorSide, 65535 - at)));
    if (minimapFollows(pos)) g_minimap.updateRecords(pos, last, alongX, Minimap::kEmptyRecord);
    return last;
}

void Map::cleanBareSquare(const Position& pos)
{
    dropSquareStaticTexts(pos);
    if (m_describing && pos == m_describedSquare)
        m_describedSquarePending = true;
    else if (minimapFollows(pos))
        g_minimap.updateRecord(pos, Minimap::kEmptyRecord);
}

void Map::dropSquareStaticTexts(const Position& pos)
{
    if (!m_staticTexts.empty())
        std::erase_if(m_staticTexts, [&pos](const StaticTextPtr& text) {
            return text->getPosition() == pos && isPlainStaticText(text);
        });
}

void Map::cleanTileQuietly(TilePtr& slot, const Position& pos)
{
    // No script hears of it, so the slot's own hold on the tile will do: a map description cleans
    // thousands of squares, and every count change is an atomic operation.
    Tile& tile = *slot;
    const bool described = m_describing && pos == m_describedSquare;
    if (described) {
        tile.cleanQuietly(&m_described->spareItems);
        m_describedSpareItems = m_described->spareItems.size() - m_described->nextSpare;
        m_describedHasSpares = !m_described->spareItems.empty();
    } else {
        tile.cleanQuietly();
    }
    // The light below may have looked up another square: the sector found last is this one's again.
    slotOf(pos, false);
    if (tile.ref_count() == 1 && tile.renewAsEmpty()) {
        // Held by nobody else, so nobody can tell it from a new tile. The square being described keeps
        // it in its slot: its things come next and claim it (getOrCreateTile) without the slot's
        // recount, and the description's end releases it if none came. Nothing reaches scripts
        // meanwhile. Another square's goes out as the spare, given back to a square described again.
        if (described) {
            m_describedTileKept = true;
        } else {
            m_spareTile = std::move(slot);
            vacateSlot(pos.z);
        }
    } else if (tile.canErase()) {
        releaseSlot(slot, pos.z);
    }
    notifyTileChanged(pos, false);
}

void Map::cleanTileTelling(const TilePtr& slotTile, const Position& pos)
{
    const TilePtr tile = slotTile;
    if (m_describing) endSquareDescription();
    tile->clean();
    // Looked up again: scripts told of the removals may have changed the map.
    if (TilePtr* again = slotOf(pos, false); again && *again == tile && tile->canErase()) releaseSlot(*again, pos.z);
    notifyTileChanged(pos, false);
    if (tile != m_spareTile && tile->ref_count() == 1 && tile->renewAsEmpty()) m_spareTile = tile;
}

std::vector<TilePtr> Map::getTiles(int floor)
{
    std::vector<TilePtr> tiles;
    if (floor >= kFloors) return tiles;
    const int first = floor < 0 ? 0 : floor, last = floor < 0 ? kFloors - 1 : floor;
    for (int z = first; z <= last; ++z)
        for (const auto& [key, sector] : m_sectors[z])
            for (const TilePtr& tile : sector->tiles)
                if (tile) tiles.push_back(tile);
    return tiles;
}

void Map::setTileSpeed(const Position& pos, uint16 speed, uint8 blocking)
{
    if (const TilePtr& tile = getOrCreateTile(pos)) tile->setServerGroundSpeed(speed, blocking != 0);
}

// --- things ---

void Map::addThing(const ThingPtr& thing, const Position& pos, int stackPos)
{
    if (!thing) return;
    const bool item = thing->isItem();
    if (m_describing && !item) endSquareDescription();
    if (item || thing->isCreature() || thing->isEffect()) {
        const TilePtr& tile = getOrCreateTile(pos);
        // No script hears an item joining a described square below its limit (nothing is pushed off),
        // so the slot's own hold on the tile will do: a map fills thousands of squares this way.
        // Otherwise scripts told of the change may drop the square's tile while it is adding.
        if (tile && m_describing && item && tile->getThings().size() < Tile::kMaxThings)
            tile->addThing(thing, stackPos);
        else if (tile)
            TilePtr(tile)->addThing(thing, stackPos);
    } else {
        if (thing->isMissile()) {
            if (onFloor(pos.z)) m_floorMissiles[pos.z].push_back(stdext::static_pointer_cast<Missile>(thing));
        } else if (thing->isAnimatedText()) {
            listAnimatedText(stdext::static_pointer_cast<AnimatedText>(thing), pos);
        } else if (thing->isStaticText()) {
            if (!listStaticText(stdext::static_pointer_cast<StaticText>(thing), pos)) return;
        }
        thing->setPosition(pos);
        thing->onAppear();
        // "onMissle" is the name scripts know.
        if (thing->isMissile()) {
            g_lua.pop(g_lua.callGlobalField("g_map", "onMissle", thing));
        } else if (thing->isAnimatedText()) {
            const auto text = stdext::static_pointer_cast<AnimatedText>(thing);
            g_lua.pop(g_lua.callGlobalField("g_map", "onAnimatedText", thing, text->getText()));
        } else if (thing->isStaticText()) {
            const auto text = stdext::static_pointer_cast<StaticText>(thing);
            g_lua.pop(g_lua.callGlobalField("g_map", "onStaticText", thing, text->getText()));
        }
    }
    notifyTileChanged(pos, item);
}

void Map::addDescribedItems(ItemPtr* items, size_t count, const Position& pos, int firstStackPos)
{
    if (count == 0) return;
    if (!m_describing || pos != m_describedSquare) {
        for (size_t i = 0; i < count; ++i)
            addThing(items[i], pos, firstStackPos + int(i));
        return;
    }
    if (const TilePtr& tile = getOrCreateTile(pos)) {
        // The items are summed up for the minimap record as they join, while they are all the stack
        // has held since the square was cleaned.
        Tile& square = *tile;
        DescribedSquare& stack = *m_described;
        const bool follows =
            !stack.broken &&
            (stack.tile ? stack.tile == &square && square.getStackStamp() == stack.stamp : square.isEmpty());
        if (follows && !stack.tile) stack.sum = MinimapSquareBuilder();
        if (follows && square.addNewItemsSummed(items, count, firstStackPos, stack.sum)) {
            stack.tile = &square;
            stack.stamp = square.getStackStamp();
        } else {
            if (!follows) square.addNewItems(items, count, firstStackPos);
            stack.broken = true;
        }
    }
    notifyTileChanged(pos, true);
}

void Map::listAnimatedText(const AnimatedTextPtr& text, const Position& pos)
{
    const bool mayMerge = !g_game.getFeature(Kav::GameSeparateAnimatedText);
    AnimatedTextPtr prev;
    for (const AnimatedTextPtr& other : m_animatedTexts) {
        if (other->getPosition() != pos) continue;
        prev = other;
        if (!mayMerge) continue;
        bool merged = false;
        try {
            merged = other->merge(text);
        } catch (const stdext::cast_exception&) {
            // Not two numbers: shown as a text of its own rather than ending the server message here.
        }
        if (merged) return;
    }
    if (prev) {
        const float age = float(prev->getAge());
        const int risen = int(age * kTextRisePerSecond / 1000.0f);
        const int y = std::clamp(prev->getOffset().y + kTextStackStep - risen, 0, kTextStackMaxOffset);
        text->setOffset(Point(prev->getOffset().x, y));
    }
    m_animatedTexts.push_back(text);
}

bool Map::listStaticText(const StaticTextPtr& text, const Position& pos)
{
    for (const StaticTextPtr& other : m_staticTexts) {
        if (other->getPosition() != pos) continue;
        // A square's own text is no bubble: speech said there would take its place and then leave with it.
        if (isPlainStaticText(other) && other->getMessageCount() == 0) continue;
        if (other->addColoredMessage(text->getName(), text->getMessageMode(), text->getMessageLines())) return false;
    }
    m_staticTexts.push_back(text);
    return true;
}

bool Map::removeThing(const ThingPtr& thing)
{
    return thing && removeThingFrom(thing, thing->getPosition());
}

bool Map::removeThingFrom(const ThingPtr& thing, const Position& square)
{
    if (!thing) return false;
    endSquareDescription();
    // Where it was: scripts told of the removal may put it elsewhere.
    const Position pos = square;
    bool removed = false;
    if (thing->isMissile()) {
        const int z = pos.z;
        removed = onFloor(z) && eraseFrom(m_floorMissiles[z], thing);
        // A script may have moved it to another floor (setPath, setPosition) after it was filed.
        for (int other = 0; !removed && other < kFloors; ++other)
            removed = other != z && eraseFrom(m_floorMissiles[other], thing);
    } else if (thing->isAnimatedText()) {
        removed = eraseFrom(m_animatedTexts, thing);
    } else if (thing->isStaticText()) {
        removed = eraseFrom(m_staticTexts, thing);
    } else {
        const TilePtr tile = getTile(pos);
        removed = tile && tile->removeThing(thing);
    }
    notifyTileChanged(pos, thing->isItem());
    return removed;
}

bool Map::removeThingByPos(const Position& pos, int stackPos)
{
    const TilePtr& tile = getTile(pos);
    if (!tile) return false;
    // From this tile: a script may have given the thing another position since it came.
    const ThingPtr thing = tile->getThing(stackPos);
    return thing && removeThingFrom(thing, pos);
}

ThingPtr Map::getThing(const Position& pos, int stackPos)
{
    const TilePtr& tile = getTile(pos);
    return tile ? tile->getThing(stackPos) : nullptr;
}

void Map::colorizeThing(const ThingPtr& thing, const Color& color)
{
    if (!thing) return;
    if (thing->isItem()) {
        stdext::static_pointer_cast<Item>(thing)->setColor(color);
    } else if (thing->isCreature()) {
        const TilePtr tile = thing->getTile();
        const ThingPtr top = tile ? tile->getTopThing() : nullptr;
        if (top && top->isItem()) stdext::static_pointer_cast<Item>(top)->setColor(color);
    }
}

void Map::removeThingColor(const ThingPtr& thing)
{
    colorizeThing(thing, Color::alpha);
}

// --- missiles and texts ---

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

void Map::cleanTexts()
{
    m_animatedTexts.clear();
    m_staticTexts.clear();
}

// --- known creatures ---

void Map::addCreature(const CreaturePtr& creature)
{
    if (creature) m_knownCreatures[creature->getId()] = creature;
}

CreaturePtr Map::getCreatureById(uint32 id)
{
    const auto it = m_knownCreatures.find(id);
    return it != m_knownCreatures.end() ? it->second : nullptr;
}

void Map::removeCreatureById(uint32 id)
{
    if (id != 0) m_knownCreatures.erase(id);
}

// --- clearing ---

void Map::clearVolatileThings()
{
    // A copy: a creature told it disappeared may reach the map.
    const auto creatures = m_knownCreatures;
    for (const auto& [id, creature] : creatures)
        removeThing(creature);
    m_knownCreatures.clear();
    for (auto& missiles : m_floorMissiles)
        missiles.clear();
    cleanTexts();
}

void Map::clean()
{
    endSquareDescription();
    clearVolatileThings();
    forgetLastSector();
    {
        // The tiles and items go to this thread's pools whatever their number, as a load usually
        // follows; what an earlier clean kept and nothing claimed goes back to the heap first.
        // The sectors wait as spares for the same reason: a load then allocates none of them.
        releaseUnclaimed();
        if (m_spareSectors.size() > kSpareSectors) m_spareSectors.resize(kSpareSectors);
        const RecycledBlocksHold hold;
        const size_t reusedBefore = m_reusedTiles.size();
        size_t tiles = reusedBefore;
        for (const Floor& floor : m_sectors)
            for (const auto& [key, sector] : floor)
                tiles += size_t(sector->tileCount);
        m_reusedTiles.reserve(tiles);
        // Most squares hold one or two items.
        m_spareItems.reserve(2 * tiles);
        for (Floor& floor : m_sectors) {
            // One batch for the floor, so its pipeline runs on across sectors; a sector moved to the
            // spares keeps its place in memory, and its slots with it. Tiles that nobody else holds
            // and that hold nothing a new tile would not wait, emptied, as the next tiles made: the
            // load that mostly follows then builds none anew.
            DroppedTiles dropped(&m_reusedTiles, SIZE_MAX, &m_spareItems, true);
            for (auto& [key, sector] : floor) {
                for (TilePtr& tile : sector->tiles)
                    if (tile) dropped.add(tile);
                sector->tileCount = 0;
                m_spareSectors.push_back(std::move(sector));
            }
            dropped.drop();
            floor.clear();
        }
        m_sectorMemos.fill(SectorMemo());
        // Taken from the back, the tiles come out in the order the map was walked, which is the order a
        // save writes them: a reload of the map meets each kept stack at its own record.
        for (size_t i = reusedBefore, j = m_reusedTiles.size(); i + 1 < j; ++i, --j)
            m_reusedTiles[i].swap(m_reusedTiles[j - 1]);
        m_droppedSquares->clear();
    }
    m_floorTileBoxes.fill(SquareBox());
    m_spareTile = nullptr;
    m_waypoints.clear();
    // The towns, houses and spawns belong to the map that was loaded.
    g_towns.clear();
    g_houses.clear();
    g_creatures.clearSpawns();
    m_tilesRect = TilesRect();
    // The views' caches still hold the dropped tiles: without this they would go on drawing them.
    refreshMapViews();
}

// --- views ---

void Map::addMapView(MapViewListener* view)
{
    if (view) m_mapViews.push_back(view);
}

void Map::removeMapView(MapViewListener* view)
{
    eraseFrom(m_mapViews, view);
}

void Map::refreshMapViews()
{
    for (MapViewListener* view : m_mapViews)
        view->requestVisibleTilesCacheUpdate();
}

bool Map::minimapFollows(const Position& pos) const
{
    return !g_game.getFeature(Kav::GameMinimapCurrentFloor) || pos.z == m_centralPosition.z;
}

void Map::notifyTileChanged(const Position& pos, bool updateMinimap)
{
    if (!pos.isMapPosition()) return;
    for (MapViewListener* view : m_mapViews)
        view->onTileUpdate(pos);
    if (!updateMinimap) return;
    // The described square's record waits for its end, which asks whether the minimap follows it:
    // each thing of a description comes here.
    if (m_describing && pos == m_describedSquare)
        m_describedSquarePending = true;
    else
        recordOnMinimap(pos);
}

void Map::recordOnMinimap(const Position& pos)
{
    if (minimapFollows(pos)) g_minimap.updateTile(pos, getTile(pos));
}

// --- one square described by the server ---

void Map::beginSquareDescription(const Position& pos)
{
    endSquareDescription();
    // Scripts hearing of each thing may look at the minimap in between.
    if (g_game.isTileThingLuaCallbackEnabled()) return;
    m_describedSquare = pos;
    m_describing = true;
    // The sum starts with the square's first items (addDescribedItems): most squares described keep theirs.
    DescribedSquare& square = *m_described;
    square.tile = nullptr;
    square.broken = false;
}

void Map::finishSquareDescription()
{
    if (m_describedTileKept) releaseKeptTile();
    if (m_describedHasSpares) dropSpareItems();
    if (m_describedSquarePending) {
        m_describedSquarePending = false;
        if (minimapFollows(m_describedSquare)) recordDescribedSquare();
    }
}

void Map::recordDescribedSquare()
{
    const TilePtr& tile = getTile(m_describedSquare);
    const DescribedSquare& stack = *m_described;
    // The sum stands for the stack while nothing else changed it since.
    if (tile && !stack.broken && stack.tile == tile.get() && tile->getStackStamp() == stack.stamp &&
        tile->getThings().size() == stack.sum.count()) {
        const MinimapSquare square = stack.sum.finish(tile->getOverwrittenMinimapColor(), tile->getServerGroundSpeed());
        g_minimap.updateRecord(m_describedSquare, Minimap::makeRecord(&square));
    } else {
        g_minimap.updateTile(m_describedSquare, tile);
    }
}

void Map::releaseKeptTile()
{
    m_describedTileKept = false;
    TilePtr* const slot = slotOf(m_describedSquare, false);
    // Nothing claimed it, so nothing was added: it leaves as cleanTile would have let it go.
    if (!slot || !*slot || !(*slot)->canErase()) return;
    if ((*slot)->ref_count() == 1) {
        m_spareTile = std::move(*slot);
        vacateSlot(m_describedSquare.z);
    } else {
        releaseSlot(*slot, m_describedSquare.z);
    }
}

ItemPtr Map::renewDescribedItem(uint16 clientId, uint16 serverId)
{
    DescribedSquare& square = *m_described;
    if (!m_describing || square.nextSpare == square.spareItems.size()) return nullptr;
    --m_describedSpareItems;
    ItemPtr item = std::move(square.spareItems[square.nextSpare++]);
    item->renew(clientId, serverId);
    return item;
}

Tile* Map::describedAgainTile(const Position& pos)
{
    endSquareDescription();
    // Each square of a description is a new one, and keepDescribedSquare keeps the slot itself.
    TilePtr* const slot = slotOfOnce(pos, false);
    // A square without a tile may have left the range as it stands now.
    const bool inSlot = slot && *slot;
    Tile* const found = inSlot ? slot->get() : m_droppedSquares->find(pos);
    // Quietly: no script hears of tile things, so no hold would have begun either.
    if (!found || found->getThings().empty() || !found->clearsQuietly()) return nullptr;
    m_describedAgainSquare = pos;
    m_describedAgainSlot = inSlot ? slot : nullptr;
    return found;
}

void Map::keepDescribedSquare(Tile& tile, bool translucent, uint32 record, const uint16* speed, uint8 blocking)
{
    // Most squares stay in their slot with no light below to follow, no speed to set, no text to drop
    // and no view to tell; the rest go out of line, so that these need no registers saved. A walk
    // brings squares back from the dropped ones mostly: they go there straight.
    TilePtr* const slot = m_describedAgainSlot;
    if (!slot || slot->get() != &tile) return keepDroppedSquare(tile, translucent, record, speed, blocking);
    if (translucent || speed || !m_staticTexts.empty() || !m_mapViews.empty())
        return keepSquareInSlotFully(tile, translucent, record, speed, blocking);
    const Position& pos = m_describedAgainSquare;
    prefetchSquaresAfter(slot, pos);
    tile.keepDescribedAgain(false);
    if (minimapFollows(pos)) g_minimap.updateRecord(pos, MinimapTile::fromWord(record));
}

void Map::keepSquareInSlotFully(Tile& tile, bool translucent, uint32 record, const uint16* speed, uint8 blocking)
{
    TilePtr* const slot = m_describedAgainSlot;
    const Position& pos = m_describedAgainSquare;
    prefetchSquaresAfter(slot, pos);
    tile.keepDescribedAgain(translucent);
    dropSquareStaticTexts(pos);
    if (speed) tile.setServerGroundSpeed(*speed, blocking != 0);
    // The views hear of the emptying and of the items' coming, as they would have.
    if (!m_mapViews.empty()) tellViews(pos, 2);
    if (minimapFollows(pos)) g_minimap.updateRecord(pos, MinimapTile::fromWord(record));
}

void Map::keepDroppedSquare(Tile& tile, bool translucent, uint32 record, const uint16* speed, uint8 blocking)
{
    // It comes back into its slot as a new tile would: its square had nothing to empty, and the views
    // hear of the items' coming, a batch of them at a time. The slot is looked up again: renewing the
    // stack may have looked up the light below, in another sector. A square coming back mostly lies
    // in its floor's box still (the box shrinks to the retained one).
    const Position& pos = m_describedAgainSquare;
    TilePtr* const slot = slotOfOnce(pos, true);
    takeInSquare(pos, true);
    *slot = m_droppedSquares->takeFound(); // describedAgainTile found it
    // Noted as prefetchSquaresAfter notes a slot; the slots after it are mostly still empty, with
    // nothing to ask for.
    m_lastCleanedSlot = reinterpret_cast<uintptr_t>(slot);
    tile.keepDescribedAgain(translucent);
    dropSquareStaticTexts(pos);
    if (speed) tile.setServerGroundSpeed(*speed, blocking != 0);
    if (!m_mapViews.empty())
        tellViews(pos, (tile.getThings().size() + ItemBatch::kCapacity - 1) / ItemBatch::kCapacity);
    if (minimapFollows(pos)) g_minimap.updateRecord(pos, MinimapTile::fromWord(record));
}

void Map::tellViews(const Position& pos, size_t times)
{
    if (!pos.isMapPosition()) return;
    for (size_t i = 0; i < times; ++i)
        for (MapViewListener* view : m_mapViews)
            view->onTileUpdate(pos);
}

void Map::dropSpareItems()
{
    DescribedSquare& square = *m_described;
    square.spareItems.clear();
    square.nextSpare = 0;
    m_describedSpareItems = 0;
    m_describedHasSpares = false;
}
