// g_map.findEveryPath: every square reachable from a start within a number of steps, by a
// Dijkstra-like expansion over the map's tiles in the aware range and the minimap's records beyond,
// tuned by a table of string options.
#include <algorithm>
#include <client/world/Map.h>
#include <client/world/Minimap.h>
#include <client/world/PathSearch.h>
#include <client/world/Tile.h>
#include <framework/core/Extras.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>
#include <sstream>

namespace {

using pathsearch::kBlocked;
using pathsearch::kUnreached;
// Cost of a square with neither a tile nor a minimap record to read; it counts only when the
// options let the search enter such a square.
constexpr int kUnseenSpeed = 1000;
// How many steps past the destination a margin option lets the search go on.
constexpr int kMarginSteps = 4;
// What ignoreLastCreature adds to the cost of a square held by a creature.
constexpr float kCreatureCost = 100.0f;

using Record = std::tuple<int, int, int, std::string>;

// The integers of a comma-separated text; empty when a part is not an integer.
std::vector<int> numbers(const std::string& value)
{
    std::vector<int> out;
    std::istringstream in(value);
    std::string part;
    while (std::getline(in, part, ',')) {
        try {
            size_t used = 0;
            out.push_back(std::stoi(part, &used));
            // stoi stops at the first character that is no digit: "12x" leaves used at 2 against a
            // size of 3, and the whole list is refused, not just this part.
            if (used != part.size()) return {};
        } catch (const std::exception&) {
            return {};
        }
    }
    return out;
}

struct Options
{
    bool ignoreLastCreature, ignoreCreatures, ignoreNonPathable, ignoreNonWalkable, ignoreStairs, ignoreCost,
        allowUnseen, allowOnlyVisibleTiles, margin;
    Position destination; // invalid when absent
    Position farFrom;     // invalid when maxDistanceFrom is not in effect
    float maxDistance = 0;

    explicit Options(const std::map<std::string, std::string>& options)
    {
        // On when present with any value but "0" and "".
        const auto on = [&](const char* key) {
            const auto it = options.find(key);
            return it != options.end() && it->second != "0" && !it->second.empty();
        };
        ignoreLastCreature = on("ignoreLastCreature");
        ignoreCreatures = on("ignoreCreatures");
        ignoreNonPathable = on("ignoreNonPathable");
        ignoreNonWalkable = on("ignoreNonWalkable");
        ignoreStairs = on("ignoreStairs");
        ignoreCost = on("ignoreCost");
        allowUnseen = on("allowUnseen");
        allowOnlyVisibleTiles = on("allowOnlyVisibleTiles");
        // Presence alone turns this on: unlike the switches above, a value of "0" or "" counts
        // too, and the number given is not read.
        margin = options.contains("marginMin") || options.contains("marginMax");
        if (const auto it = options.find("destination"); it != options.end()) {
            const std::vector<int> n = numbers(it->second);
            if (n.size() == 3) destination = Position(n[0], n[1], int16(n[2]));
        }
        if (const auto it = options.find("maxDistanceFrom"); it != options.end()) {
            const std::vector<int> n = numbers(it->second);
            const Position from = n.size() == 4 ? Position(n[0], n[1], int16(n[2])) : Position();
            // A distance of 0 leaves farFrom invalid, which switches the limit off instead of
            // confining the search to one square.
            if (n.size() == 4 && n[3] != 0 && from.isValid()) {
                farFrom = from;
                maxDistance = float(n[3]);
            }
        }
    }
};

// What the search knows of a square when it first meets it.
struct Square
{
    // The defaults describe a square nothing is known of, so entering one takes allowUnseen,
    // ignoreNonWalkable and, unless it is the destination, ignoreNonPathable together.
    bool seen = false, creature = false, notWalkable = true, notPathable = true, stairs = false;
    int speed = kUnseenSpeed;
};

bool isStairs(bool notPathable, uint8 color)
{
    return notPathable && color >= 210 && color <= 213;
}

} // namespace

static Square lookAt(Map& map, const Position& pos, const Options& options)
{
    Square s;
    if (map.isInAwareRange(pos, false)) {
        const TilePtr& tile = map.getTile(pos);
        // Inside the aware range the map has the last word: a missing tile stays unknown and the
        // minimap is not asked instead.
        if (!tile) return s;
        s.seen = true;
        s.creature = tile->hasBlockingCreature();
        s.notWalkable = !tile->isWalkable(true);
        s.notPathable = !tile->isPathable();
        s.speed = tile->getGroundSpeed();
        s.stairs = isStairs(s.notPathable, tile->getMinimapColorByte());
    } else if (!options.allowOnlyVisibleTiles) {
        const MinimapTile record = g_minimap.getTile(pos);
        s.notWalkable = record.hasFlag(Kav::MinimapTileNotWalkable);
        s.notPathable = record.hasFlag(Kav::MinimapTileNotPathable);
        // A record marked not walkable or not pathable counts as seen even without the seen flag.
        // Creatures are unknown out here, so the creature options change nothing for these
        // squares.
        s.seen = record.hasFlag(Kav::MinimapTileWasSeen) || s.notWalkable || s.notPathable;
        s.speed = record.speed * 10;
        s.stairs = isStairs(s.notPathable, record.color);
    }
    return s;
}

// Squares are popped from the open list, written to the result and expanded, each neighbour being
// judged once by lookAt and then kept in the table as a node index or kBlocked. The result maps a
// square's position text to its total cost, its steps, the direction of the last step and the
// previous square's text; the start has -1 and an empty text. Following the previous squares back
// from an entry gives its path.
std::map<std::string, Record> Map::findEveryPath(const Position& start, int maxDistance,
                                                 const std::map<std::string, std::string>& options)
{
    if (g_extras.debugPathfinding) {
        g_logger.info(stdext::format("findEveryPath: %i %i %i - %i", start.x, start.y, start.z, maxDistance));
        for (const auto& [key, value] : options)
            g_logger.info(stdext::format("%s - %s", key, value));
    }
    const Options o(options);
    int limit = maxDistance;

    std::map<std::string, Record> result;
    // One scratch per thread, shared by its searches, so a second search must not start on the
    // same thread while one is running.
    thread_local pathsearch::Scratch<pathsearch::Node> scratch;
    scratch.clear();
    std::vector<pathsearch::Node>& nodes = scratch.nodes;
    pathsearch::SquareTable& table = scratch.table;
    pathsearch::OpenList& open = scratch.open;
    nodes.push_back({.cost = 1, .total = 0, .pos = start});
    table.insert(start, 0);
    open.push(0, 0);

    while (!open.empty()) {
        // Only squares admitted as nodes count here, not blocked ones. What was found up to then
        // is still returned.
        if (nodes.size() > size_t(pathsearch::kMaxSquares)) {
            g_logger.warning(stdext::format("findEveryPath: search stopped after %d squares", pathsearch::kMaxSquares));
            break;
        }
        const int32 current = open.pop();
        const pathsearch::Node& node = nodes[current];
        const int32 previous = node.previous;
        result[stdext::to_string(node.pos)] =
            previous < 0
                ? Record(int(node.total), node.distance, -1, "")
                : Record(int(node.total), node.distance, Position::getDirectionFromPos(nodes[previous].pos, node.pos),
                         stdext::to_string(nodes[previous].pos));
        // The destination's own entry is already written when the search ends here. With a margin
        // the limit can only shrink: reached after 10 steps it becomes 14 under a maxDistance of
        // 50, but stays 12 under one of 12.
        if (node.pos == o.destination) {
            if (!o.margin) break;
            limit = std::min(node.distance + kMarginSteps, limit);
        }
        // A square at the limit is recorded but not expanded; distance counts the steps of the
        // cheapest route found, not of the shortest. The second test skips leftover queue entries
        // of a square already expanded at its present total.
        if (node.distance >= limit || node.expandedTotal == node.total) continue;
        nodes[current].expandedTotal = node.total;

        pathsearch::forEachNeighbour(nodes[current].pos, [&](const Position& n, int dx, int dy) {
            const int32* entry = table.find(n);
            int32 index = entry ? *entry : kBlocked;
            if (!entry) {
                const Square s = lookAt(*this, n, o);
                const bool tooFar = o.farFrom.isValid() && float(n.distance(o.farFrom)) > o.maxDistance;
                const bool isDestination = n == o.destination;
                // The destination is excused for being stairs or not pathable, but not for being
                // unseen, not walkable or too far.
                const bool blocked = !(s.seen || o.allowUnseen) || (s.stairs && !o.ignoreStairs && !isDestination) ||
                                     (s.notPathable && !o.ignoreNonPathable && !isDestination) ||
                                     (s.notWalkable && !o.ignoreNonWalkable) || tooFar;
                const pathsearch::Node& from = nodes[current];
                if (!blocked && (!s.creature || o.ignoreCreatures)) {
                    index = int32(nodes.size());
                    nodes.push_back({.cost = float(s.speed),
                                     .total = kUnreached,
                                     .pos = n,
                                     .previous = current,
                                     .distance = from.distance + 1,
                                     .unseen = s.seen ? 0 : 1});
                } else if (!blocked && o.ignoreLastCreature) {
                    // The square gets an entry but no node, so no path leads on through it, and a
                    // destination held by a creature does not end the search. With a total of 250
                    // before it, it is listed at 350; its own speed is left out.
                    result[stdext::to_string(n)] =
                        Record(int(kCreatureCost + from.total), from.distance + 1, pathsearch::stepDirection(dx, dy),
                               stdext::to_string(from.pos));
                }
                // Blocked squares are entered too, so later neighbours neither look at them again
                // nor replace the entry written above.
                table.insert(n, index);
            }
            if (index == kBlocked) return;
            // Both references are taken afresh because the push_back above may have moved the
            // nodes.
            pathsearch::Node& v = nodes[index];
            const pathsearch::Node& from = nodes[current];
            // Entering a square of speed 150 costs 150 straight and 450 diagonally, so two
            // straight steps over such ground (300) beat one diagonal. With ignoreCost each step
            // costs 1, diagonals included.
            const float w = dx != 0 && dy != 0 ? 3.0f : 1.0f;
            const float total = (o.ignoreCost ? 1.0f : v.cost * w) + from.total;
            if (v.total > total) {
                v.previous = current;
                v.total = total;
                if (v.unseen != 0) v.unseen = from.unseen + 1;
                v.distance = from.distance + 1;
                // A cheaper route queues the square again and leaves its older entry in the list,
                // to be skipped when popped.
                open.push(total, index);
            }
        });
    }
    scratch.clear();
    return result;
}
