#pragma once

// The minimap (g_minimap): for every square ever seen a colour, walkability flags and a walking speed,
// kept in blocks of 64 x 64 squares on the 16 floors. The logic thread owns it and alone changes it;
// the path search's worker copies single records through getTileLocked. The mutex guards the block
// tables and every write of a record, so the logic thread may read without it. draw records into
// g_drawQueue. Files go through g_resources (ZUMM files, painted images). Units: squares; the geometry
// helpers convert to and from screen pixels.
#include <algorithm>
#include <array>
#include <client/declarations.h>
#include <client/world/Position.h>
#include <cstring>
#include <framework/graphics/declarations.h>
#include <framework/resources/declarations.h>
#include <framework/stdext/color.h>
#include <framework/stdext/point.h>
#include <framework/stdext/rect.h>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace Kav {

enum MinimapTileFlags : uint8
{
    MinimapTileWasSeen = 1,
    MinimapTileNotPathable = 2,
    MinimapTileNotWalkable = 4,
    MinimapTileEmpty = 8, // the map had no tile for the square
};

} // namespace Kav

// One square's record; the ZUMM file stores these three bytes as they stand.
struct MinimapTile
{
    uint8 flags = 0;
    uint8 color = 255; // 255: no colour
    uint8 speed = 10;  // ground speed / 10, rounded up

    bool hasFlag(uint8 flag) const { return (flags & flag) != 0; }
    // The three bytes at once.
    bool operator==(const MinimapTile& other) const { return std::memcmp(this, &other, sizeof other) == 0; }
    // The record from a word holding its three bytes, flags lowest. A word goes to a call in a register;
    // the record itself may be put together byte by byte on the stack and read back as a word, which
    // waits on the byte stores.
    static MinimapTile fromWord(uint32 word) { return {uint8(word), uint8(word >> 8), uint8(word >> 16)}; }
};
static_assert(sizeof(MinimapTile) == 3);

// What the map knows of a square through its tile.
struct MinimapSquare
{
    bool walkable = true; // ignoring creatures
    bool pathable = true;
    uint8 color = 255;
    int groundSpeed = 0;
};

class MinimapBlock : public stdext::shared_object
{
public:
    static constexpr int kSide = 64;
    static constexpr int kTiles = kSide * kSide;
    static constexpr int kBytes = kTiles * int(sizeof(MinimapTile));

    // Every record at the default, no texture, to be built.
    MinimapBlock();
    ~MinimapBlock() override;

    static int tileIndex(int x, int y) { return (y % kSide) * kSide + (x % kSide); }

    // The records change only through Minimap, under its mutex (tests and benchmarks aside).
    MinimapTile& tile(int index) { return m_tiles[index]; }
    const MinimapTile& tile(int index) const { return m_tiles[index]; }
    // The records as the file stores them.
    uint8* bytes() { return reinterpret_cast<uint8*>(m_tiles.data()); }
    const uint8* bytes() const { return reinterpret_cast<const uint8*>(m_tiles.data()); }

    // Rebuilt first when a colour changed; null when no square has a colour.
    const TexturePtr& getTexture();

    bool mustUpdate() const { return m_mustUpdate; }
    void setMustUpdate() { m_mustUpdate = true; }
    bool wasSeen() const { return m_wasSeen; }
    void setWasSeen() { m_wasSeen = true; }

private:
    TexturePtr m_texture;
    std::array<MinimapTile, kTiles> m_tiles{};
    bool m_mustUpdate = true;
    bool m_wasSeen = false;
};

using MinimapBlockPtr = stdext::shared_object_ptr<MinimapBlock>;

class Minimap
{
public:
    static constexpr int kFloors = 16;

    // Client start (nothing to do) and stop.
    void init() {}
    void terminate() { clean(); }
    // Empties every floor; blocks a running path search still holds live until it lets them go.
    void clean();

    // The record, or the default one (flags 0, colour 255, speed 10) for a square the minimap does not
    // know.
    MinimapTile getTile(const Position& pos);
    // Logic thread: the block holding a square, null when there is none (never creates one); for the
    // path search, which reads many squares of one block.
    const MinimapBlock* peekBlock(const Position& pos) const
    {
        return inRange(pos) ? findBlock(pos.x, pos.y, pos.z) : nullptr;
    }
    // Created when missing; null for a square outside x, y 0..65535 and floors 0..15.
    MinimapBlockPtr getBlock(const Position& pos);
    // For the path search's worker: a copy of the record taken under the mutex, with the block that
    // holds it (null, and the default record, when there is none). Never creates a block.
    std::pair<MinimapTile, MinimapBlockPtr> getTileLocked(const Position& pos);

    // The record of a square: from its tile's values, or (null) of a square without a tile (flags 8,
    // colour 255, speed 1).
    static constexpr MinimapTile kEmptyRecord{Kav::MinimapTileEmpty, 255, 1};
    // Inline: every described square comes here.
    static MinimapTile makeRecord(const MinimapSquare* square)
    {
        if (!square) return kEmptyRecord;
        MinimapTile record{Kav::MinimapTileWasSeen, square->color, 0};
        if (!square->pathable) record.flags |= Kav::MinimapTileNotPathable;
        if (!square->walkable) record.flags |= Kav::MinimapTileNotWalkable;
        // Tenths rounded up, in integers.
        const int speed = square->groundSpeed;
        record.speed = speed <= 0 ? 0 : static_cast<uint8>(std::min((speed + 9) / 10, 255));
        return record;
    }
    // Stores a square's record from the map: the block's texture is rebuilt only when the colour
    // changed, and the block is saved from now on.
    void updateRecord(const Position& pos, const MinimapTile& record)
    {
        // Inline: a description records square after square of the block used last, mostly as they were.
        if (!holdsRecentRecord(pos, record)) storeRecord(pos, record);
    }
    // updateRecord for count squares in a row (alongX) or a column from first, all with one record: the
    // bare squares of a description. Inline: within the block used last, a record already there is
    // passed over with one comparison.
    void updateRecords(const Position& first, int count, bool alongX, const MinimapTile& record)
    {
        if (holdsRecentRun(first, count, alongX))
            recordRecentRun(first, count, alongX, record);
        else
            updateRecordsElsewhere(first, count, alongX, record);
    }
    // Records a square from the map's tile: its walkability ignoring creatures, pathability, minimap
    // colour and ground speed, or (null) an empty square.
    void updateTile(const Position& pos, const TilePtr& tile);

    // The background rectangle in `color`, then the blocks of floor mapCenter.z around mapCenter,
    // clipped to screenRect. `scale` is screen pixels per square.
    void draw(const Rect& screenRect, const Position& mapCenter, float scale, const Color& color);
    // The screen point of a square's centre; (-1, -1) for an invalid screenRect or another floor.
    Point getTilePoint(const Position& pos, const Rect& screenRect, const Position& mapCenter, float scale);
    // A sprite's size scaled, around the square's point; (0, 0, -1, -1) where getTilePoint gives (-1, -1).
    Rect getTileRect(const Position& pos, const Rect& screenRect, const Position& mapCenter, float scale);
    // The square under a screen point; the invalid position for an invalid screenRect.
    Position getTilePosition(const Point& point, const Rect& screenRect, const Position& mapCenter, float scale);

    // Paints the squares not seen in the game from a PNG image, its top-left pixel on topLeft; the
    // channels are scaled by factor (0.01 and less count as 1). Painted blocks are not saved.
    bool loadImage(const std::string& file, const Position& topLeft, float factor);
    void saveImage(const std::string& file, const Rect& rect) {}
    // The counters and geometry of the last draw.
    std::string getDebugCounts() const;

    // The ZUMM file (MinimapFile.cpp). A load adds the file's blocks to what is held.
    bool loadZumm(const std::string& file);
    void saveZumm(const std::string& file);

    // The 8-bit colour index: 1..215 the 6 x 6 x 6 cube, 255 transparent, the rest opaque black.
    static std::array<uint8, 4> indexToRgba(uint8 index);
    static uint8 rgbToIndex(uint8 red, uint8 green, uint8 blue);

private:
    using BlockMap = std::unordered_map<uint32, MinimapBlockPtr>;

    // The geometry every helper and draw share.
    struct View
    {
        // The map rectangle's top-left corner, wide: a camera a script put near the ends of the int
        // range centres it across them.
        int64 left, top;
        int width, height;
        Point offset; // where the map rectangle's centring puts it off screenRect
    };
    static View viewOf(const Rect& screenRect, const Position& mapCenter, float scale);

    static bool inRange(const Position& pos);
    static uint32 blockKey(int x, int y)
    {
        return uint32(y / MinimapBlock::kSide) * 1024 + uint32(x / MinimapBlock::kSide);
    }
    // Logic thread only: it alone changes the tables, so it reads them without the mutex.
    MinimapBlock* findBlock(int x, int y, int z) const;
    // Callers hold the mutex.
    MinimapBlockPtr& blockLocked(int x, int y, int z);
    // The block a floor used last, with its first square.
    struct RecentBlock
    {
        MinimapBlock* block = nullptr;
        uint32 key = 0;
        uint32 x = 0, y = 0;
    };
    // Logic thread, without the mutex: the block its floor used last when it holds the square, else found
    // in the tables (and then remembered); null when there is none. The map records square after square
    // of one block on each floor, a floor after another.
    MinimapBlock* recentBlock(int x, int y, int z);
    // The block its floor used last, when there is one; null for a square off the floors.
    const RecentBlock* recentOf(const Position& pos) const
    {
        if (uint32(pos.z) >= uint32(kFloors) || !m_recent[pos.z].block) return nullptr;
        return &m_recent[pos.z];
    }
    // Logic thread: the block its floor used last holds the square, was seen and has that record
    // already. Only this thread writes, so it may compare without the mutex.
    bool holdsRecentRecord(const Position& pos, const MinimapTile& record) const
    {
        const RecentBlock* recent = recentOf(pos);
        if (!recent) return false;
        // Offsets from the block's first square: a square outside it, or off the map, wraps past kSide.
        const uint32 dx = uint32(pos.x) - recent->x, dy = uint32(pos.y) - recent->y;
        if (dx >= uint32(MinimapBlock::kSide) || dy >= uint32(MinimapBlock::kSide)) return false;
        return recent->block->wasSeen() && recent->block->tile(int(dy * MinimapBlock::kSide + dx)) == record;
    }
    void storeRecord(const Position& pos, const MinimapTile& record);
    // The block its floor used last holds every square of the run and was seen.
    bool holdsRecentRun(const Position& first, int count, bool alongX) const
    {
        const RecentBlock* recent = recentOf(first);
        if (!recent) return false;
        const uint32 dx = uint32(first.x) - recent->x, dy = uint32(first.y) - recent->y;
        const uint32 end = (alongX ? dx : dy) + uint32(count);
        return dx < uint32(MinimapBlock::kSide) && dy < uint32(MinimapBlock::kSide) &&
               end <= uint32(MinimapBlock::kSide) && recent->block->wasSeen();
    }
    // For a run holdsRecentRun found.
    void recordRecentRun(const Position& first, int count, bool alongX, const MinimapTile& record)
    {
        const int step = alongX ? 1 : MinimapBlock::kSide;
        const RecentBlock& recent = m_recent[first.z];
        const MinimapTile* tile =
            &recent.block->tile(int((uint32(first.y) - recent.y) * MinimapBlock::kSide + uint32(first.x) - recent.x));
        for (int i = 0; i < count; ++i, tile += step)
            if (!(*tile == record)) [[unlikely]]
                return storeRecords(first, i, count, alongX, record);
    }
    // Out of line: the run's block looked up once, or square by square where it has none or the run
    // leaves it.
    void updateRecordsElsewhere(const Position& first, int count, bool alongX, const MinimapTile& record);
    // updateRecord of the run's squares from the one at `from` on, one by one. Out of line: a run seldom
    // has a square to change.
    void storeRecords(const Position& first, int from, int count, bool alongX, const MinimapTile& record);
    void readZumm(const FileStreamPtr& fin);
    void writeZumm(const FileStreamPtr& fout);

    struct DebugCounts
    {
        int checked = 0, found = 0, drawn = 0;
        Rect screenRect, mapRect;
        Point blockOffset, start;
    } m_debug;
    std::array<BlockMap, kFloors> m_blocks;
    // Reset wherever blocks leave the tables.
    std::array<RecentBlock, kFloors> m_recent;
    std::mutex m_mutex;
};

extern Minimap g_minimap;
