// g_map.findPath: A* on the logic thread over the map's tiles in the aware range and the minimap's
// records beyond it.
#include <algorithm>
#include <client/world/Map.h>
#include <client/world/Minimap.h>
#include <client/world/PathSearch.h>
#include <client/world/Tile.h>

namespace {

// A bound on the node table whatever the caller asks: with unseen squares allowed the plane is open
// for ever, and a script's huge limit would otherwise take every byte of memory.
constexpr int kMaxComplexity = 1000000;

// The table's mark of a square the search may not enter.
constexpr int32 kRefused = -1;

// The neighbours in the order the searches expand them (dx outer, dy inner).
constexpr int kNeighbourDx[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
constexpr int kNeighbourDy[8] = {-1, 0, 1, -1, 1, -1, 0, 1};

struct SearchNode
{
    Position pos;
    float cost = 0;  // from the start
    float total = 0; // cost plus the estimate to the goal
    // The cost with which the node's neighbours were last looked at: a later pop at the same cost
    // (an outdated entry of the open list) would find nothing to change.
    float expandedCost = -1;
    int32 previous = -1;
    Kav::Direction direction = Kav::InvalidDirection;
    // Entering the square: speed * 1 / 100 straight, speed * 3 / 100 diagonally, worked out once.
    float straightCost = 0, diagonalCost = 0;
};

// What the search needs to know of a square; judged once, when first met.
struct Square
{
    bool refused;
    int speed;
};

} // namespace

// The minimap's records through the blocks read last, one kept per parity of the block's column and
// row: a search that winds along block edges keeps coming back to the same few blocks, and nothing
// changes the minimap while the search runs.
class MinimapReader
{
public:
    MinimapTile get(const Position& pos)
    {
        const int bx = pos.x / MinimapBlock::kSide, by = pos.y / MinimapBlock::kSide;
        Entry& entry = m_entries[(bx & 1) | (by & 1) << 1];
        if (!entry.valid || bx != entry.bx || by != entry.by || pos.z != entry.z) {
            entry.block = g_minimap.peekBlock(pos);
            entry.valid = true;
            entry.bx = bx, entry.by = by, entry.z = pos.z;
        }
        return entry.block ? entry.block->tile(MinimapBlock::tileIndex(pos.x, pos.y)) : MinimapTile{};
    }

private:
    struct Entry
    {
        const MinimapBlock* block = nullptr;
        bool valid = false;
        int bx = 0, by = 0, z = 0;
    };
    Entry m_entries[4];
};

// Map::isInAwareRange(pos, false) for the squares of one floor, worked out once. The floors between
// that floor and the centre's shift a square one diagonal step each, so on one floor the range is a
// rectangle; near the coordinates' edges, where a step may be refused, the map answers.
class AwareRect
{
public:
    AwareRect(const Map& map, int z, const Position& centre, int left, int right, int top, int bottom) : m_map(map)
    {
        m_floorAware = z >= map.getFirstAwareFloor() && z <= map.getLastAwareFloor();
        m_exact = centre.z >= 0 && centre.z < Map::kFloors;
        const int64 shift = int64(z) - centre.z;
        m_x1 = int64(centre.x) - left - shift, m_x2 = int64(centre.x) + right - shift;
        m_y1 = int64(centre.y) - top - shift, m_y2 = int64(centre.y) + bottom - shift;
    }
    bool contains(const Position& pos) const
    {
        if (!m_floorAware) return false;
        if (!m_exact || pos.x < kEdge || pos.y < kEdge || pos.x > 65535 - kEdge || pos.y > 65535 - kEdge)
            return m_map.isInAwareRange(pos, false);
        return m_x1 <= pos.x && pos.x <= m_x2 && m_y1 <= pos.y && pos.y <= m_y2;
    }

private:
    static constexpr int kEdge = 2 * Map::kFloors;
    const Map& m_map;
    bool m_floorAware = false, m_exact = false;
    int64 m_x1 = 0, m_x2 = 0, m_y1 = 0, m_y2 = 0;
};

static Square judgeSquare(Map& map, bool aware, MinimapReader& minimap, const Position& pos, const Position& goal,
                          int flags)
{
    const bool ignoreCreatures = flags & Kav::PathFindIgnoreCreatures;
    bool seen = true, creature = false, notWalkable = true, notPathable = true;
    int speed = 100;
    if (aware) {
        if (const TilePtr& tile = map.getTile(pos)) {
            creature = !ignoreCreatures && tile->hasCreature();
            notWalkable = !tile->isWalkable(ignoreCreatures);
            notPathable = !tile->isPathable();
            speed = tile->getGroundSpeed();
        }
    } else {
        const MinimapTile record = minimap.get(pos);
        notWalkable = record.hasFlag(Kav::MinimapTileNotWalkable);
        notPathable = record.hasFlag(Kav::MinimapTileNotPathable);
        seen = record.hasFlag(Kav::MinimapTileWasSeen) || notWalkable || notPathable;
        creature = false;
        speed = record.speed * 10;
    }
    const bool unseenRefused = !seen && !(flags & Kav::PathFindAllowNotSeenTiles);
    const bool notWalkableRefused = seen && notWalkable && !(flags & Kav::PathFindAllowNonWalkable);
    if (pos == goal) return {unseenRefused || notWalkableRefused, speed};
    const bool otherRefused = seen && ((creature && !(flags & Kav::PathFindAllowCreatures)) ||
                                       (notPathable && !(flags & Kav::PathFindAllowNonPathable)));
    return {unseenRefused || notWalkableRefused || otherRefused, speed};
}

std::tuple<std::vector<Kav::Direction>, Kav::PathFindResult> Map::findPath(const Position& start, const Position& goal,
                                                                           int maxComplexity, int flags)
{
    std::vector<Kav::Direction> path;
    if (start.x == goal.x && start.y == goal.y)
        return {path, start.z == goal.z ? Kav::PathFindResultSamePosition : Kav::PathFindResultImpossible};
    if (start.z != goal.z) return {path, Kav::PathFindResultImpossible};

    if (isInAwareRange(goal, false)) {
        const TilePtr& tile = getTile(goal);
        if (!tile || !tile->isWalkable(flags & Kav::PathFindIgnoreCreatures)) return {path, Kav::PathFindResultNoWay};
    } else if (g_minimap.getTile(goal).hasFlag(Kav::MinimapTileNotWalkable)) {
        return {path, Kav::PathFindResultNoWay};
    }

    const int64 limit = std::min(maxComplexity, kMaxComplexity);
    MinimapReader minimap;
    const AwareRect aware(*this, start.z, m_centralPosition, m_awareRange.left, m_awareRange.right, m_awareRange.top,
                          m_awareRange.bottom);
    Kav::Direction directions[3][3];
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (dx != 0 || dy != 0) directions[dx + 1][dy + 1] = pathsearch::stepDirection(dx, dy);

    thread_local pathsearch::Scratch<SearchNode> scratch;
    scratch.clear();
    std::vector<SearchNode>& nodes = scratch.nodes;
    pathsearch::SquareTable& table = scratch.table;
    pathsearch::OpenList& open = scratch.open;
    nodes.push_back({.pos = start});
    table.insert(start, 0);

    Kav::PathFindResult result = Kav::PathFindResultNoWay;
    int32 current = 0, found = -1;
    float currentCost = 0;
    // The neighbour dx, dy of the current square, whose cell in the table is `cell`. Inlined into the
    // unrolled loops below, where dx and dy are constants.
    const auto visit = [&](int32& cell, const Position& pos, int dx, int dy) __attribute__((always_inline)) {
        int32 index = cell;
        if (index == kRefused) return;
        const Position n(int32(uint32(pos.x) + uint32(dx)), int32(uint32(pos.y) + uint32(dy)), pos.z);
        const bool diagonal = dx != 0 && dy != 0;
        float cost = currentCost;
        if (index != pathsearch::SquareTable::kNone) {
            const SearchNode& known = nodes[index];
            cost += diagonal ? known.diagonalCost : known.straightCost;
            if (known.cost <= cost) return;
        } else {
            const Square square = judgeSquare(*this, aware.contains(n), minimap, n, goal, flags);
            if (square.refused) {
                cell = kRefused;
                return;
            }
            const float straight = float(square.speed) * 1.0f / 100.0f;
            const float across = float(square.speed) * 3.0f / 100.0f;
            cost += diagonal ? across : straight;
            index = int32(nodes.size());
            cell = index;
            nodes.push_back({.pos = n, .straightCost = straight, .diagonalCost = across});
        }
        SearchNode& node = nodes[index];
        node.previous = current;
        node.cost = cost;
        node.total = cost + float(n.distance(goal));
        node.direction = directions[dx + 1][dy + 1];
        open.push(node.total, index);
    };

    for (;;) {
        if (int64(nodes.size()) > limit) {
            result = Kav::PathFindResultTooFar;
            break;
        }
        SearchNode& node = nodes[current];
        currentCost = node.cost;
        if (node.pos == goal && (found < 0 || currentCost < nodes[found].cost)) found = current;
        if (found >= 0 && nodes[found].cost <= node.total) break;

        if (node.expandedCost != currentCost) {
            node.expandedCost = currentCost;
            const Position pos = node.pos;
            if (pathsearch::SquareTable::innerSquare(pos)) {
                // The neighbours share the square's page: no look-up each.
                int32* const centre = &table.cell(pos);
#pragma GCC unroll 8
                for (int k = 0; k < 8; ++k)
                    visit(centre[kNeighbourDy[k] * pathsearch::SquareTable::kSide + kNeighbourDx[k]], pos,
                          kNeighbourDx[k], kNeighbourDy[k]);
            } else {
                pathsearch::forEachNeighbour(
                    pos, [&](const Position& n, int dx, int dy) { visit(table.cell(n), pos, dx, dy); });
            }
        }
        if (open.empty()) break;
        current = open.pop();
    }

    if (found >= 0) {
        for (int32 i = found; nodes[i].previous >= 0; i = nodes[i].previous)
            path.push_back(nodes[i].direction);
        std::reverse(path.begin(), path.end());
        result = Kav::PathFindResultOk;
    }
    scratch.clear();
    return {path, result};
}
