// findEveryPath: the squares reachable within a number of steps, by its option table: bool options,
// the destination with its margins, creatures, stairs, the distance bound and the minimap beyond the
// aware range.
#include <client/world/Tile.h>
#include <framework/core/Extras.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/LogLines.h>
#include <support/MapWorld.h>

using namespace worldtiles;
using namespace mapworld;
using ::testing::ElementsAre;
using ::testing::Pair;

namespace {

const Position kCentre(100, 100, 7);
constexpr int16 z = 7;
using Options = std::map<std::string, std::string>;
using Record = std::tuple<int, int, int, std::string>;

class MapEveryPathTest : public MapTest
{
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        g_map.setCentralPosition(kCentre);
        for (int x = 90; x <= 109; ++x)
            for (int y = 92; y <= 109; ++y)
                g_map.addThing(item(SeeThrough), Position(x, y, z));
    }
    static std::map<std::string, Record> every(int maxDistance, const Options& options = {})
    {
        return g_map.findEveryPath(kCentre, maxDistance, options);
    }
    // The largest number of steps among the recorded squares.
    static int farthest(const std::map<std::string, Record>& result)
    {
        int steps = 0;
        for (const auto& [key, record] : result)
            steps = std::max(steps, std::get<1>(record));
        return steps;
    }
};

TEST_F(MapEveryPathTest, TheNeighboursCostTheirSpeedOrOneWithIgnoreCost)
{
    EXPECT_THAT(every(0), ElementsAre(Pair("100,100,7", Record(0, 0, -1, ""))));

    const struct
    {
        Options options;
        int straight, diagonal;
    } cases[] = {
        {{}, 100, 300},
        {{{"ignoreCost", "1"}}, 1, 1},
        {{{"ignoreCost", "0"}}, 100, 300},
        {{{"ignoreCost", ""}}, 100, 300},
    };
    for (const auto& c : cases) {
        const auto result = every(1, c.options);
        EXPECT_EQ(result.size(), 9u);
        EXPECT_EQ(result.at("101,100,7"), Record(c.straight, 1, Kav::East, "100,100,7"));
        EXPECT_EQ(result.at("100,99,7"), Record(c.straight, 1, Kav::North, "100,100,7"));
        EXPECT_EQ(result.at("99,101,7"), Record(c.diagonal, 1, Kav::SouthWest, "100,100,7"));
        EXPECT_EQ(result.at("101,99,7"), Record(c.diagonal, 1, Kav::NorthEast, "100,100,7"));
    }
    // Two steps: the cheapest way, and where it came from. Two straight steps beat a diagonal one, and
    // the square then counts two steps away.
    const auto two = every(2);
    EXPECT_EQ(two.at("102,100,7"), Record(200, 2, Kav::East, "101,100,7"));
    EXPECT_EQ(std::get<1>(two.at("101,101,7")), 2);
    EXPECT_FALSE(two.contains("102,102,7"));
}

TEST_F(MapEveryPathTest, TheDestinationEndsTheSearchUnlessAMarginKeyIsPresent)
{
    const struct
    {
        Options options;
        int farthest;
    } cases[] = {
        {{{"destination", "102,100,7"}}, 2},
        {{{"destination", "102,100,7"}, {"marginMin", "anything"}}, 6},
        {{{"destination", "102,100,7"}, {"marginMax", ""}}, 6},
        {{{"destination", "102,100"}}, 8},     // two numbers: no destination
        {{{"destination", "102,100,7,1"}}, 8}, // four numbers
        {{{"destination", "102,x,7"}}, 8},
    };
    for (const auto& c : cases) {
        const auto result = every(8, c.options);
        EXPECT_EQ(farthest(result), c.farthest) << c.options.begin()->second << " " << c.options.size();
    }
    const auto stopped = every(8, {{"destination", "102,100,7"}});
    EXPECT_EQ(stopped.at("102,100,7"), Record(200, 2, Kav::East, "101,100,7"));
}

TEST_F(MapEveryPathTest, CreaturesAreLeftOutRecordedOrWalkedThrough)
{
    const CreaturePtr standing = creature();
    g_map.addThing(standing, Position(101, 100, z));
    const struct
    {
        Options options;
        bool recorded;
        Record record;
        bool beyond; // (102, 100) reached through the creature's square
    } cases[] = {
        {{}, false, {}, false},
        {{{"ignoreCreatures", "1"}}, true, {100, 1, Kav::East, "100,100,7"}, true},
        {{{"ignoreLastCreature", "yes"}}, true, {100, 1, Kav::East, "100,100,7"}, false},
    };
    for (const auto& c : cases) {
        const auto result = every(3, c.options);
        EXPECT_EQ(result.contains("101,100,7"), c.recorded) << c.options.size();
        if (c.recorded) {
            EXPECT_EQ(result.at("101,100,7"), c.record);
        }
        EXPECT_EQ(std::get<3>(result.at("102,100,7")) == "101,100,7", c.beyond);
    }
    // The cost is 100 on top of the square it was reached from.
    g_map.removeThing(standing);
    g_map.addThing(standing, Position(102, 100, z));
    EXPECT_EQ(every(2, {{"ignoreLastCreature", "1"}}).at("102,100,7"), Record(200, 2, Kav::East, "101,100,7"));
}

TEST_F(MapEveryPathTest, StairsAndWallsBlockUnlessAllowedOrTheDestination)
{
    // A not-pathable square with minimap colour 211 is a stair.
    const Position stair(101, 100, z);
    g_map.addThing(item(Pillar), stair);
    g_map.getTile(stair)->overwriteMinimapColor(211);
    const struct
    {
        Options options;
        bool reached;
    } cases[] = {
        {{}, false},
        {{{"ignoreNonPathable", "1"}}, false}, // still a stair, and still not walkable
        {{{"ignoreNonPathable", "1"}, {"ignoreNonWalkable", "1"}}, false},
        {{{"ignoreStairs", "1"}, {"ignoreNonPathable", "1"}, {"ignoreNonWalkable", "1"}}, true},
        {{{"destination", "101,100,7"}, {"ignoreNonWalkable", "1"}}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(every(1, c.options).contains("101,100,7"), c.reached) << c.options.size();
}

TEST_F(MapEveryPathTest, MaxDistanceFromBoundsTheSearchAndUnseenSquaresNeedAllowUnseen)
{
    const struct
    {
        Options options;
        size_t squares;
    } cases[] = {
        {{{"maxDistanceFrom", "100,100,7,1"}}, 5},  // within 1.0: the start and its four straight neighbours
        {{{"maxDistanceFrom", "100,100,7,0"}}, 21}, // distance 0: no bound (the corners are 3 steps away)
        {{{"maxDistanceFrom", "100,100,7"}}, 21},   // three numbers: absent
        {{{"maxDistanceFrom", "99,100,9,2"}}, 12},  // floors are ignored
    };
    for (const auto& c : cases)
        EXPECT_EQ(every(2, c.options).size(), c.squares) << c.options.begin()->second;

    // At x 111, the edge of the aware range: squares without a tile on the left (unseen, cost 1000),
    // minimap records on the right.
    const Position start(111, 100, z);
    EXPECT_EQ(g_map.findEveryPath(start, 1, {}).size(), 1u);
    const auto unseen = g_map.findEveryPath(start, 1, {{"allowUnseen", "1"}});
    EXPECT_EQ(unseen.at("112,100,7"), Record(100, 1, Kav::East, "111,100,7"));
    EXPECT_FALSE(unseen.contains("110,100,7")) << "not walkable";
    EXPECT_EQ(
        g_map.findEveryPath(start, 1, {{"allowUnseen", "1"}, {"ignoreNonWalkable", "1"}, {"ignoreNonPathable", "1"}})
            .at("110,100,7"),
        Record(1000, 1, Kav::West, "111,100,7"));
    g_minimap.updateRecord(Position(112, 100, z), {Kav::MinimapTileWasSeen, 255, 20});
    EXPECT_EQ(g_map.findEveryPath(start, 1, {}).at("112,100,7"), Record(200, 1, Kav::East, "111,100,7"));
    EXPECT_FALSE(g_map.findEveryPath(start, 1, {{"allowOnlyVisibleTiles", "1"}}).contains("112,100,7"));
}

// With unseen squares allowed the plane is open for ever: a script's huge limit stops at the node cap
// findPath keeps, the nearest squares found, instead of taking every byte of memory.
TEST_F(MapEveryPathTest, AnOpenPlaneStopsAtTheNodeCap)
{
    LogLines log;
    // 1201 x 1201 squares within reach.
    const auto result = g_map.findEveryPath(Position(1000, 1000, z), 600, {{"allowUnseen", "1"}, {"ignoreCost", "1"}});
    EXPECT_LE(result.size(), 1000000u);
    EXPECT_EQ(result.at("1010,1010,7"), Record(10, 10, Kav::SouthEast, "1009,1009,7"));
    EXPECT_THAT(log.lines(), ElementsAre("WARNING: findEveryPath: search stopped after 1000000 squares"));
}

TEST_F(MapEveryPathTest, TheDebugOptionLogsTheCallAndItsOptions)
{
    LogLines log;
    g_extras.debugPathfinding = true;
    every(0, {{"b", "2"}, {"a", "1"}});
    g_extras.debugPathfinding = false;
    every(0, {{"c", "3"}});
    EXPECT_THAT(log.firstLines(), ElementsAre("findEveryPath: 100 100 7 - 0", "a - 1", "b - 2"));
}

} // namespace
