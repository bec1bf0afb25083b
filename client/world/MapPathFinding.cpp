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

// The minimap's records through the block read last: most squares a search meets share a block, and
// nothing changes the minimap while the search runs.
class MinimapReader
{
public:
    MinimapTile get(const Position& pos)
    {
        const int bx = pos.x / MinimapBlock::kSide, by = pos.y / MinimapBlock::kSide;
        if (!m_valid || bx != m_bx || by != m_by || pos.z != m_z) {
            m_block = g_minimap.peekBlock(pos);
            m_valid = true;
            m_bx = bx, m_by = by, m_z = pos.z;
        }
        return m_block ? m_block->tile(MinimapBlock::tileIndex(pos.x, pos.y)) : MinimapTile{};
    }

private:
    const MinimapBlock* m_block = nullptr;
    bool m_valid = false;
    int m_bx = 0, m_by = 0, m_z = 0;
};

static Square judgeSquare(Map& map, MinimapReader& minimap, const Position& pos, const Position& goal, int flags)
{
    const bool ignoreCreatures = flags & Kav::PathFindIgnoreCreatures;
    bool seen = true, creature = false, notWalkable = true, notPathable = true;
    int speed = 100;
    if (map.isInAwareRange(pos, false)) {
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
    thread_local pathsearch::Scratch<SearchNode> scratch;
    scratch.clear();
    std::vector<SearchNode>& nodes = scratch.nodes;
    pathsearch::SquareTable& table = scratch.table;
    pathsearch::OpenList& open = scratch.open;
    nodes.push_back({.pos = start});
    table.insert(start, 0);

    Kav::PathFindResult result = Kav::PathFindResultNoWay;
    int32 current = 0, found = -1;
    for (;;) {
        if (int64(nodes.size()) > limit) {
            result = Kav::PathFindResultTooFar;
            break;
        }
        if (nodes[current].pos == goal && (found < 0 || nodes[current].cost < nodes[found].cost)) found = current;
        if (found >= 0 && nodes[found].cost <= nodes[current].total) break;

        if (nodes[current].expandedCost != nodes[current].cost) {
            nodes[current].expandedCost = nodes[current].cost;
            pathsearch::forEachNeighbour(nodes[current].pos, [&](const Position& n, int dx, int dy) {
                int32* entry = table.find(n);
                int32 index = entry ? *entry : int32(nodes.size());
                if (index == kRefused) return;
                const bool diagonal = dx != 0 && dy != 0;
                float cost = nodes[current].cost;
                if (entry) {
                    cost += diagonal ? nodes[index].diagonalCost : nodes[index].straightCost;
                    if (nodes[index].cost <= cost) return;
                } else {
                    const Square square = judgeSquare(*this, minimap, n, goal, flags);
                    if (square.refused) {
                        table.insert(n, kRefused);
                        return;
                    }
                    const float straight = float(square.speed) * 1.0f / 100.0f;
                    const float across = float(square.speed) * 3.0f / 100.0f;
                    cost += diagonal ? across : straight;
                    nodes.push_back({.pos = n, .straightCost = straight, .diagonalCost = across});
                    table.insert(n, index);
                }
                SearchNode& node = nodes[index];
                node.previous = current;
                node.cost = cost;
                node.total = cost + float(n.distance(goal));
                node.direction = pathsearch::stepDirection(dx, dy);
                open.push(node.total, index);
            });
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
