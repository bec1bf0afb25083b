#pragma once

// The map (g_map): the client's model of the part of the world it knows. The squares of sixteen floors
// with their tiles, the creatures the server has described, the missiles in flight, the floating texts,
// the central position with the aware range around it, the map's attributes and the display switches
// that views read. Logic thread only; it holds a reference on every tile, known creature, missile and
// text it lists (a thing on a tile is held by the tile). Positions outside the map never reach storage.
// Split by topic: Map.cpp (tiles, things, texts, creatures, clearing), MapAwareness.cpp (the centre,
// the aware range and what leaves it), MapSettings.cpp (attributes, zones, animations, item search).
#include <array>
#include <client/data/const.h>
#include <client/declarations.h>
#include <client/world/PathFinding.h>
#include <client/world/Position.h>
#include <cstdint>
#include <framework/stdext/color.h>
#include <framework/stdext/packed_storage.h>
#include <framework/stdext/size.h>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

using tileflags_t = uint32;
struct MinimapTile;
class DroppedSquares;
class DroppedTiles;

// How far around the centre the client knows the world, in squares north, east, south and west.
struct AwareRange
{
    int top = 8;
    int right = 11;
    int bottom = 9;
    int left = 10;

    int horizontal() const { return left + right + 1; }
    int vertical() const { return top + bottom + 1; }
    bool operator==(const AwareRange&) const = default;
};

// What the map tells a view that draws it: a square changed, the centre moved, or rebuild the visible
// tiles whatever changed. The map view implements it and registers while it lives (addMapView when
// made, removeMapView before it goes), so the map holds no reference on it.
class MapViewListener
{
public:
    virtual void onTileUpdate(const Position& pos) = 0;
    virtual void onMapCenterChange(const Position& pos) = 0;
    virtual void requestVisibleTilesCacheUpdate() = 0;

protected:
    ~MapViewListener() = default;
};

class Map
{
public:
    static constexpr int kFloors = 16;
    static constexpr int kSectorSide = 32;
    // The floor of the ground surface; floors above it are seen from it, those below only near it.
    static constexpr int kSeaFloor = 7;
    // Underground, the floors this far above and below the centre are known.
    static constexpr int kAwareUndergroundFloorRange = 2;

    // Attribute ids of the map's attribute list (the map files store them as they are).
    enum Attribute : uint8
    {
        AttrDescription = 1,
        AttrSpawnFile = 11,
        AttrHouseFile = 13,
        AttrWidth = 129,
        AttrHeight = 130,
    };

    // The bounding box of every tile ever created; empty as x1 > x2.
    struct TilesRect
    {
        int32 x1 = 65534, y1 = 65534, x2 = 65533, y2 = 65533;
        bool operator==(const TilesRect&) const = default;
    };

    Map();
    ~Map();
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;

    // Client start: the default aware range, and animations shown. Client stop: clean.
    void init();
    void terminate();

    // --- tiles (Map.cpp) ---
    // The tile at a map position; the null tile when there is none or the position is outside the map.
    const TilePtr& getTile(const Position& pos);
    // A new tile replacing any old one, widening the tiles rectangle; the null tile outside the map.
    const TilePtr& createTile(const Position& pos);
    // The existing tile or a new one; widens the rectangle either way. The null tile outside the map.
    const TilePtr& getOrCreateTile(const Position& pos);
    // The tile exists and one can look through it.
    bool isLookPossible(const Position& pos);
    // The 32 x 32 tile slots of the sector holding a map position, row by row (slot (y % 32) * 32 +
    // x % 32), or null when there is no such sector; for walks over many squares (the map views'
    // caches), which then look a sector up once instead of once a square.
    const TilePtr* getSectorTiles(const Position& pos);
    // Empties the square's tile, dropping it when nothing of its own is left, takes the plain static
    // texts off the square and tells the minimap (unless feature 81 and another floor than the centre's).
    void cleanTile(const Position& pos) { cleanSquare(pos); }
    // cleanTile, and whether it reached no script: what the session's reader learnt of the types stands.
    // Inline: most squares a description cleans are bare ones of the sector found last.
    bool cleanSquare(const Position& pos) { return cleanKnownBareSquare(pos) || cleanSquareSlowly(pos); }
    // cleanSquare of a square without a tile in the sector found last, which reaches no script, and
    // true; false, with nothing done, for any other square.
    bool cleanKnownBareSquare(const Position& pos)
    {
        const TilePtr* slot = slotInLastSector(pos);
        if (!slot || *slot) return false;
        m_lastCleanedSlot = reinterpret_cast<uintptr_t>(slot); // as prefetchSquaresAfter notes it
        cleanBareSquare(pos);
        return true;
    }
    // cleanKnownBareSquare of up to `count` squares in a row from pos, along x or else y, as long as they
    // lie in one sector without a tile: how many it cleaned. None while a square is described or static
    // texts lie on the map: those go one at a time.
    int cleanKnownBareRun(const Position& pos, int count, bool alongX);
    // Every tile of one floor, or of all floors for a negative one: floor, sector key, slot order.
    std::vector<TilePtr> getTiles(int floor);
    // The server's ground speed and blocking flag, on the tile made when missing.
    void setTileSpeed(const Position& pos, uint16 speed, uint8 blocking);
    const TilesRect& getTilesRect() const { return m_tilesRect; }

    // --- things (Map.cpp) ---
    // Items, creatures and effects go onto the square's tile (made when missing) at stackPos (-1: by
    // priority). Missiles join their floor's list; animated texts merge into a recent one at the square
    // or stack above it; static texts merge into one at the square, or join the list. Those that are not
    // on a tile then take the position, appear and are told to scripts (g_map.onMissle, onAnimatedText,
    // onStaticText). Views hear of the square; additions of items update the minimap.
    void addThing(const ThingPtr& thing, const Position& pos, int stackPos = -1);
    // addThing of each (non-null) item in turn at firstStackPos, firstStackPos + 1, ..., taking them
    // over: the items of the square being described, read before they are added. While its description
    // holds, the tile is looked up and the views told once for all of them.
    void addDescribedItems(ItemPtr* items, size_t count, const Position& pos, int firstStackPos);
    // From its list or its own tile (the thing keeps its position); false when it was not there.
    bool removeThing(const ThingPtr& thing);
    // removeThing, from the tile of the square it was found on: a script may have given a thing on a
    // tile another position since.
    bool removeThingFrom(const ThingPtr& thing, const Position& square);
    bool removeThingByPos(const Position& pos, int stackPos);
    ThingPtr getThing(const Position& pos, int stackPos);
    // Tints an item, or the item on top of a creature's square; the transparent colour removes it.
    void colorizeThing(const ThingPtr& thing, const Color& color);
    void removeThingColor(const ThingPtr& thing);

    // --- one square described by the server (Map.cpp) ---
    // From begin to end, items cleared from and added to that square record it on the minimap once, at
    // the end, rather than after each: no script can look meanwhile. Anything that may reach scripts (a
    // thing other than an item, a removal, scripts hearing of tile things) ends the hold first; the
    // session's reader ends it before a creature's record. Views still hear of every change.
    void beginSquareDescription(const Position& pos);
    // Inline: every square of a description ends here, most with nothing left to do.
    void endSquareDescription()
    {
        if (!m_describing) return;
        m_describing = false;
        if (m_describedTileKept || m_describedSquarePending || m_describedHasSpares) finishSquareDescription();
    }
    // While the square is described: one of the old items its cleaning left that nothing else held,
    // made over into a new item of these ids (Item::renew); null when none is left. The rest go at the
    // description's end.
    ItemPtr renewDescribedItem(uint16 clientId, uint16 serverId);
    // Whether renewDescribedItem has an item left: most squares described are new ones, without.
    bool hasDescribedSpareItems() const { return m_describedSpareItems != 0; }
    // Before a square's description holds it (any earlier hold ends): the square's tile, or the one it
    // left the range with, when it holds only items that may go quietly, else null. Its description may
    // then find it as it stands or make its items over (Tile::keepsWhenDescribedAgain decides) with no
    // hold at all, and otherwise begins one: most squares of a view described again go so.
    Tile* describedAgainTile(const Position& pos);
    // The square describedAgainTile found that tile for: its stack holds the items the description names
    // (record: their minimap record, with the tile's colour and the ground speed it ends with), with the
    // server's ground speed and blocking flag when it sends them. The square ends as cleanTile,
    // setTileSpeed and the additions of those items would leave it, its minimap record made; a tile that
    // left the range comes back into its slot. The record goes as its word (MinimapTile::fromWord), in a
    // register.
    void keepDescribedSquare(Tile& tile, bool translucent, uint32 record, const uint16* speed, uint8 blocking);

    // --- missiles and texts (Map.cpp) ---
    // Empty for a floor outside 0..15.
    const std::vector<MissilePtr>& getFloorMissiles(int z) const;
    const std::vector<AnimatedTextPtr>& getAnimatedTexts() const { return m_animatedTexts; }
    const std::vector<StaticTextPtr>& getStaticTexts() const { return m_staticTexts; }
    // The first static text at the position, null when none.
    StaticTextPtr getStaticTextAt(const Position& pos) const;
    void cleanTexts();

    // --- known creatures (Map.cpp): independent of the creatures standing on tiles ---
    // Replaces an earlier entry of the same id.
    void addCreature(const CreaturePtr& creature);
    CreaturePtr getCreatureById(uint32 id);
    // Id 0 is ignored; the creature stays on its tile.
    void removeCreatureById(uint32 id);
    const std::map<uint32, CreaturePtr>& getKnownCreatures() const { return m_knownCreatures; }

    // --- clearing (Map.cpp) ---
    // Known creatures off their tiles (by id), then the known creatures, missiles and texts dropped.
    void clearVolatileThings();
    // Everything: the volatile things, every tile, the waypoints, g_towns (dropping its null town),
    // g_houses and the spawns of g_creatures, and the tiles rectangle.
    void clean();

    // --- views (Map.cpp), told in registration order ---
    void addMapView(MapViewListener* view);
    // The first registration of that view.
    void removeMapView(MapViewListener* view);
    void refreshMapViews();
    // Views hear of the square; with updateMinimap the minimap records it (unless feature 81 and another
    // floor than the centre's). Nothing for a position outside the map.
    void notifyTileChanged(const Position& pos, bool updateMinimap);

    // --- the centre and the aware range (MapAwareness.cpp) ---
    // A new centre drops what left the range, queues the local player's repair ("setCentralPosition")
    // and tells the views; the same centre does nothing.
    void setCentralPosition(const Position& pos);
    const Position& getCentralPosition() const { return m_centralPosition; }
    // Each stores the range, then drops what left it.
    void setAwareRange(const AwareRange& range);
    void resetAwareRange();
    const AwareRange& awareRange() const { return m_awareRange; }
    // As scripts see it: {left + right + 1, top + bottom + 1}.
    Size getAwareRange() const { return Size(m_awareRange.horizontal(), m_awareRange.vertical()); }
    // Floors 0..7 at or above the sea floor, else two floors either side of the centre's.
    int getFirstAwareFloor() const;
    int getLastAwareFloor() const;
    // The position grounded to the centre's floor through cover steps lies within the range (doubled
    // when extended); without extended it must lie on an aware floor too.
    bool isInAwareRange(const Position& pos, bool extended = false) const;
    // The same with a range one square wider, or four times as wide when extended.
    bool isInTileRetentionRange(const Position& pos, bool extended = false) const;
    // Known creatures off their tiles, plain static texts off the map and, unless feature 72, tiles
    // released (farther kept with feature 96) when outside the range. Missiles and animated texts stay.
    void dropThingsOutsideAwareRange();

    // --- world light (MapSettings.cpp) ---
    void setLight(const Light& light) { m_light = light; }
    const Light& getLight() const { return m_light; }

    // --- attributes and waypoints (MapSettings.cpp) ---
    std::string getHouseFile() const;
    void setHouseFile(const std::string& file);
    std::string getSpawnFile() const;
    void setSpawnFile(const std::string& file);
    void setDescription(const std::string& description);
    // The description's lines; empty without one.
    std::vector<std::string> getDescriptions() const;
    void clearDescriptions();
    void setWidth(uint16 width);
    void setHeight(uint16 height);
    // 0 for a side never set.
    Size getSize() const;
    std::unordered_map<Position, std::string>& getWaypoints() { return m_waypoints; }

    // --- map files (MapFileKavm.cpp, MapFileZubm.cpp): each logs its failure and carries on ---
    // Loading adds to the map (and, for ZUBM, to the houses and towns) and undoes nothing on a failure.
    // Saving writes into the write directory.
    bool loadKavm(const std::string& file);
    void saveKavm(const std::string& file);
    void loadZubm(const std::string& file);
    void saveZubm(const std::string& file);

    // --- display switches and item search (MapSettings.cpp) ---
    void setShowZone(tileflags_t zone, bool show);
    // Off hides every zone; on shows zones 1 and 64 when none is shown, else changes nothing.
    void setShowZones(bool show);
    // Every bit of the zone is shown.
    bool showZone(tileflags_t zone) const;
    bool showZones() const { return m_zoneFlags != 0; }
    // Stored only while the whole zone is shown.
    void setZoneColor(tileflags_t zone, const Color& color);
    // Transparent when none is stored.
    Color getZoneColor(tileflags_t zone) const;
    void setZoneOpacity(float opacity) { m_zoneOpacity = opacity; }
    float getZoneOpacity() const { return m_zoneOpacity; }
    void setShowAnimations(bool show);
    bool isShowingAnimations() const;
    // Kept for scripts: animations cannot be forced, and forcing is always reported on.
    void setForceShowAnimations(bool) {}
    bool isForcingAnimations() const { return true; }
    // The first item of that client id on each square, over the whole map; the search ends once `max`
    // matches were met (every match counts, also a square's second; 0 counts as 1).
    std::map<Position, ItemPtr> findItemsById(uint16 id, uint32 max);

    // --- spectators and sight (MapSpectators.cpp) ---
    // The creatures on the tiles of a rectangle, centre.x - minX .. centre.x + maxX by centre.y - minY ..
    // centre.y + maxY: row by row, each tile's creatures in reverse stack order. Only centre.z, or with
    // multiFloor the map's aware floors (following the central position, not the centre given).
    std::vector<CreaturePtr> getSpectatorsInRangeEx(const Position& centre, bool multiFloor, int minXRange,
                                                    int maxXRange, int minYRange, int maxYRange);
    // The aware range around the centre.
    std::vector<CreaturePtr> getSpectators(const Position& centre, bool multiFloor);
    std::vector<CreaturePtr> getSpectatorsInRange(const Position& centre, bool multiFloor, int xRange, int yRange);
    // The aware range less one square north and west and two south and east.
    std::vector<CreaturePtr> getSightSpectators(const Position& centre, bool multiFloor);
    // The creatures on the counting cells of a pattern grid centred on the square ("1"/"+" count,
    // "0"/"-" do not, N, E, S, W count when facing that way); an uneven or even-sided grid logs an
    // error and gives none.
    std::vector<CreaturePtr> getSpectatorsByPattern(const Position& centre, const std::string& pattern,
                                                    Kav::Direction direction);
    // Full ground on some floor above, from the pos's floor up to firstFloor, along the cover steps.
    bool isCovered(const Position& pos, int firstFloor);
    // The same with the 2 x 2 squares up there fully opaque (or only the one above for a square whose
    // things are all one square large).
    bool isCompletelyCovered(const Position& pos, int firstFloor);
    // A projectile's line from the higher square to the other passes no blocking tile on that floor, and
    // the target's squares on the floors between are empty.
    bool isSightClear(const Position& from, const Position& to);
    // One floor only: the sight line clear either way.
    bool checkSightLine(const Position& from, const Position& to);
    // Without a tile these ask the minimap: walkable and pathable unless it marks the square not pathable.
    bool isWalkable(const Position& pos, bool ignoreCreatures);
    bool isPatchable(const Position& pos);
    // The tile's minimap colour, else the minimap's record (255 when unknown).
    int getMinimapColor(const Position& pos);

    // --- path finding (MapPathFinding.cpp, MapPathAsync.cpp, MapEveryPath.cpp), on one floor ---
    // A* over the map, and the minimap outside the aware range; flags: Kav::PathFindFlags. The
    // directions from start to goal with Kav::PathFindResultOk, or an empty list and the reason.
    std::tuple<std::vector<Kav::Direction>, Kav::PathFindResult> findPath(const Position& start, const Position& goal,
                                                                          int maxComplexity, int flags);
    // The search on g_asyncDispatcher's worker over a snapshot of the start floor taken now, and the
    // minimap; the callback runs on the logic thread with the result.
    void findPathAsync(const Position& start, const Position& goal, const PathFindCallback& callback);
    // Every square reachable from start within maxDistance steps, keyed by its text form: {cost, steps,
    // direction of the last step (-1 for the start), text form of the square it came from}.
    std::map<std::string, std::tuple<int, int, int, std::string>>
    findEveryPath(const Position& start, int maxDistance, const std::map<std::string, std::string>& options);

    // The sector key of a sector's column and row, and of a map position: (y / 32) * 2048 + x / 32.
    static constexpr uint32 kSectorKeyRow = 2048;
    static uint32 sectorKey(uint32 column, uint32 row) { return row * kSectorKeyRow + column; }
    static uint32 sectorKey(const Position& pos)
    {
        return sectorKey(uint32(pos.x / kSectorSide), uint32(pos.y / kSectorSide));
    }

private:
    // A 32 x 32 block of tile slots, row by row; a new one has every slot empty.
    struct Sector
    {
        std::array<TilePtr, kSectorSide * kSectorSide> tiles;
        // Slots holding a tile: a sector goes when it reaches 0.
        int tileCount = 0;
    };
    using Floor = std::map<uint32, std::unique_ptr<Sector>>;
    // Squares x1..x2 by y1..y2 of one floor; empty as x1 > x2.
    struct SquareBox
    {
        int64 x1 = 1, y1 = 1, x2 = 0, y2 = 0;
        bool empty() const { return x1 > x2 || y1 > y2; }
        bool contains(const SquareBox& other) const
        {
            return other.empty() || (!empty() && x1 <= other.x1 && other.x2 <= x2 && y1 <= other.y1 && other.y2 <= y2);
        }
        int64 area() const { return empty() ? 0 : (x2 - x1 + 1) * (y2 - y1 + 1); }
        // The box moved by -by squares on both axes, as grounding moves a floor's squares.
        SquareBox shifted(int64 by) const { return SquareBox{x1 - by, y1 - by, x2 - by, y2 - by}; }
        bool insideMap() const
        {
            const auto in = [](int64 v) { return v >= 0 && v <= 65535; };
            return in(x1) && in(y1) && in(x2) && in(y2);
        }
    };

    // The tile slot of a map position; null when the sector is missing and not to be made.
    TilePtr* slotOf(const Position& pos, bool create);
    // slotOf past the sector found last.
    TilePtr* slotOfFar(const Position& pos, bool create);
    void widenTilesRect(const Position& pos);
    // What a tile placed in the slot of a square (slotOf's last) widens or counts; newInSlot: the slot was
    // empty.
    void takeInSquare(const Position& pos, bool newInSlot);
    // The grounding and range test shared by the awareness and retention tests.
    bool isInRange(const Position& pos, bool extended, int grow, int factor) const;
    // Releases the tiles of one floor that the retention test refuses, and sectors left without tiles.
    // Only the squares between the floor's tile box and the retained box are looked at, so a step of the
    // centre costs a row or column, not every tile held. kept: the floor's retainedBox, which does not
    // hold the floor's tile box; the floor has sectors.
    void dropTilesOutsideRange(int z, bool extended, const SquareBox& kept, DroppedTiles& dropped);
    // Every tile of a band of floor z's tile box dropped, and the sectors it leaves empty.
    void dropBand(int z, const SquareBox& band, DroppedTiles& dropped);
    // Every slot of the floor's sectors tested; the floor's tile box shrinks to the tiles kept.
    void dropTilesOutsideRangeEverywhere(int z, bool extended);
    // The squares around the centre that the retention test keeps on the centre's floor, before grounding.
    SquareBox boxAroundCentre(bool extended) const;
    // Whether the retention test keeps any square of floor z.
    bool retainsFloor(int z, bool extended) const
    {
        return extended || (z >= getFirstAwareFloor() && z <= getLastAwareFloor());
    }
    // The squares of floor z that the retention test keeps, all of them, from boxAroundCentre; empty
    // when that is unsure (near the map's edges, where grounding a square may fail).
    SquareBox retainedBox(int z, bool extended, const SquareBox& around) const;
    // Null a tile slot of the sector found last, dropping the sector when it held the last tile.
    void releaseSlot(TilePtr& slot, int z);
    // releaseSlot for a slot already emptied.
    void vacateSlot(int z);
    // cleanTile's two ways: a square whose cleaning reaches no script, and one that tells scripts.
    void cleanTileQuietly(TilePtr& slot, const Position& pos);
    void cleanTileTelling(const TilePtr& slotTile, const Position& pos);
    // cleanKnownBareRun from a square outside the sector found last.
    int cleanBareRunElsewhere(const Position& pos, int count, bool alongX);
    // cleanKnownBareRun from the square's slot in the sector found last, with nothing in the way.
    int cleanBareRunFrom(const TilePtr* slot, const Position& pos, int count, bool alongX);
    // cleanTile of a square without a tile: its texts, and its minimap record or the description's.
    void cleanBareSquare(const Position& pos);
    // cleanSquare of any square.
    bool cleanSquareSlowly(const Position& pos);
    // What the end of a square's description has to do: the kept tile, the spare items, the record.
    void finishSquareDescription();
    // The described square's kept tile out of its slot when no thing claimed it.
    void releaseKeptTile();
    // keepDescribedSquare of a tile that waited among the dropped squares: back in its slot, counted as
    // a new one. Out of line, as keepSquareInSlotFully.
    [[gnu::noinline]] void keepDroppedSquare(Tile& tile, bool translucent, uint32 record, const uint16* speed,
                                             uint8 blocking);
    // keepDescribedSquare of a tile in its slot with every step it may take. Out of line: most squares
    // take none of them.
    [[gnu::noinline]] void keepSquareInSlotFully(Tile& tile, bool translucent, uint32 record, const uint16* speed,
                                                 uint8 blocking);
    // Views hear of the square `times` times.
    void tellViews(const Position& pos, size_t times);
    // The described square's minimap record, from its items' sum when that stands for its stack.
    void recordDescribedSquare();
    // The described square's old items that were not renewed, destroyed.
    void dropSpareItems();
    // Asks for the memory of the squares that follow the slot of pos in its sector, the way the squares
    // cleaned last went.
    void prefetchSquaresAfter(const TilePtr* slot, const Position& pos);
    void countNewTile(const Position& pos);
    // Sectors left without tiles wait empty for reuse, up to a few: a walk makes and drops them as the
    // range crosses sector edges, each 8 KiB to allocate and zero.
    std::unique_ptr<Sector> takeSector();
    void retireSector(int z, Floor::iterator it);
    // A new tile for the square: the spare when it belongs there (a square described again gets its
    // emptied tile back, as nobody else can tell it from a new one).
    TilePtr newTile(const Position& pos);
    // createTile for a map position with the last of the reused tiles, renewed for it by the caller.
    void placeReusedTile(const Position& pos);
    // The square's slot when it lies in the sector found last, else null; the slot found last stays.
    TilePtr* slotInLastSector(const Position& pos) const
    {
        const uint32 dx = uint32(pos.x) - uint32(m_lastSectorX), dy = uint32(pos.y) - uint32(m_lastSectorY);
        if (dx < m_lastSectorWidth && dy < m_lastSectorHeight && pos.z == m_lastSectorFloor)
            return &m_lastSector->tiles[dy * kSectorSide + dx];
        return nullptr;
    }
    // slotOf for a square asked for once (a load's or a description's): the slot found last stays.
    TilePtr* slotOfOnce(const Position& pos, bool create)
    {
        TilePtr* const slot = slotInLastSector(pos);
        return slot ? slot : slotOfFar(pos, create);
    }
    void forgetLastSector()
    {
        m_lastSector = nullptr;
        m_lastSectorWidth = m_lastSectorHeight = 0;
        m_lastSlot = nullptr;
    }
    // The local player put back on the central square when the server's moves left it elsewhere.
    void repairPlayerPosition();
    // Merged into a recent text at the square, or listed with the stacking offset.
    void listAnimatedText(const AnimatedTextPtr& text, const Position& pos);
    // False when merged into a bubble at the square: nothing else follows then.
    bool listStaticText(const StaticTextPtr& text, const Position& pos);
    bool minimapFollows(const Position& pos) const;
    // The plain static texts at the square go with its cleaning.
    void dropSquareStaticTexts(const Position& pos);
    // The minimap's record of the square now, when the minimap follows it.
    void recordOnMinimap(const Position& pos);

    std::array<Floor, kFloors> m_sectors;
    // The sector found last: a description and the things added to a square look it up over and over.
    // Reset wherever sectors are erased.
    Sector* m_lastSector = nullptr;
    uint32 m_lastSectorKey = 0;
    int m_lastSectorFloor = -1;
    // Its first square and the map positions it spans from there (none without one): a square is in
    // it when both offsets are below them.
    int32 m_lastSectorX = 0, m_lastSectorY = 0;
    uint32 m_lastSectorWidth = 0, m_lastSectorHeight = 0;
    // Sectors found before, a few a floor by the low bits of their key, for slotOfFar: the lines of a
    // description cross the same sectors floor after floor. A sector leaves its place as it goes.
    struct SectorMemo
    {
        uint32 key = 0;
        Sector* sector = nullptr;
    };
    static constexpr size_t kSectorMemosPerFloor = 4;
    static size_t sectorMemoIndex(int z, uint32 key)
    {
        // The low bit of the sector's column and of its row.
        return size_t(z) * kSectorMemosPerFloor + (key & 1) + (key / kSectorKeyRow & 1) * 2;
    }
    std::array<SectorMemo, kFloors * kSectorMemosPerFloor> m_sectorMemos{};
    // The slot found last, in the sector found last: a square's description asks for it several times.
    TilePtr* m_lastSlot = nullptr;
    Position m_lastSlotPos;
    // The last tile a square's cleaning released that nothing else held.
    TilePtr m_spareTile;
    std::vector<std::unique_ptr<Sector>> m_spareSectors;
    // Tiles dropped with the squares that left the range, emptied, for the new squares of the next
    // description: a walk drops a row every step and describes one.
    std::vector<TilePtr> m_reusedTiles;
    static constexpr size_t kReusedTiles = 512;
    // The renewable items of the tiles a clean kept, for the items of the load that mostly follows
    // (Item::renew): it then neither destroys nor builds them.
    std::vector<ItemPtr> m_spareItems;
    // The spare items handed to this thread's item pool, for a load that builds its items anew.
    void poolSpareItems();
    void destroySpareItems();
    // The tiles and items a clean kept for the load that mostly follows and nothing took back go back
    // to the heap.
    void releaseUnclaimed();
    // Tiles dropped with their stacks, for the squares that come back as they went.
    std::unique_ptr<DroppedSquares> m_droppedSquares;
    // Per floor, a box holding every tile of that floor (it may be larger).
    std::array<SquareBox, kFloors> m_floorTileBoxes;
    // The square being described, and whether its minimap record waits for the description's end.
    Position m_describedSquare;
    // The slot of the square cleanTile saw last, by address: the next ones of a description follow it
    // down or along.
    uintptr_t m_lastCleanedSlot = 0;
    bool m_describing = false;
    bool m_describedSquarePending = false;
    // The described square's emptied tile waits in its slot for the square's things (cleanTileQuietly).
    bool m_describedTileKept = false;
    // Its cleaning left old items for renewal (m_described's spareItems).
    bool m_describedHasSpares = false;
    // The square describedAgainTile found a tile for and the slot it found it in (null: among the
    // dropped squares), for keepDescribedSquare: nothing between them changes the map's slots.
    Position m_describedAgainSquare;
    TilePtr* m_describedAgainSlot = nullptr;
    // Its items summed up for the minimap as they joined its tile, and its old items kept for renewal
    // (Map.cpp).
    struct DescribedSquare;
    std::unique_ptr<DescribedSquare> m_described;
    size_t m_describedSpareItems = 0; // left to renew
    std::map<uint32, CreaturePtr> m_knownCreatures;
    std::array<std::vector<MissilePtr>, kFloors> m_floorMissiles;
    std::vector<AnimatedTextPtr> m_animatedTexts;
    std::vector<StaticTextPtr> m_staticTexts;
    std::vector<MapViewListener*> m_mapViews;
    std::unordered_map<Position, std::string> m_waypoints;
    uint8 m_animationFlags = 0;
    tileflags_t m_zoneFlags = 0;
    std::map<tileflags_t, Color> m_zoneColors;
    float m_zoneOpacity = 0.0f;
    Light m_light;
    Position m_centralPosition;
    // The session's player when the centre moved: a repair still queued when that session ended leaves
    // the next session's player alone.
    LocalPlayerPtr m_playerToRepair;
    TilesRect m_tilesRect;
    stdext::packed_storage<uint8> m_attributes;
    AwareRange m_awareRange;
};

extern Map g_map;
