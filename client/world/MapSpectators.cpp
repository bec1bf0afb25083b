// Queries of the map that look around a square without changing anything: the creatures in a rectangle
// or a pattern (spectators), cover from the floors above, the straight line between two squares, and
// walkability and colour with the minimap standing in for squares without a tile.
#include <algorithm>
#include <cstdlib>
#include <client/world/Creature.h>
#include <client/world/Map.h>
#include <client/world/Minimap.h>
#include <client/world/Tile.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>
#include <optional>

namespace {

constexpr int kSectorSide = Map::kSectorSide;

// A tile's creatures in the reverse of its stack order, as every spectator query lists them.
void appendCreatures(const Tile& tile, std::vector<CreaturePtr>& out)
{
    const std::vector<ThingPtr>& things = tile.getThings();
    for (auto it = things.rbegin(); it != things.rend(); ++it)
        if ((*it)->isCreature()) out.push_back(stdext::static_pointer_cast<Creature>(*it));
}

// The cells of a pattern row by row; a direction letter counts only when facing that way.
struct PatternGrid
{
    std::vector<bool> cells;
    int width = 0;
    int height = 0;
};

// Nothing when the rows differ in width (logged here); the odd-size test is the caller's.
std::optional<PatternGrid> parsePattern(const std::string& pattern, Kav::Direction direction)
{
    PatternGrid grid;
    int rowCells = 0;
    const auto endRow = [&] {
        if (grid.height == 0)
            grid.width = rowCells;
        else if (rowCells != grid.width)
            return false;
        ++grid.height;
        rowCells = 0;
        return true;
    };
    for (const char c : pattern) {
        int counts = -1;
        switch (c) {
        case '1': case '+': counts = 1; break;
        case '0': case '-': counts = 0; break;
        case 'N': case 'n': counts = direction == Kav::North; break;
        case 'E': case 'e': counts = direction == Kav::East; break;
        case 'S': case 's': counts = direction == Kav::South; break;
        case 'W': case 'w': counts = direction == Kav::West; break;
        default: break;
        }
        if (counts >= 0) {
            grid.cells.push_back(counts == 1);
            ++rowCells;
            continue;
        }
        // A separator after fewer than two cells does not end the row (so "1 1 1" is not a column).
        if (rowCells >= 2 && !endRow()) return std::nullopt;
    }
    if (rowCells >= 1 && !endRow()) return std::nullopt;
    return grid;
}

int sign(int64 v)
{
    return (v > 0) - (v < 0);
}

// The walk of isSightClear keeps as close to the straight line as it can: along its major axis it
// meets each column (row) once, at the square whose distance from the line, as the walk measures it,
// falls in the half-open window its tie rules keep. The square at step t along the major axis.
Position walkPoint(const Position& start, int mx, int my, int64 adx, int64 ady, int64 t)
{
    using Wide = __int128;
    const auto ceilDiv = [](Wide a, Wide b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); };
    int64 i = t, j = t;
    if (adx > ady)
        j = int64(ceilDiv(Wide(2) * t * ady - adx, Wide(2) * adx));
    else if (ady > adx)
        i = int64(ceilDiv(Wide(2) * t * adx - ady, Wide(2) * ady));
    return Position(int32(int64(start.x) + i * mx), int32(int64(start.y) + j * my), start.z);
}

// Where the walk meets the tiles rectangle: the step before its first square there (none when it
// never gets there), and past() once a square lies beyond it in the walk's direction.
struct WalkStretch
{
    bool none = false;
    int64 before = 0;
    // On one axis, moving by m: past the range, or at or past its near end.
    static bool beyond(int64 v, int m, int32 lo, int32 hi)
    {
        return m > 0 ? v > hi : m < 0 ? v < lo : v < lo || v > hi;
    }
    static bool reached(int64 v, int m, int32 lo, int32 hi)
    {
        return m > 0 ? v >= lo : m < 0 ? v <= hi : v >= lo && v <= hi;
    }
    bool past(const Position& p, int mx, int my, const Map::TilesRect& r) const
    {
        return beyond(p.x, mx, r.x1, r.x2) || beyond(p.y, my, r.y1, r.y2);
    }
};

WalkStretch walkStretch(const Position& start, int mx, int my, int64 adx, int64 ady, const Map::TilesRect& r)
{
    WalkStretch stretch;
    const int64 steps = std::max(adx, ady);
    const auto reached = [&](int64 t) {
        const Position q = walkPoint(start, mx, my, adx, ady, t);
        return WalkStretch::reached(q.x, mx, r.x1, r.x2) && WalkStretch::reached(q.y, my, r.y1, r.y2);
    };
    if (r.x1 > r.x2 || r.y1 > r.y2 || steps == 0 || !reached(steps)) {
        stretch.none = true;
        return stretch;
    }
    // Both coordinates move one way only: reaching the rectangle, once true, stays true.
    int64 lo = 0, hi = steps;
    while (hi - lo > 1) {
        const int64 mid = lo + (hi - lo) / 2;
        (reached(mid) ? hi : lo) = mid;
    }
    if (stretch.past(walkPoint(start, mx, my, adx, ady, hi), mx, my, r)) {
        stretch.none = true;
        return stretch;
    }
    stretch.before = hi - 1;
    return stretch;
}

} // namespace

// --- spectators ---

std::vector<CreaturePtr> Map::getSpectatorsInRangeEx(const Position& centre, bool multiFloor, int minXRange,
                                                     int maxXRange, int minYRange, int maxYRange)
{
    std::vector<CreaturePtr> out;
    const int firstZ = multiFloor ? getFirstAwareFloor() : centre.z;
    const int lastZ = multiFloor ? getLastAwareFloor() : centre.z;
    // No tile lies outside the tiles rectangle, so the walk keeps to it: a script's huge range costs
    // nothing, and the rows and columns keep their order.
    const int64 x1 = std::max<int64>(int64(centre.x) - minXRange, m_tilesRect.x1);
    const int64 x2 = std::min<int64>(int64(centre.x) + maxXRange, m_tilesRect.x2);
    const int64 y1 = std::max<int64>(int64(centre.y) - minYRange, m_tilesRect.y1);
    const int64 y2 = std::min<int64>(int64(centre.y) + maxYRange, m_tilesRect.y2);
    if (x1 > x2 || y1 > y2) return out;
    for (int z = std::max(firstZ, 0); z <= std::min(lastZ, kFloors - 1); ++z) {
        for (int y = int(y1); y <= y2; ++y) {
            // One sector look-up for each run of the row inside a sector.
            for (int x = int(x1); x <= x2;) {
                const int runEnd = int(std::min<int64>(x2, (x / kSectorSide) * kSectorSide + kSectorSide - 1));
                if (const TilePtr* tiles = getSectorTiles(Position(x, y, int16(z)))) {
                    const TilePtr* row = tiles + (y % kSectorSide) * kSectorSide;
                    for (int sx = x; sx <= runEnd; ++sx)
                        if (const TilePtr& tile = row[sx % kSectorSide]) appendCreatures(*tile, out);
                }
                x = runEnd + 1;
            }
        }
    }
    return out;
}

std::vector<CreaturePtr> Map::getSpectators(const Position& centre, bool multiFloor)
{
    const AwareRange& r = m_awareRange;
    return getSpectatorsInRangeEx(centre, multiFloor, r.left, r.right, r.top, r.bottom);
}

std::vector<CreaturePtr> Map::getSpectatorsInRange(const Position& centre, bool multiFloor, int xRange, int yRange)
{
    return getSpectatorsInRangeEx(centre, multiFloor, xRange, xRange, yRange, yRange);
}

std::vector<CreaturePtr> Map::getSightSpectators(const Position& centre, bool multiFloor)
{
    const AwareRange& r = m_awareRange;
    return getSpectatorsInRangeEx(centre, multiFloor, r.left - 1, r.right - 2, r.top - 1, r.bottom - 2);
}

std::vector<CreaturePtr> Map::getSpectatorsByPattern(const Position& centre, const std::string& pattern,
                                                     Kav::Direction direction)
{
    std::vector<CreaturePtr> out;
    const std::optional<PatternGrid> grid = parsePattern(pattern, direction);
    if (!grid) {
        g_logger.error(stdext::format("Invalid pattern for getSpectatorsByPattern: %s", pattern));
        return out;
    }
    if (grid->width % 2 == 0 || grid->height % 2 == 0) {
        g_logger.error(stdext::format(
            "Invalid pattern for getSpectatorsByPattern, width and height should be odd (height: %i width: %i)",
            grid->height, grid->width));
        return out;
    }
    const int64 left = int64(centre.x) - grid->width / 2, top = int64(centre.y) - grid->height / 2;
    for (int row = 0; row < grid->height; ++row)
        for (int col = 0; col < grid->width; ++col) {
            if (!grid->cells[size_t(row) * grid->width + col]) continue;
            // Left of or above 0 lies outside the map: as 16-bit squares those two or more cells out
            // would be the far edge's (65534 and below). Past 65535 the cells wrap round to column 0.
            if (left + col < 0 || top + row < 0) continue;
            const Position pos(uint16(left + col), uint16(top + row), centre.z);
            if (const TilePtr& tile = getTile(pos)) appendCreatures(*tile, out);
        }
    return out;
}

// --- cover ---

bool Map::isCovered(const Position& pos, int firstFloor)
{
    Position p = pos;
    while (p.coverUp() && p.z >= firstFloor) {
        const TilePtr& tile = getTile(p);
        if (tile && tile->isFullGround()) return true;
    }
    return false;
}

bool Map::isCompletelyCovered(const Position& pos, int firstFloor)
{
    const TilePtr below = getTile(pos);
    Position p = pos;
    while (p.coverUp() && p.z >= firstFloor) {
        bool covers = true;
        for (int i = 0; i <= 1 && covers; ++i)
            for (int j = 0; j <= 1 && covers; ++j) {
                const TilePtr& tile = getTile(Position(p.x - i, p.y - j, p.z));
                if (!tile || !tile->isFullyOpaque())
                    covers = false;
                else if (i == 0 && j == 0 && (!below || below->isSingleDimension()))
                    return true;
            }
        if (covers) return true;
    }
    return false;
}

// --- sight ---

bool Map::isSightClear(const Position& from, const Position& to)
{
    if (from == to) return true;
    // From the higher floor down.
    Position p = from.z <= to.z ? from : to;
    const Position target = from.z <= to.z ? to : from;
    const Position start = p;
    const int mx = sign(int64(target.x) - start.x), my = sign(int64(target.y) - start.y);
    // Zero on the straight line from start to target. Wide enough for any two 32-bit positions.
    const auto f = [&](int64 x, int64 y) {
        using Wide = __int128;
        const Wide v = Wide(int64(start.x) - target.x) * (y - target.y) + Wide(int64(target.y) - start.y) * (x - target.x);
        return v < 0 ? -v : v;
    };
    // Only squares of the tiles rectangle can hold a tile, and the walk, monotone on both axes, crosses
    // it in one stretch: it starts just before that stretch and ends after it, so that a script's line
    // across the whole coordinate range takes no billions of steps.
    const int64 adx = std::abs(int64(target.x) - start.x), ady = std::abs(int64(target.y) - start.y);
    const WalkStretch stretch = walkStretch(start, mx, my, adx, ady, m_tilesRect);
    if (stretch.none) p = target;
    else if (stretch.before > 0) p = walkPoint(start, mx, my, adx, ady, stretch.before);
    while (p.x != target.x || p.y != target.y) {
        if (stretch.past(p, mx, my, m_tilesRect)) break;
        if (p.y == target.y) {
            p.x += mx;
        } else if (p.x == target.x) {
            p.y += my;
        } else {
            const auto hor = f(int64(p.x) + mx, p.y), ver = f(p.x, int64(p.y) + my);
            const auto cross = f(int64(p.x) + mx, int64(p.y) + my);
            bool stepDone = false;
            if (hor > std::min(ver, cross)) {
                p.y += my;
                if (p.y == target.y) {
                    p.x += mx;
                    stepDone = true;
                }
            }
            if (!stepDone && std::min(hor, cross) < ver) p.x += mx;
        }
        const TilePtr& tile = getTile(Position(p.x, p.y, start.z));
        if (tile && tile->isBlockingProjectile()) return false;
    }
    for (int z = start.z; z < target.z; ++z) {
        const TilePtr& tile = getTile(Position(target.x, target.y, int16(z)));
        if (tile && tile->getThingCount() != 0) return false;
    }
    return true;
}

bool Map::checkSightLine(const Position& from, const Position& to)
{
    if (from.z != to.z) return false;
    return isSightClear(from, to) || isSightClear(to, from);
}

// --- walkability and colour, the minimap standing in without a tile ---

bool Map::isWalkable(const Position& pos, bool ignoreCreatures)
{
    if (const TilePtr& tile = getTile(pos)) return tile->isWalkable(ignoreCreatures);
    // The not-pathable flag, not the not-walkable one.
    return !g_minimap.getTile(pos).hasFlag(Kav::MinimapTileNotPathable);
}

bool Map::isPatchable(const Position& pos)
{
    if (const TilePtr& tile = getTile(pos)) return tile->isPathable();
    return !g_minimap.getTile(pos).hasFlag(Kav::MinimapTileNotPathable);
}

int Map::getMinimapColor(const Position& pos)
{
    if (const TilePtr& tile = getTile(pos)) {
        if (const uint8 color = tile->getMinimapColorByte(); color != 0) return color;
    }
    return g_minimap.getTile(pos).color;
}
