// The map's path searches: findPath over tiles in the aware range and minimap records beyond it, with
// its flags, costs and result codes; findPathAsync on the asynchronous dispatcher's worker, its result
// back on the logic thread.
#include <chrono>
#include <client/world/Tile.h>
#include <climits>
#include <framework/core/AsyncDispatcher.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/MapWorld.h>
#include <thread>

using namespace worldtiles;
using namespace mapworld;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const Position kCentre(100, 100, 7);
constexpr int16 z = 7;
constexpr MinimapTile kSeen{Kav::MinimapTileWasSeen, 255, 10};
constexpr MinimapTile kWall{Kav::MinimapTileWasSeen | Kav::MinimapTileNotWalkable, 255, 10};

using Path = std::vector<Kav::Direction>;

class MapPathTest : public MapTest
{
protected:
    // Walkable ground of speed 100 on every square of the rectangle.
    static void ground(int x1, int y1, int x2, int y2)
    {
        for (int x = x1; x <= x2; ++x)
            for (int y = y1; y <= y2; ++y)
                g_map.addThing(item(SeeThrough), Position(x, y, z));
    }
    static void records(int x1, int y1, int x2, int y2, const MinimapTile& record)
    {
        for (int x = x1; x <= x2; ++x)
            for (int y = y1; y <= y2; ++y)
                g_minimap.updateRecord(Position(x, y, z), record);
    }
    // The square a path leads to, or the invalid position when it steps on a square in `avoid`.
    static Position walk(Position pos, const Path& path, const Position& avoid = Position())
    {
        for (const Kav::Direction d : path) {
            pos = pos.translatedToDirection(d);
            if (pos == avoid) return Position();
        }
        return pos;
    }
};

TEST_F(MapPathTest, FindPathAnswersByTheResultTable)
{
    g_map.setCentralPosition(kCentre);
    ground(90, 90, 109, 109);
    g_minimap.updateRecord(Position(130, 100, z), kWall);
    const struct
    {
        Position goal;
        int maxComplexity;
        Path path;
        Kav::PathFindResult result;
    } cases[] = {
        {kCentre, 1000, {}, Kav::PathFindResultSamePosition},
        {{100, 100, 6}, 1000, {}, Kav::PathFindResultImpossible},
        {{103, 104, 6}, 1000, {}, Kav::PathFindResultImpossible},
        {{101, 100, z}, 1000, {Kav::East}, Kav::PathFindResultOk},
        {{99, 99, z}, 1000, {Kav::West, Kav::North}, Kav::PathFindResultOk},
        // Two straight steps (cost 2) beat the diagonal (3); of the two, south comes first.
        {{101, 101, z}, 1000, {Kav::South, Kav::East}, Kav::PathFindResultOk},
        {{101, 101, z}, 0, {}, Kav::PathFindResultTooFar}, // the start node already counts
        {{101, 101, z}, -5, {}, Kav::PathFindResultTooFar},
        {{109, 100, z}, 3, {}, Kav::PathFindResultTooFar},
        {{111, 100, z}, 1000, {}, Kav::PathFindResultNoWay}, // in range, no tile
        {{130, 100, z}, 1000, {}, Kav::PathFindResultNoWay}, // beyond the range, minimap flag 4
    };
    for (const auto& c : cases) {
        const auto [path, result] = g_map.findPath(kCentre, c.goal, c.maxComplexity, 0);
        EXPECT_EQ(result, c.result) << c.goal << " limit " << c.maxComplexity;
        EXPECT_EQ(path, c.path) << c.goal << " limit " << c.maxComplexity;
    }
}

TEST_F(MapPathTest, StepsCostTheSquaresSpeedOverAHundredThreeTimesOnADiagonal)
{
    g_map.setCentralPosition(kCentre);
    ground(90, 90, 109, 109);
    // To (101, 101): the diagonal costs 3; through (101, 100) or (100, 101) at speed s, s/100 + 1.
    const struct
    {
        uint16 speed;
        Path path;
    } cases[] = {
        {150, {Kav::South, Kav::East}}, // 2.5 < 3
        {250, {Kav::SouthEast}},        // 3.5 > 3
    };
    for (const auto& c : cases) {
        g_map.setTileSpeed(Position(101, 100, z), c.speed, 0);
        g_map.setTileSpeed(Position(100, 101, z), c.speed, 0);
        const auto [path, result] = g_map.findPath(kCentre, Position(101, 101, z), 1000, 0);
        EXPECT_EQ(result, Kav::PathFindResultOk) << c.speed;
        EXPECT_EQ(path, c.path) << c.speed;
    }
}

TEST_F(MapPathTest, CreaturesBlockByTheFlags)
{
    g_map.setCentralPosition(kCentre);
    ground(100, 100, 102, 100); // a corridor of three squares
    const CreaturePtr passable = creature();
    passable->setPassable(true);
    const struct
    {
        bool blocking;
        int flags;
        Kav::PathFindResult result;
    } cases[] = {
        {false, 0, Kav::PathFindResultNoWay},
        {false, Kav::PathFindAllowCreatures, Kav::PathFindResultOk},
        {false, Kav::PathFindIgnoreCreatures, Kav::PathFindResultOk},
        // A blocking creature also makes the square not walkable.
        {true, Kav::PathFindAllowCreatures, Kav::PathFindResultNoWay},
        {true, Kav::PathFindAllowCreatures | Kav::PathFindAllowNonWalkable, Kav::PathFindResultOk},
        {true, Kav::PathFindIgnoreCreatures, Kav::PathFindResultOk},
    };
    for (const auto& c : cases) {
        const CreaturePtr standing = c.blocking ? creature() : passable;
        g_map.addThing(standing, Position(101, 100, z));
        const auto [path, result] = g_map.findPath(kCentre, Position(102, 100, z), 1000, c.flags);
        EXPECT_EQ(result, c.result) << c.blocking << " flags " << c.flags;
        EXPECT_EQ(path, result == Kav::PathFindResultOk ? Path({Kav::East, Kav::East}) : Path());
        g_map.removeThing(standing);
    }
    // A creature on the goal itself: only walkability counts there.
    g_map.addThing(passable, Position(102, 100, z));
    EXPECT_EQ(std::get<1>(g_map.findPath(kCentre, Position(102, 100, z), 1000, 0)), Kav::PathFindResultOk);
}

TEST_F(MapPathTest, BeyondTheAwareRangeTheMinimapDecides)
{
    // No centre: every square is outside the aware range.
    records(200, 200, 202, 200, kSeen);
    records(204, 200, 206, 200, kSeen);
    const Position start(200, 200, z), goal(206, 200, z);
    const Path straight(6, Kav::East);
    // (203, 200) was never seen.
    EXPECT_EQ(g_map.findPath(start, goal, 1000, 0), std::make_tuple(Path{}, Kav::PathFindResultNoWay));
    EXPECT_EQ(g_map.findPath(start, goal, 1000, Kav::PathFindAllowNotSeenTiles),
              std::make_tuple(straight, Kav::PathFindResultOk));
    g_minimap.updateRecord(Position(203, 200, z), {Kav::MinimapTileWasSeen | Kav::MinimapTileNotPathable, 255, 10});
    EXPECT_EQ(std::get<1>(g_map.findPath(start, goal, 1000, 0)), Kav::PathFindResultNoWay);
    EXPECT_EQ(g_map.findPath(start, goal, 1000, Kav::PathFindAllowNonPathable),
              std::make_tuple(straight, Kav::PathFindResultOk));
    // A goal beyond the range that the minimap never saw passes the goal check, but not the search.
    EXPECT_EQ(std::get<1>(g_map.findPath(start, Position(210, 200, z), 1000, 0)), Kav::PathFindResultNoWay);
}

TEST_F(MapPathTest, AHugeComplexityOverAnOpenPlaneStopsAtTheBound)
{
    // Unseen squares allowed and a goal walled in: the plane would be searched for ever.
    records(499, 499, 501, 501, kWall);
    g_minimap.updateRecord(Position(500, 500, z), kSeen);
    const auto [path, result] =
        g_map.findPath(Position(450, 500, z), Position(500, 500, z), INT_MAX, Kav::PathFindAllowNotSeenTiles);
    EXPECT_EQ(result, Kav::PathFindResultTooFar);
    EXPECT_THAT(path, IsEmpty());
}

// --- the asynchronous search ---

class MapPathAsyncTest : public MapPathTest
{
protected:
    void SetUp() override
    {
        MapPathTest::SetUp();
        g_asyncDispatcher.init();
    }
    void TearDown() override
    {
        g_asyncDispatcher.terminate();
        MapPathTest::TearDown();
    }

    // Runs the dispatcher until the callback was called; the result and the thread it ran on.
    PathFindResultPtr search(const Position& start, const Position& goal, std::thread::id* thread = nullptr)
    {
        PathFindResultPtr result;
        g_map.findPathAsync(start, goal, [&](const PathFindResultPtr& r) {
            result = r;
            if (thread) *thread = std::this_thread::get_id();
        });
        return await(result);
    }
    static PathFindResultPtr& await(PathFindResultPtr& result)
    {
        for (int i = 0; i < 20000 && !result; ++i) {
            g_dispatcher.poll();
            if (!result) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(result) << "no result";
        return result;
    }
};

TEST_F(MapPathAsyncTest, TheResultComesBackOnTheLogicThread)
{
    records(200, 200, 210, 200, kSeen);
    std::thread::id thread;
    const PathFindResultPtr r = search(Position(200, 200, z), Position(210, 200, z), &thread);
    ASSERT_TRUE(r);
    EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_EQ(r->status, Kav::PathFindResultOk);
    EXPECT_EQ(r->path, Path(10, Kav::East));
    EXPECT_GT(r->complexity, 0u);
    EXPECT_EQ(r->start, Position(200, 200, z));
    EXPECT_EQ(r->destination, Position(210, 200, z));

    const struct
    {
        Position goal;
        Kav::PathFindResult status;
    } noSearch[] = {{{200, 200, z}, Kav::PathFindResultSamePosition},
                    {{200, 200, 6}, Kav::PathFindResultNoWay},
                    {{205, 203, 6}, Kav::PathFindResultNoWay}};
    for (const auto& c : noSearch) {
        const PathFindResultPtr other = search(Position(200, 200, z), c.goal);
        ASSERT_TRUE(other);
        EXPECT_EQ(other->status, c.status) << c.goal;
        EXPECT_EQ(other->complexity, 0u) << c.goal;
        EXPECT_THAT(other->path, IsEmpty());
    }
}

TEST_F(MapPathAsyncTest, ThePathEndsBeforeTheFirstUnseenSquare)
{
    records(200, 200, 202, 200, kSeen);
    records(204, 200, 206, 200, kSeen);
    const PathFindResultPtr r = search(Position(200, 200, z), Position(206, 200, z));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, Kav::PathFindResultOk);
    EXPECT_THAT(r->path, ElementsAre(Kav::East, Kav::East));
}

TEST_F(MapPathAsyncTest, ASearchThatExhaustsItsLimitReportsComplexity50000)
{
    records(200, 200, 460, 460, kSeen);
    records(299, 299, 301, 301, kWall);
    g_minimap.updateRecord(Position(300, 300, z), kSeen);
    const PathFindResultPtr r = search(Position(210, 210, z), Position(300, 300, z));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, Kav::PathFindResultNoWay);
    EXPECT_EQ(r->complexity, 50000u);
    EXPECT_THAT(r->path, IsEmpty());
}

TEST_F(MapPathAsyncTest, TheSearchUsesTheSnapshotNotTheMapAsItIsLater)
{
    g_map.setCentralPosition(kCentre);
    ground(90, 90, 109, 109);
    // A wall at x 102 with one gap at y 105.
    for (int y = 90; y <= 109; ++y)
        if (y != 105) g_map.addThing(item(Pillar), Position(102, y, z));
    PathFindResultPtr result;
    g_map.findPathAsync(kCentre, Position(104, 100, z), [&](const PathFindResultPtr& r) { result = r; });
    // Whenever the worker runs, it never sees this.
    g_map.clean();
    await(result);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, Kav::PathFindResultOk);
    EXPECT_EQ(walk(kCentre, result->path, Position(102, 100, z)), Position(104, 100, z));
    EXPECT_EQ(walk(kCentre, result->path, Position(102, 105, z)), Position()) << "through the gap";
}

} // namespace
