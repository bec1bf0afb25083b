// g_map.findPath: A* on the logic thread over the map's tiles in the aware range and the minimap's
// records beyond it.
#include <algorithm>
#include <cmath>
#include <client/world/Map.h>
#include <client/world/Minimap.h>
#include <client/world/PathSearch.h>
#include <client/world/Tile.h>

namespace {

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

// What a square's tile or minimap record says.
struct SquareFacts
{
    bool seen = true, creature = false, notWalkable = true, notPathable = true;
    int speed = 100;
};

bool refusedSquare(const SquareFacts& square, bool goal, int flags)
{
    const bool unseenRefused = !square.seen && !(flags & Kav::PathFindAllowNotSeenTiles);
    const bool notWalkableRefused = square.seen && square.notWalkable && !(flags & Kav::PathFindAllowNonWalkable);
    if (goal) return unseenRefused || notWalkableRefused;
    const bool otherRefused = square.seen && ((square.creature && !(flags & Kav::PathFindAllowCreatures)) ||
                                              (square.notPathable && !(flags & Kav::PathFindAllowNonPathable)));
    return unseenRefused || notWalkableRefused || otherRefused;
}

SquareFacts recordFacts(const MinimapTile& record)
{
    SquareFacts square;
    square.notWalkable = record.hasFlag(Kav::MinimapTileNotWalkable);
    square.notPathable = record.hasFlag(Kav::MinimapTileNotPathable);
    square.seen = record.hasFlag(Kav::MinimapTileWasSeen) || square.notWalkable || square.notPathable;
    square.speed = record.speed * 10;
    return square;
}

// The flags of a record that its verdict depends on.
constexpr uint8 kJudgedRecordFlags =
    Kav::MinimapTileWasSeen | Kav::MinimapTileNotPathable | Kav::MinimapTileNotWalkable;
static_assert(kJudgedRecordFlags == 7);

} // namespace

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
    // Whether every square of the rectangle x1..x2, y1..y2 is in the range (1), none is (0), or
    // contains() must answer square by square (-1).
    int covers(int x1, int y1, int x2, int y2) const
    {
        if (!m_floorAware) return 0;
        if (!m_exact || x1 < kEdge || y1 < kEdge || x2 > 65535 - kEdge || y2 > 65535 - kEdge) return -1;
        if (m_x1 <= x1 && x2 <= m_x2 && m_y1 <= y1 && y2 <= m_y2) return 1;
        if (x2 < m_x1 || m_x2 < x1 || y2 < m_y1 || m_y2 < y1) return 0;
        return -1;
    }

private:
    static constexpr int kEdge = 2 * Map::kFloors;
    const Map& m_map;
    bool m_floorAware = false, m_exact = false;
    int64 m_x1 = 0, m_x2 = 0, m_y1 = 0, m_y2 = 0;
};

// Judges the squares of one search. Beyond the aware range a record's verdict hangs on three of its
// flags only, so it is read from a table made once. A page of the node table (32 x 32) lies inside
// one minimap block (64 x 64): each page keeps its block and whether the aware range covers it.
class SquareJudge
{
public:
    struct Page
    {
        const MinimapBlock* block = nullptr;
        int8 aware = 0; // as AwareRect::covers
        bool known = false;
    };

    SquareJudge(Map& map, const AwareRect& aware, const Position& goal, int flags, std::vector<Page>& pages)
        : m_map(map), m_aware(aware), m_goal(goal), m_flags(flags), m_pages(pages)
    {
        m_pages.clear();
        for (int bits = 0; bits <= kJudgedRecordFlags; ++bits)
            for (int goalSquare = 0; goalSquare < 2; ++goalSquare)
                m_recordRefused[goalSquare][bits] =
                    refusedSquare(recordFacts(MinimapTile{uint8(bits)}), goalSquare != 0, flags);
    }

    // The page numbered `index` by the node table, which holds pos.
    const Page& page(int32 index, const Position& pos)
    {
        if (size_t(index) < m_pages.size() && m_pages[size_t(index)].known) return m_pages[size_t(index)];
        return learnPage(index, pos);
    }

    // A square (x, y >= 0) of the page.
    Square judge(const Page& page, const Position& pos)
    {
        if (page.aware == 0 || (page.aware < 0 && !m_aware.contains(pos))) {
            constexpr int kMask = MinimapBlock::kSide - 1;
            const MinimapTile record =
                page.block ? page.block->tile((pos.y & kMask) * MinimapBlock::kSide + (pos.x & kMask)) : MinimapTile{};
            return {m_recordRefused[pos == m_goal][record.flags & kJudgedRecordFlags], record.speed * 10};
        }
        return judgeTile(pos);
    }

private:
    [[gnu::noinline]] const Page& learnPage(int32 index, const Position& pos)
    {
        if (size_t(index) >= m_pages.size()) m_pages.resize(size_t(index) + 1);
        Page& page = m_pages[size_t(index)];
        constexpr int kLast = pathsearch::SquareTable::kSide - 1;
        const int x = pos.x & ~kLast, y = pos.y & ~kLast;
        page.block = g_minimap.peekBlock(Position(x, y, pos.z));
        page.aware = int8(m_aware.covers(x, y, x + kLast, y + kLast));
        page.known = true;
        return page;
    }

    [[gnu::noinline]] Square judgeTile(const Position& pos) const
    {
        const bool ignoreCreatures = m_flags & Kav::PathFindIgnoreCreatures;
        SquareFacts square;
        if (const TilePtr& tile = m_map.getTile(pos)) {
            square.creature = !ignoreCreatures && tile->hasCreature();
            square.notWalkable = !tile->isWalkable(ignoreCreatures);
            square.notPathable = !tile->isPathable();
            square.speed = tile->getGroundSpeed();
        }
        return {refusedSquare(square, pos == m_goal, m_flags), square.speed};
    }

    Map& m_map;
    const AwareRect& m_aware;
    const Position m_goal;
    const int m_flags;
    std::vector<Page>& m_pages;
    bool m_recordRefused[2][kJudgedRecordFlags + 1];
};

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

    const int64 limit = std::min(maxComplexity, pathsearch::kMaxSquares);
    const AwareRect aware(*this, start.z, m_centralPosition, m_awareRange.left, m_awareRange.right, m_awareRange.top,
                          m_awareRange.bottom);
    thread_local std::vector<SquareJudge::Page> pages;
    SquareJudge judge(*this, aware, goal, flags, pages);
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
    // Position::distance to the goal, inlined.
    const auto estimate = [&](const Position& n) {
        const double dx = double(n.x) - double(goal.x), dy = double(n.y) - double(goal.y);
        return float(std::sqrt(dx * dx + dy * dy));
    };
    const auto visit = [&](int32& cell, int32 page, const Position& pos, int dx, int dy) __attribute__((always_inline)) {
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
            const Square square = judge.judge(judge.page(page, n), n);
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
        node.total = cost + estimate(n);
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
                const int32 page = table.lastPage();
#pragma GCC unroll 8
                for (int k = 0; k < 8; ++k)
                    visit(centre[kNeighbourDy[k] * pathsearch::SquareTable::kSide + kNeighbourDx[k]], page, pos,
                          kNeighbourDx[k], kNeighbourDy[k]);
            } else {
                pathsearch::forEachNeighbour(pos, [&](const Position& n, int dx, int dy) {
                    int32& cell = table.cell(n);
                    visit(cell, table.lastPage(), pos, dx, dy);
                });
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
