// Map::findPathAsync: the snapshot of the start floor on the logic thread, the search on the
// asynchronous dispatcher's worker, the result back on the logic thread. The worker never reads the
// map: it has the snapshot, its own nodes and the minimap's records read under its mutex.
#include <algorithm>
#include <client/world/Map.h>
#include <client/world/Minimap.h>
#include <client/world/PathSearch.h>
#include <client/world/Tile.h>
#include <framework/core/AsyncDispatcher.h>
#include <framework/core/EventDispatcher.h>

namespace {

constexpr int kMaxPops = 49999;
// The complexity reported when the search gave up at kMaxPops.
constexpr uint32 kExhaustedComplexity = 50000;
using pathsearch::kBlocked;
// A square's total until it is reached; in the snapshot a total of 0 marks a blocked square.
using pathsearch::kUnreached;
constexpr float kUnseenCost = 2000.0f;
constexpr int32 kMaxUnseenRun = 50;
// Squares this much farther from the goal than the start are not expanded.
constexpr float kMaxDetour = 10000.0f;
// An update must gain more than this.
constexpr float kMinGain = 50.0f;

using Snapshot = std::vector<pathsearch::Node>;

struct Job
{
    Position start, goal;
    Snapshot snapshot;
    PathFindCallback callback;
    // The minimap blocks the search read from: a block the minimap dropped meanwhile (it holds a
    // texture) must go on the logic thread, not on the worker.
    std::vector<MinimapBlockPtr> blocks;
};

class AsyncSearch
{
public:
    // The worker's tables serve search after search; the nodes start as the job's snapshot.
    explicit AsyncSearch(Job& job)
        : m_job(job), m_scratch(scratch()), m_nodes(m_scratch.nodes), m_table(m_scratch.table), m_open(m_scratch.open)
    {
        m_scratch.clear();
        m_nodes.swap(job.snapshot);
    }
    ~AsyncSearch() { m_scratch.clear(); }
    AsyncSearch(const AsyncSearch&) = delete;
    AsyncSearch& operator=(const AsyncSearch&) = delete;

    PathFindResultPtr run()
    {
        auto result = std::make_shared<PathFindResult>();
        result->start = m_job.start;
        result->destination = m_job.goal;
        const Position &start = m_job.start, &goal = m_job.goal;
        if (start.x == goal.x && start.y == goal.y) {
            if (start.z == goal.z) result->status = Kav::PathFindResultSamePosition;
            return result;
        }
        if (start.z != goal.z) return result;

        for (int32 i = 0; i < int32(m_nodes.size()); ++i)
            if (!m_table.find(m_nodes[i].pos)) m_table.insert(m_nodes[i].pos, i);
        const int32 first = int32(m_nodes.size());
        m_nodes.push_back({.cost = 1, .total = 0, .pos = start});
        if (int32* entry = m_table.find(start))
            *entry = first;
        else
            m_table.insert(start, first);
        m_open.push(0, first);
        const float reach = float(start.distance(goal)) + kMaxDetour;

        int pops = 0;
        while (pops < kMaxPops) {
            const int32 k = m_open.pop();
            result->complexity = uint32(++pops);
            if (m_nodes[k].pos == goal) {
                buildPath(k, result->path);
                result->status = Kav::PathFindResultOk;
                return result;
            }
            if (float(m_nodes[k].pos.distance(goal)) <= reach && m_nodes[k].expandedTotal != m_nodes[k].total) {
                m_nodes[k].expandedTotal = m_nodes[k].total;
                expand(k);
            }
            if (m_open.empty()) return result;
        }
        result->complexity = kExhaustedComplexity;
        return result;
    }

private:
    void expand(int32 k)
    {
        pathsearch::forEachNeighbour(m_nodes[k].pos, [&](const Position& n, int dx, int dy) {
            const int32* entry = m_table.find(n);
            const int32 index = entry ? *entry : addSquare(n, k);
            if (index == kBlocked) return;
            pathsearch::Node& v = m_nodes[index];
            if (v.unseen > kMaxUnseenRun) return;
            const float w = dx != 0 && dy != 0 ? 3.0f : 1.0f;
            const float z = float(n.distance(m_job.goal));
            const float total = (std::max(z, 5.0f) * 50.0f) * w + v.cost * w + m_nodes[k].total;
            if (v.total > total + kMinGain) {
                v.previous = k;
                v.total = total;
                if (v.unseen != 0) v.unseen = m_nodes[k].unseen + 1;
                v.distance = m_nodes[k].distance + 1;
                m_open.push(total, index);
            }
        });
    }

    // A square outside the snapshot, from its minimap record.
    int32 addSquare(const Position& n, int32 k)
    {
        auto [record, block] = g_minimap.getTileLocked(n);
        hold(std::move(block));
        constexpr uint8 kBlocking = Kav::MinimapTileNotPathable | Kav::MinimapTileNotWalkable | Kav::MinimapTileEmpty;
        if ((record.flags & kBlocking) != 0 && n != m_job.goal) {
            m_table.insert(n, kBlocked);
            return kBlocked;
        }
        const bool seen = record.hasFlag(Kav::MinimapTileWasSeen);
        const int32 index = int32(m_nodes.size());
        m_nodes.push_back({.cost = seen ? float(record.speed * 10) : kUnseenCost,
                           .total = kUnreached,
                           .pos = n,
                           .previous = k,
                           .distance = m_nodes[k].distance + 1,
                           .unseen = seen ? 0 : 1});
        m_table.insert(n, index);
        return index;
    }

    void hold(MinimapBlockPtr block)
    {
        if (block && std::find(m_job.blocks.begin(), m_job.blocks.end(), block) == m_job.blocks.end())
            m_job.blocks.push_back(std::move(block));
    }

    // Back from the goal; an unseen square drops the steps after it, so the path ends before the first
    // unseen square.
    void buildPath(int32 k, std::vector<Kav::Direction>& path) const
    {
        for (int32 i = k; m_nodes[i].previous >= 0; i = m_nodes[i].previous) {
            const pathsearch::Node& node = m_nodes[i];
            if (node.unseen != 0)
                path.clear();
            else
                path.push_back(Position::getDirectionFromPos(m_nodes[node.previous].pos, node.pos));
        }
        std::reverse(path.begin(), path.end());
    }

    static pathsearch::Scratch<pathsearch::Node>& scratch()
    {
        thread_local pathsearch::Scratch<pathsearch::Node> tables;
        return tables;
    }

    Job& m_job;
    pathsearch::Scratch<pathsearch::Node>& m_scratch;
    Snapshot& m_nodes;
    pathsearch::SquareTable& m_table;
    pathsearch::OpenList& m_open;
};

} // namespace

void Map::findPathAsync(const Position& start, const Position& goal, const PathFindCallback& callback)
{
    auto job = std::make_shared<Job>(Job{start, goal, {}, callback, {}});
    if (start.z >= 0 && start.z < kFloors) {
        Snapshot& snapshot = job->snapshot;
        // Counted first: growing a list of this size step by step costs more than the walk.
        size_t tiles = 0;
        for (const auto& [key, sector] : m_sectors[start.z])
            tiles += size_t(
                std::count_if(sector->tiles.begin(), sector->tiles.end(), [](const TilePtr& t) { return bool(t); }));
        snapshot.reserve(tiles);
        for (const auto& [key, sector] : m_sectors[start.z])
            for (const TilePtr& tile : sector->tiles) {
                if (!tile || tile->getPosition() == start) continue;
                const Position& pos = tile->getPosition();
                const bool open = (tile->isWalkable(false) && tile->isPathable()) || pos == goal;
                snapshot.push_back({.cost = float(tile->getGroundSpeed()), .total = open ? kUnreached : 0, .pos = pos});
            }
    }
    g_asyncDispatcher.dispatch([job] {
        const PathFindResultPtr result = AsyncSearch(*job).run();
        g_dispatcher.addEvent("operator()", [job, result] {
            // Taken out, so that what the callback holds is let go here on the logic thread.
            const PathFindCallback callback = std::move(job->callback);
            const std::vector<MinimapBlockPtr> blocks = std::move(job->blocks);
            if (callback) callback(result);
        });
    });
}
