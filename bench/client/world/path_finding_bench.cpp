// The map's path searches beside a textbook A*: a dense byte grid of the same terrain, a
// std::priority_queue, a closed list, the same neighbour costs (speed * (3 diagonal, else 1) / 100) and
// the same Euclidean estimate. The terrain lies beyond the aware range, on the minimap, as it does for
// any path longer than a screen.
// BM_FindPathOpenField: 100 x 100 squares of speed 100, corner to corner.
// BM_FindPathSpiral: a spiral maze of walls in the same field, from a corner to the middle.
// BM_FindPathUnreachable: a goal walled in on a 200 x 200 field, both stopping past 10,000 nodes.
// Goal for the three: ratio <= 1.5 and the same path cost.
// BM_FindPathAsyncLatency: findPathAsync across the open field, from the call until the callback has
// run on this thread (wall time, the worker's hand-offs included), beside the textbook A* (reported).
// BM_FindPathAsyncSnapshot: the snapshot findPathAsync takes on the logic thread of a loaded floor
// (256 x 256 tiles with a ground each), beside g_map.getTiles of the same floor (reported).
#include <bench/client/data/GameDataFiles.h>
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <client/data/ThingTypeManager.h>
#include <client/world/Item.h>
#include <client/world/Map.h>
#include <client/world/Minimap.h>
#include <client/world/Tile.h>
#include <cmath>
#include <framework/core/AsyncDispatcher.h>
#include <framework/core/EventDispatcher.h>
#include <functional>
#include <queue>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kGoal = 1.5;
constexpr int16 kFloor = 7;
constexpr int kOriginX = 1000, kOriginY = 1000;
// Far from the terrain: every square of it is outside the aware range.
const Position kFarCentre(5000, 5000, kFloor);

// Minimap speed bytes (ground speed / 10), 0 for a wall, row by row.
struct Terrain
{
    int width, height;
    std::vector<uint8> speed;

    Terrain(int w, int h) : width(w), height(h), speed(size_t(w) * h, 10) {}
    uint8& at(int x, int y) { return speed[size_t(y) * width + x]; }
    Position pos(int x, int y) const { return Position(kOriginX + x, kOriginY + y, kFloor); }

    // The same squares as seen minimap records.
    void record() const
    {
        g_minimap.clean();
        g_map.setCentralPosition(kFarCentre);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8 s = speed[size_t(y) * width + x];
                const uint8 flags = Kav::MinimapTileWasSeen | (s == 0 ? Kav::MinimapTileNotWalkable : 0);
                g_minimap.updateRecord(pos(x, y), MinimapTile{flags, 255, s == 0 ? uint8(10) : s});
            }
    }
    // What a path from (sx, sy) costs by the search's rule; -1 when it enters a wall or leaves.
    float cost(int x, int y, const std::vector<Kav::Direction>& path) const
    {
        float total = 0;
        Position p = pos(x, y);
        for (const Kav::Direction d : path) {
            p = p.translatedToDirection(d);
            const int px = p.x - kOriginX, py = p.y - kOriginY;
            if (px < 0 || py < 0 || px >= width || py >= height || speed[size_t(py) * width + px] == 0) return -1;
            total += float(speed[size_t(py) * width + px] * 10) * (d >= Kav::NorthEast ? 3.0f : 1.0f) / 100.0f;
        }
        return total;
    }
};

// A spiral of walls: rings two squares apart, each open at one corner, the openings turning.
Terrain spiral(int side)
{
    Terrain t(side, side);
    for (int ring = 1, k = 0; ring < side / 2 - 1; ring += 2, ++k) {
        const int lo = ring, hi = side - 1 - ring;
        for (int i = lo; i <= hi; ++i)
            t.at(i, lo) = t.at(i, hi) = t.at(lo, i) = t.at(hi, i) = 0;
        const int gapX = (k % 4 == 0 || k % 4 == 3) ? hi : lo, gapY = (k % 4 < 2) ? hi : lo;
        t.at(gapX, gapY == lo ? lo + 1 : hi - 1) = 10;
    }
    return t;
}

struct TextbookResult
{
    bool found = false;
    float cost = 0;
};

// The textbook A*: stops at the goal, or once more than maxNodes squares have a cost.
TextbookResult textbookAStar(const Terrain& t, int sx, int sy, int gx, int gy, int maxNodes)
{
    const int n = t.width * t.height;
    std::vector<float> cost(size_t(n), INFINITY);
    std::vector<int> parent(size_t(n), -1);
    std::vector<uint8> closed(size_t(n), 0);
    using Entry = std::pair<float, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    const auto estimate = [&](int x, int y) {
        return float(std::sqrt(double(x - gx) * (x - gx) + double(y - gy) * (y - gy)));
    };
    const int start = sy * t.width + sx, goal = gy * t.width + gx;
    cost[size_t(start)] = 0;
    open.push({estimate(sx, sy), start});
    int discovered = 1;
    while (!open.empty()) {
        const int i = open.top().second;
        open.pop();
        if (closed[size_t(i)]) continue;
        closed[size_t(i)] = 1;
        if (i == goal) return {true, cost[size_t(i)]};
        const int x = i % t.width, y = i / t.width;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                const int nx = x + dx, ny = y + dy;
                if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= t.width || ny >= t.height) continue;
                const int ni = ny * t.width + nx;
                const uint8 speed = t.speed[size_t(ni)];
                if (speed == 0 || closed[size_t(ni)]) continue;
                const float c = cost[size_t(i)] + float(speed * 10) * (dx != 0 && dy != 0 ? 3.0f : 1.0f) / 100.0f;
                if (c >= cost[size_t(ni)]) continue;
                if (std::isinf(cost[size_t(ni)]) && ++discovered > maxNodes) return {};
                cost[size_t(ni)] = c;
                parent[size_t(ni)] = i;
                open.push({c + estimate(nx, ny), ni});
            }
    }
    return {};
}

void runBeside(benchmark::State& state, const Terrain& t, int sx, int sy, int gx, int gy, int maxComplexity)
{
    t.record();
    const Position start = t.pos(sx, sy), goal = t.pos(gx, gy);
    const auto [path, result] = g_map.findPath(start, goal, maxComplexity, 0);
    const TextbookResult textbook = textbookAStar(t, sx, sy, gx, gy, maxComplexity);
    const bool found = result == Kav::PathFindResultOk;
    const float cost = found ? t.cost(sx, sy, path) : 0;
    if (found != textbook.found || std::abs(cost - textbook.cost) > 1e-3f) {
        static std::string message;
        message = "path costs differ: " + std::to_string(cost) + " beside " + std::to_string(textbook.cost);
        state.SkipWithError(message.c_str());
        return;
    }
    compare(
        state, [&] { benchmark::DoNotOptimize(g_map.findPath(start, goal, maxComplexity, 0)); },
        [&] { benchmark::DoNotOptimize(textbookAStar(t, sx, sy, gx, gy, maxComplexity)); }, kGoal);
    state.counters["path_cost"] = cost;
    state.counters["result"] = double(result);
    g_minimap.clean();
}

void BM_FindPathOpenField(benchmark::State& state)
{
    runBeside(state, Terrain(100, 100), 0, 0, 99, 99, 100000);
}
BENCHMARK(BM_FindPathOpenField)->Unit(benchmark::kMicrosecond);

void BM_FindPathSpiral(benchmark::State& state)
{
    runBeside(state, spiral(100), 0, 0, 50, 50, 100000);
}
BENCHMARK(BM_FindPathSpiral)->Unit(benchmark::kMicrosecond);

void BM_FindPathUnreachable(benchmark::State& state)
{
    Terrain t(200, 200);
    for (int x = 149; x <= 151; ++x)
        for (int y = 149; y <= 151; ++y)
            t.at(x, y) = 0;
    t.at(150, 150) = 10;
    runBeside(state, t, 0, 0, 150, 150, 10000);
}
BENCHMARK(BM_FindPathUnreachable)->Unit(benchmark::kMicrosecond);

// --- the asynchronous search ---

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_FindPathAsyncLatency(benchmark::State& state)
{
    const Terrain t(100, 100);
    t.record();
    g_asyncDispatcher.init();
    const Position start = t.pos(0, 0), goal = t.pos(99, 99);
    double subject = 0, yardstick = 0;
    uint32 complexity = 0;
    for (auto _ : state) {
        PathFindResultPtr result;
        double begin = wallSeconds();
        g_map.findPathAsync(start, goal, [&](const PathFindResultPtr& r) { result = r; });
        while (!result) {
            g_dispatcher.poll();
            if (!result) std::this_thread::yield();
        }
        subject += wallSeconds() - begin;
        complexity = result->complexity;
        begin = wallSeconds();
        benchmark::DoNotOptimize(textbookAStar(t, 0, 0, 99, 99, 100000));
        yardstick += wallSeconds() - begin;
    }
    g_asyncDispatcher.terminate();
    reportRatio(state, subject / yardstick, 0);
    state.counters["latency_ms"] = subject * 1000.0 / double(state.iterations());
    state.counters["complexity"] = complexity;
    g_minimap.clean();
}
BENCHMARK(BM_FindPathAsyncLatency)->Unit(benchmark::kMicrosecond)->UseRealTime();

bool loadGround()
{
    benchdata::sandbox();
    using datfile::u16;
    using datfile::u8;
    static const bool written =
        (benchdata::put("path.dat", datfile::file(1, {.items = 100}, {datfile::plain(u8(0) + u16(100), 1)})), true);
    (void)written;
    g_game.setClientVersion(860);
    g_game.resetFeatures();
    g_things.init();
    return g_things.loadDat("/path");
}

void BM_FindPathAsyncSnapshot(benchmark::State& state)
{
    if (!loadGround()) {
        state.SkipWithError("the thing types did not load");
        return;
    }
    constexpr int kSide = 256;
    g_map.clean();
    const ItemPtr ground = Item::create(100, 1);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            g_map.createTile(Position(kOriginX + x, kOriginY + y, kFloor))->addThing(ground, -1);
    const Position start(kOriginX + 10, kOriginY + 10, kFloor), goal(kOriginX + 20, kOriginY + 20, kFloor);
    // No worker: the searches stay queued and are dropped unrun after each round.
    const auto subject = [&] {
        g_map.findPathAsync(start, goal, [](const PathFindResultPtr&) {});
        g_asyncDispatcher.terminate();
    };
    const auto yardstick = [&] { benchmark::DoNotOptimize(g_map.getTiles(kFloor)); };
    const double seconds = compare(state, subject, yardstick, 0, 3);
    state.counters["snapshot_ms"] = seconds * 1000.0;
    state.counters["tiles"] = kSide * kSide;
    g_map.clean();
    g_things.terminate();
    g_dispatcher.poll();
}
BENCHMARK(BM_FindPathAsyncSnapshot)->Unit(benchmark::kMillisecond);

} // namespace
