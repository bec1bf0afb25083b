// The map's look-around queries over the small world of thing types: spectators by rectangle and by
// pattern (order, floors, the pattern's errors), cover from the floors above, the sight line's walk,
// and walkability and colour with the minimap standing in for squares without a tile.
#include <client/session/Game.h>
#include <climits>
#include <client/world/LocalPlayer.h>
#include <client/world/Tile.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/GameTestState.h>
#include <support/LogLines.h>
#include <support/MapWorld.h>

using namespace worldtiles;
using namespace mapworld;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const Position kHere(100, 100, 7);

class MapSpectatorsTest : public MapTest
{
protected:
    // A creature of that id on the square (made when missing), on top of what stands there.
    CreaturePtr place(uint32 id, const Position& pos)
    {
        const CreaturePtr c = creature();
        c->setId(id);
        g_map.addThing(c, pos, -1);
        return c;
    }
    void put(uint16 itemId, const Position& pos) { g_map.addThing(item(itemId), pos, -1); }
    static std::vector<uint32> ids(const std::vector<CreaturePtr>& creatures)
    {
        std::vector<uint32> out;
        for (const CreaturePtr& c : creatures)
            out.push_back(c->getId());
        return out;
    }
};

TEST_F(MapSpectatorsTest, RectanglesListRowByRowEachTileInReverse)
{
    g_map.setCentralPosition(kHere);
    place(1, kHere);
    place(2, kHere); // above 1 on the stack
    place(3, kHere.translated(-1, 1));
    place(4, kHere.translated(1, -1));
    place(5, kHere.translated(-10, -8)); // the aware range's north-west corner
    place(6, kHere.translated(11, 9));   // its south-east corner
    place(7, kHere.translated(12, 0));   // just outside

    EXPECT_THAT(ids(g_map.getSpectators(kHere, false)), ElementsAre(5, 4, 2, 1, 3, 6));
    EXPECT_THAT(ids(g_map.getSpectatorsInRange(kHere, false, 1, 1)), ElementsAre(4, 2, 1, 3));
    // Asymmetric: only the row above the centre, from the centre eastward.
    EXPECT_THAT(ids(g_map.getSpectatorsInRangeEx(kHere, false, 0, 1, 1, -1)), ElementsAre(4));
    EXPECT_THAT(ids(g_map.getSpectatorsInRange(kHere, false, 0, 0)), ElementsAre(2, 1));
    // One square less north and west, two less south and east.
    EXPECT_THAT(ids(g_map.getSightSpectators(kHere, false)), ElementsAre(4, 2, 1, 3));
    // A script's huge range stays cheap and misses nothing.
    EXPECT_THAT(ids(g_map.getSpectatorsInRange(kHere, false, 2000000000, 2000000000)),
                ElementsAre(5, 4, 2, 1, 7, 3, 6));
    EXPECT_THAT(ids(g_map.getSpectators(Position(), false)), IsEmpty());
}

TEST_F(MapSpectatorsTest, MultiFloorFollowsTheCentralPositionNotTheGivenCentre)
{
    g_map.setCentralPosition(kHere);
    place(10, Position(100, 100, 0));
    place(15, Position(100, 100, 5));
    place(17, Position(100, 100, 7));
    place(18, Position(100, 100, 8));
    const Position onFloor5(100, 100, 5);
    EXPECT_THAT(ids(g_map.getSpectators(onFloor5, true)), ElementsAre(10, 15, 17));
    EXPECT_THAT(ids(g_map.getSpectators(onFloor5, false)), ElementsAre(15));

    // Underground the aware floors are the centre's and two either side.
    g_map.setCentralPosition(Position(100, 100, 9));
    place(19, Position(100, 100, 9));
    EXPECT_THAT(ids(g_map.getSpectators(onFloor5, true)), ElementsAre(17, 18, 19));
}

TEST_F(MapSpectatorsTest, PatternsSelectTheirCellsOrLogTheirErrors)
{
    const std::string uneven = "ERROR: Invalid pattern for getSpectatorsByPattern: ";
    const std::string even = "ERROR: Invalid pattern for getSpectatorsByPattern, width and height should be odd ";
    place(1, kHere);
    place(2, kHere.translated(0, -1));
    place(3, kHere.translated(1, 0));
    place(4, kHere.translated(-2, -1));
    struct Case
    {
        std::string pattern;
        Kav::Direction direction;
        std::vector<uint32> ids;
        std::string error;
    } cases[] = {
        {"000 010 000", Kav::North, {1}, ""},
        {"0N0 010 000", Kav::North, {2, 1}, ""},
        {"0N0 010 000", Kav::East, {1}, ""},
        {"0n0\n0+e\n---", Kav::East, {1, 3}, ""},
        {"1", Kav::South, {1}, ""},
        {"10000,11111,00000", Kav::North, {4, 1, 3}, ""},
        {"1 1 1", Kav::North, {}, uneven + "1 1 1"},
        {"111 11", Kav::North, {}, uneven + "111 11"},
        {"11 11", Kav::North, {}, even + "(height: 2 width: 2)"},
        {"", Kav::North, {}, even + "(height: 0 width: 0)"},
    };
    for (const Case& c : cases) {
        LogLines log;
        EXPECT_EQ(ids(g_map.getSpectatorsByPattern(kHere, c.pattern, c.direction)), c.ids) << c.pattern;
        if (c.error.empty())
            EXPECT_THAT(log.lines(), IsEmpty()) << c.pattern;
        else
            EXPECT_THAT(log.lines(), ElementsAre(c.error)) << c.pattern;
    }

    // Cells are 16-bit squares: past column 65535 they wrap round to column 0.
    place(9, Position(0, 5, 7));
    EXPECT_THAT(ids(g_map.getSpectatorsByPattern(Position(65536, 5, 7), "111", Kav::North)), ElementsAre(9));

    // Cells left of column 0 or above row 0 are no squares of the map, not those of the far edge.
    place(10, Position(65534, 5, 7));
    place(11, Position(5, 65534, 7));
    EXPECT_THAT(ids(g_map.getSpectatorsByPattern(Position(0, 5, 7), "11111", Kav::North)), ElementsAre(9));
    EXPECT_THAT(ids(g_map.getSpectatorsByPattern(Position(5, 0, 7), "010 000 000 000 000", Kav::North)), IsEmpty());
}

TEST_F(MapSpectatorsTest, CoverFromTheFloorsAbove)
{
    put(FullGround, Position(101, 101, 6));
    EXPECT_TRUE(g_map.isCovered(kHere, 0));
    EXPECT_TRUE(g_map.isCovered(kHere, 6));
    EXPECT_FALSE(g_map.isCovered(kHere, 7));
    // A plain ground does not cover; the next floor up is looked at.
    g_map.clean();
    put(Ground, Position(101, 101, 6));
    put(FullGround, Position(102, 102, 5));
    EXPECT_TRUE(g_map.isCovered(kHere, 5));
    EXPECT_FALSE(g_map.isCovered(kHere, 6));
    EXPECT_FALSE(g_map.isCovered(Position(5, 5, 0), 0)) << "nothing above floor 0";
}

TEST_F(MapSpectatorsTest, CompleteCoverNeedsTheSquaresAboveFullyOpaque)
{
    // The square above (101, 101, 6) and its west, north and north-west neighbours.
    const std::vector<Position> above = {{101, 101, 6}, {101, 100, 6}, {100, 101, 6}, {100, 100, 6}};
    const auto cover = [&](size_t count) {
        g_map.clean();
        for (size_t i = 0; i < count; ++i)
            put(FullGround, above[i]);
    };
    cover(1);
    EXPECT_TRUE(g_map.isCompletelyCovered(kHere, 0)) << "no tile below: the square above is enough";
    put(Plain, kHere);
    EXPECT_TRUE(g_map.isCompletelyCovered(kHere, 0)) << "a one-square tile below";
    put(Corpse, kHere); // 2 x 2 squares
    EXPECT_FALSE(g_map.isCompletelyCovered(kHere, 0));
    cover(3);
    put(Corpse, kHere);
    EXPECT_FALSE(g_map.isCompletelyCovered(kHere, 0));
    cover(4);
    put(Corpse, kHere);
    EXPECT_TRUE(g_map.isCompletelyCovered(kHere, 0));
    EXPECT_FALSE(g_map.isCompletelyCovered(kHere, 7));
    // A ground that is not full ground is not opaque.
    g_map.clean();
    put(Ground, above[0]);
    EXPECT_FALSE(g_map.isCompletelyCovered(kHere, 0));
}

TEST_F(MapSpectatorsTest, SightWalksTheLineAndNeedsTheFloorsBetweenEmpty)
{
    const Position from = kHere, to(103, 101, 7);
    // The walk from (100, 100) to (103, 101): (101, 100), (102, 101), (103, 101); back the other way:
    // (102, 101), (101, 100), (100, 100).
    struct Case
    {
        Position blocked;
        bool forth, back;
    } cases[] = {
        {{101, 100, 7}, false, false},
        {{102, 101, 7}, false, false},
        {{101, 101, 7}, true, true},
        {{102, 100, 7}, true, true},
        {{100, 100, 7}, true, false}, // the start is never tested, the target always
        {{103, 101, 7}, false, true},
        {{101, 100, 6}, true, true},
    };
    for (const Case& c : cases) {
        g_map.clean();
        put(Window, c.blocked);
        put(Plain, Position(102, 101, 7)); // lets a projectile by
        EXPECT_EQ(g_map.isSightClear(from, to), c.forth) << text(c.blocked);
        EXPECT_EQ(g_map.isSightClear(to, from), c.back) << text(c.blocked);
        EXPECT_EQ(g_map.checkSightLine(from, to), c.forth || c.back) << text(c.blocked);
    }
    g_map.clean();
    put(Window, from);
    EXPECT_TRUE(g_map.isSightClear(from, from));

    // Between floors the walk runs on the higher one, whichever argument it is; the target's squares
    // on the floors from there down must be empty.
    const Position below(103, 101, 8);
    EXPECT_TRUE(g_map.isSightClear(below, from));
    EXPECT_FALSE(g_map.checkSightLine(from, below));
    put(Window, Position(101, 100, 7));
    EXPECT_FALSE(g_map.isSightClear(below, from));
    g_map.clean();
    put(Plain, Position(103, 101, 7));
    EXPECT_FALSE(g_map.isSightClear(from, below));
    EXPECT_TRUE(g_map.isSightClear(from, Position(103, 101, 7)));
    // Far apart (products beyond 32 bits) the walk still meets a wall standing on the line.
    const Position origin(0, 0, 7), far(100000, 50000, 7);
    EXPECT_TRUE(g_map.isSightClear(origin, far));
    put(Window, Position(40000, 20000, 7));
    EXPECT_FALSE(g_map.isSightClear(origin, far));
}

TEST_F(MapSpectatorsTest, SightAcrossTheWholeCoordinateRangeMeetsTheWallOnTheMap)
{
    // A script's line from one end of the coordinate range to the other: the squares outside the map
    // hold nothing, and the wall on the map decides, both ways.
    const Position wall(100, 100, 7);
    constexpr int32 kMin = INT32_MIN, kMax = INT32_MAX, k = INT32_MAX - 100, m = 1000000000;
    struct Case
    {
        const char* name;
        Position from, to;
        bool clear;
    } cases[] = {
        {"row through the wall", {kMin, 100, 7}, {kMax, 100, 7}, false},
        {"next row", {kMin, 101, 7}, {kMax, 101, 7}, true},
        {"column through the wall", {100, kMin, 7}, {100, kMax, 7}, false},
        {"diagonal through the wall", {100 - k, 100 - k, 7}, {100 + k, 100 + k, 7}, false},
        {"other diagonal", {100 - k, 100 + k, 7}, {100 + k, 100 - k, 7}, false},
        {"slope one half through the wall", {100 - 2 * m, 100 - m, 7}, {100 + 2 * m, 100 + m, 7}, false},
        {"slope one half a row lower", {100 - 2 * m, 101 - m, 7}, {100 + 2 * m, 101 + m, 7}, true},
        {"steep through the wall", {100 - m, 100 - 2 * m, 7}, {100 + m, 100 + 2 * m, 7}, false},
        {"from the map away from the wall", {100, 101, 7}, {100, kMax, 7}, true},
        {"from the map past the wall", {100, 99, 7}, {kMax, 99 + (kMax - 100), 7}, true},
        {"from the map through the wall", {100, 99, 7}, {100, kMax, 7}, false},
    };
    put(Window, wall);
    for (const Case& c : cases) {
        EXPECT_EQ(g_map.isSightClear(c.from, c.to), c.clear) << c.name;
        EXPECT_EQ(g_map.isSightClear(c.to, c.from), c.clear) << c.name;
    }
}

TEST_F(MapSpectatorsTest, WalkabilityAndColourFallBackOnTheMinimap)
{
    const Position bare(200, 200, 7);
    const auto record = [&](uint8 flags, uint8 color) { g_minimap.updateRecord(bare, MinimapTile{flags, color, 10}); };
    EXPECT_TRUE(g_map.isWalkable(bare, false));
    EXPECT_TRUE(g_map.isPatchable(bare));
    EXPECT_EQ(g_map.getMinimapColor(bare), 255);
    record(Kav::MinimapTileWasSeen | Kav::MinimapTileNotWalkable, 40);
    EXPECT_TRUE(g_map.isWalkable(bare, false)) << "the not-walkable flag alone does not count";
    EXPECT_TRUE(g_map.isPatchable(bare));
    EXPECT_EQ(g_map.getMinimapColor(bare), 40);
    record(Kav::MinimapTileNotPathable, 41);
    EXPECT_FALSE(g_map.isWalkable(bare, false));
    EXPECT_FALSE(g_map.isPatchable(bare));

    // With a tile, the tile decides.
    put(Ground, bare);
    EXPECT_TRUE(g_map.isWalkable(bare, false));
    EXPECT_TRUE(g_map.isPatchable(bare));
    EXPECT_EQ(g_map.getMinimapColor(bare), 0x08);
    place(5, bare);
    EXPECT_FALSE(g_map.isWalkable(bare, false));
    EXPECT_TRUE(g_map.isWalkable(bare, true));
    put(Pillar, bare);
    EXPECT_FALSE(g_map.isPatchable(bare));
}

TEST_F(MapSpectatorsTest, ScriptsGetCreatureListsAndThePatternError)
{
    place(1, kHere);
    place(2, kHere);
    LogLines log;
    EXPECT_EQ(eval(R"lua(
        local pos = {x = 100, y = 100, z = 7}
        local out = {}
        for _, c in ipairs(g_map.getSpectators(pos, false)) do out[#out + 1] = c:getId() end
        local bad = g_map.getSpectatorsByPattern(pos, "1 1 1", 0)
        return table.concat(out, ',') .. ' ' .. type(bad) .. #bad .. ' ' ..
            #g_map.getSpectatorsByPattern(pos, "111 111 111", 0) .. ' ' .. g_map.getMinimapColor(pos) .. ' ' ..
            tostring(g_map.isSightClear(pos, {x = 105, y = 100, z = 7})) .. ' ' .. tostring(g_map.isPatchable(pos))
    )lua"),
              "2,1 table0 2 255 true true");
    EXPECT_TRUE(log.contains("ERROR: Invalid pattern for getSpectatorsByPattern: 1 1 1"));
}

TEST_F(MapSpectatorsTest, ATileCanBeShotFromWhereTheLocalPlayerWillStand)
{
    const Position target(103, 101, 7);
    const TilePtr tile = g_map.getOrCreateTile(target);
    EXPECT_FALSE(tile->canShoot(0)) << "no local player";

    const LocalPlayerPtr player(new LocalPlayer);
    g_map.addThing(player, kHere);
    GameTestState::setLocalPlayer(g_game, player);
    EXPECT_TRUE(tile->canShoot(0)) << "below 1: any distance";
    EXPECT_TRUE(tile->canShoot(3));
    EXPECT_FALSE(tile->canShoot(2)) << "three squares away";
    put(Window, Position(101, 100, 7));
    EXPECT_FALSE(tile->canShoot(3)) << "a wall on the line";
    GameTestState::setLocalPlayer(g_game, LocalPlayerPtr());
}

} // namespace
