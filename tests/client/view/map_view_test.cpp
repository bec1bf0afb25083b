// The map view's state on a small world: its geometry and the refused dimensions, the camera and pixel
// panning, the visible floors (roofs, covers, underground, locks), the tile cache's diagonal order, the
// floors' fades on an injected clock, and the mapping of map points to positions.
#include <client/view/MapView.h>
#include <client/world/Tile.h>
#include <framework/graphics/Texture.h>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/PngFiles.h>
#include <support/WorldTiles.h>

using namespace worldtiles;
using ::testing::HasSubstr;

namespace {

// Drives a MapView through its public calls: a test puts items into the global map, sets the
// camera, calls updateVisibleTilesCache with a time of its own choosing, and reads back the
// floors, tile lists and fades. That order matters, because the cached floors and lists are worked
// out in the update call, while setters and map notices can only flag that one is due. Times are
// plain numbers passed in, so fades are checked at exact moments without waiting. The table-driven
// tests run their cases through one view, so its camera, lock and fade state carry over and each
// loop sets or resets what the next case depends on.
const Position kCamera(100, 100, 7);
constexpr ticks_t kT0 = 10'000'000; // microseconds
// The view's fade length is given in milliseconds but its clock runs in microseconds, so a fade of
// 500 lasts 500 * kMs = 500,000 ticks.
constexpr ticks_t kMs = 1000;

// GoogleTest builds a new fixture for each test, so each one starts with a new view. The map is
// global and is filled through the helpers below.
class MapViewTest : public WorldTest
{
protected:
    static void place(const Position& pos, uint16 id) { g_map.addThing(item(id), pos); }
    // Ground on every square of floor z from (x1, y1) to (x2, y2).
    static void groundFloor(int z, int x1, int y1, int x2, int y2)
    {
        for (int x = x1; x <= x2; ++x)
            for (int y = y1; y <= y2; ++y)
                place(Position(x, y, z), Ground);
    }
    // Keeps the order of the list, so comparing the result with a literal checks the drawing order
    // as well as the contents.
    static std::vector<Position> positions(const std::vector<TilePtr>& tiles)
    {
        std::vector<Position> out;
        for (const TilePtr& t : tiles)
            out.push_back(t->getPosition());
        return out;
    }

    MapViewPtr view{new MapView};
};

TEST_F(MapViewTest, NewViewHasTheStandardGeometryAndSwitches)
{
    EXPECT_EQ(view->getVisibleDimension(), Size(15, 11));
    // The draw area is three squares larger than the visible one on each axis: 15 + 3 = 18 and 11
    // + 3 = 14.
    EXPECT_EQ(view->getDrawDimension(), Size(18, 14));
    // The camera's cell in the draw area, counted from its top left: 18 / 2 - 1 = 8 and 14 / 2 - 1
    // = 6. Positions and cached cells are derived from this offset.
    EXPECT_EQ(view->getVirtualCenterOffset(), Point(8, 6));
    EXPECT_EQ(view->getVisibleCenterOffset(), Point(8, 6));
    // One square takes 32 pixels in the frame buffer, and the buffer holds the whole draw area,
    // not just the visible part.
    EXPECT_EQ(view->getFrameBufferSize(), Size(18 * 32, 14 * 32));
    EXPECT_EQ(view->getFloorFading(), 500);
    EXPECT_FALSE(view->isDrawingLights());
    EXPECT_EQ(view->getMinimumAmbientLight(), 0.0f);
    EXPECT_TRUE(view->isMultifloor());
    // A new view starts out flagged, so its first update is due without any setter being called.
    EXPECT_TRUE(view->mustUpdateVisibleTilesCache());
    EXPECT_FALSE(view->getCameraPosition().isValid());
    EXPECT_EQ(view->getLockedFirstVisibleFloor(), -1);
    EXPECT_EQ(view->getCachedFirstFadingFloor(), 7);
    EXPECT_TRUE(view->isAnimating() && view->isDrawingTexts() && view->isDrawingNames() &&
                view->isDrawingHealthBars() && view->isDrawingManaBar() && view->isDrawingPlayerBars());
    EXPECT_FALSE(view->isDrawingHealthBarsOnTop());
    EXPECT_EQ(view->getDrawFlags(), 0);
}

// Each case starts from 15 x 11 with multifloor off. That makes both outcomes visible: a refusal
// must leave both as they were, while an accepted size must change the dimension and switch
// multifloor back on.
TEST_F(MapViewTest, VisibleDimensionMustBeOddAndAboveTwo)
{
    struct Case
    {
        Size size;
        const char* refusal; // null: accepted
    };
    // Both sides are checked, so 3 x 1 is refused for its height alone. Negative odd sizes get the
    // oddness message, not the zoom one; in C++ -3 % 2 is -1, so a check for a remainder of 1
    // turns them down. 3 x 3 is the smallest size accepted here.
    const Case cases[] = {
        {{16, 11}, "visible dimension must be odd"}, {{15, 10}, "visible dimension must be odd"},
        {{-3, 11}, "visible dimension must be odd"}, {{1, 1}, "reach max zoom in"},
        {{15, -1}, "visible dimension must be odd"}, {{3, 1}, "reach max zoom in"},
        {{3, 3}, nullptr},
        {{513, 377}, nullptr},
    };
    for (const Case& c : cases) {
        view->setVisibleDimension(Size(15, 11));
        view->setMultifloor(false);
        // Created after the reset to 15 x 11, so the lines counted below belong to the call under
        // test.
        LogLines log;
        view->setVisibleDimension(c.size);
        if (c.refusal) {
            // An assertion that stops the test, since the next lines index the first message.
            ASSERT_EQ(log.messages().size(), 1u) << c.size;
            EXPECT_EQ(log.messages()[0].level, Fw::LogError);
            EXPECT_EQ(log.firstLines()[0], std::string("ERROR: ") + c.refusal);
            EXPECT_THAT(log.messages()[0].message, HasSubstr("MapView::setVisibleDimension"));
            EXPECT_EQ(view->getVisibleDimension(), Size(15, 11)) << "the geometry stays";
            EXPECT_FALSE(view->isMultifloor());
        } else {
            EXPECT_TRUE(log.messages().empty()) << c.size;
            EXPECT_EQ(view->getVisibleDimension(), c.size);
            EXPECT_EQ(view->getDrawDimension(), Size(c.size.width() + 3, c.size.height() + 3));
            EXPECT_TRUE(view->isMultifloor()) << "a new geometry turns multifloor back on";
        }
    }
    // The smallest geometry: a 6 x 6 draw area puts the camera at 6 / 2 - 1 = 2 on both axes.
    view->setVisibleDimension(Size(3, 3));
    EXPECT_EQ(view->getVirtualCenterOffset(), Point(2, 2));
    EXPECT_EQ(view->getFrameBufferSize(), Size(6 * 32, 6 * 32));
}

// Each case builds a tiny world and checks three results: the first floor shown, the first floor
// that may still be fading, and the last floor. A roof limits the first floor to the one just
// below it, so a roof on floor 4 gives 5. The first fading floor ignores roofs and stays at 0
// above ground, which is what lets hidden upper floors fade out.
TEST_F(MapViewTest, VisibleFloorsFollowRoofsCoversAndTheUnderground)
{
    struct Case
    {
        const char* name;
        Position camera;
        std::vector<std::pair<Position, uint16>> things;
        // Lower numbers are higher floors, so first <= last holds in each case. The fading value
        // is at most first, as it is the first floor with roofs left out of account.
        int first, fading, last;
        bool multifloor = true;
        // -1 means no lock, the same value a new view reports for its locked floor.
        int lock = -1;
    };
    const Position under(100, 100, 10);
    // A floor one level up is drawn one square to the north-west, so (101, 101, 6) and (102, 102,
    // 5) both cover the camera at (100, 100, 7). Straight neighbours count only if they have a
    // tile one can look through; diagonal ones do not. Underground the range is two floors each
    // way: 10 gives 8 to 12, and 14 gives 12 to 15, cut at the lowest floor. A lock overrides
    // roofs, and a lock below the camera also pulls the last floor down, as with 12.
    const Case cases[] = {
        {"open sky", kCamera, {{kCamera, Ground}}, 0, 0, 7},
        {"roof above", kCamera, {{kCamera, Ground}, {{100, 100, 6}, Ground}}, 7, 0, 7},
        {"roof three floors up", kCamera, {{kCamera, Ground}, {{100, 100, 4}, Ground}}, 5, 0, 7},
        {"cover diagonally above", kCamera, {{kCamera, Ground}, {{101, 101, 6}, Ground}}, 7, 0, 7},
        {"cover two floors up", kCamera, {{kCamera, Ground}, {{102, 102, 5}, Ground}}, 6, 0, 7},
        {"see-through roof", kCamera, {{kCamera, Ground}, {{100, 100, 6}, SeeThrough}}, 0, 0, 7},
        {"wall above", kCamera, {{kCamera, Ground}, {{100, 100, 6}, Wall}}, 0, 0, 7},
        {"window above", kCamera, {{kCamera, Ground}, {{100, 100, 6}, Window}}, 7, 0, 7},
        {"wall diagonally above", kCamera, {{kCamera, Ground}, {{101, 101, 6}, Wall}}, 7, 0, 7},
        {"wall above a square one cannot look through", kCamera, {{kCamera, Window}, {{100, 100, 6}, Wall}}, 7, 0, 7},
        {"roof over a neighbour", kCamera, {{kCamera, Ground}, {{99, 100, 7}, Ground}, {{99, 100, 6}, Ground}}, 7, 0, 7},
        {"roof over a blocked neighbour", kCamera, {{{99, 100, 7}, Window}, {{99, 100, 6}, Ground}}, 0, 0, 7},
        {"roof over a neighbour without a tile", kCamera, {{{100, 101, 6}, Ground}}, 0, 0, 7},
        {"roof over a diagonal neighbour", kCamera, {{{99, 99, 7}, Ground}, {{99, 99, 6}, Ground}}, 0, 0, 7},
        {"at the map's corner", Position(0, 0, 7), {{{0, 0, 6}, Ground}}, 7, 0, 7},
        {"at the far corner", Position(65535, 65535, 7), {}, 0, 0, 7},
        {"underground", under, {}, 8, 8, 12},
        {"underground under a roof", under, {{{100, 100, 9}, Ground}}, 10, 8, 12},
        {"deep underground", Position(100, 100, 14), {}, 12, 12, 15},
        {"underground, one floor", under, {{{100, 100, 9}, Ground}}, 10, 10, 10, false},
        {"one floor", kCamera, {}, 7, 7, 7, false},
        {"locked above", kCamera, {{{100, 100, 6}, Ground}}, 3, 3, 7, true, 3},
        {"locked below", kCamera, {}, 12, 12, 12, true, 12},
        {"no camera", Position(), {}, 7, 7, 7},
    };
    for (const Case& c : cases) {
        // Removes the previous case's items, or its roofs would still hide floors in this one.
        g_map.clean();
        for (const auto& [pos, id] : c.things)
            place(pos, id);
        view->setCameraPosition(c.camera);
        // Set in every case, as is the lock below, because the view keeps both settings from the
        // case before.
        view->setMultifloor(c.multifloor);
        if (c.lock >= 0)
            view->lockVisibleFloor(c.lock);
        else
            view->unlockVisibleFloor();
        view->updateVisibleTilesCache(kT0);
        EXPECT_EQ(view->getCachedFirstVisibleFloor(), c.first) << c.name;
        EXPECT_EQ(view->getCachedFirstFadingFloor(), c.fading) << c.name;
        EXPECT_EQ(view->getCachedLastVisibleFloor(), c.last) << c.name;
        EXPECT_FALSE(view->mustUpdateVisibleTilesCache()) << c.name;
    }
}

// A 6 x 6 area is small enough to check by hand. Cells run along diagonals of equal column plus
// row, each from bottom left to top right, and this order is fixed by the literals below.
TEST_F(MapViewTest, CacheHoldsEachFloorsTilesInAntiDiagonals)
{
    view->setVisibleDimension(Size(3, 3)); // draw 6 x 6, the camera at cell (2, 2)
    // Exactly the 36 squares of the draw area on the camera floor: 100 - 2 = 98 up to 98 + 5 = 103
    // on both axes. One floor up the same cells are 99 to 104.
    groundFloor(7, 98, 98, 103, 103);
    place(Position(99, 99, 6), Ground);   // cell (0, 0) one floor up, shifted south-east
    place(Position(104, 104, 6), Ground); // cell (5, 5) there
    place(Position(98, 98, 6), Ground);   // outside the cells
    g_map.createTile(Position(101, 99, 6)); // nothing to draw
    place(Position(100, 100, 7), Corpse);  // a 2 x 2 corpse lying over its north-west
    view->setCameraPosition(kCamera);
    view->updateVisibleTilesCache(kT0);

    const std::vector<Position> floor7 = positions(view->getCachedVisibleTiles(7));
    ASSERT_EQ(floor7.size(), 36u);
    const std::vector<Position> start = {{98, 98, 7}, {98, 99, 7}, {99, 98, 7}, {98, 100, 7}, {99, 99, 7},
                                         {100, 98, 7}, {98, 101, 7}};
    EXPECT_EQ(std::vector<Position>(floor7.begin(), floor7.begin() + 7), start);
    // Diagonals 0 to 5 hold 1 + 2 + 3 + 4 + 5 + 6 = 21 tiles, so index 20 is the last tile of
    // diagonal 5.
    EXPECT_EQ(floor7[20], Position(103, 98, 7)) << "the diagonal d = 5 ends at the top right";
    // Column 0 would need row 6, which lies outside the area, so diagonal 6 starts at column 1,
    // row 5: (99, 103).
    EXPECT_EQ(floor7[21], Position(99, 103, 7)) << "d = 6 starts at the bottom row";
    EXPECT_EQ(floor7.back(), Position(103, 103, 7));
    EXPECT_EQ(positions(view->getCachedVisibleTiles(6)),
              (std::vector<Position>{{99, 99, 6}, {104, 104, 6}}));
    // Includes floors outside the valid range: -1 and 16 must give an empty list, not an access
    // out of bounds.
    for (int z : {0, 5, 8, 15, -1, 16})
        EXPECT_TRUE(view->getCachedVisibleTiles(z).empty()) << z;

    // Every cached tile counted its corpse covers, north-west first so no later reset loses one.
    for (const Position& p : {Position(99, 99, 7), Position(99, 100, 7), Position(100, 99, 7)})
        EXPECT_EQ(g_map.getTile(p)->getCoverCount(), 1) << p;
    // East of the corpse, so it is not covered: the corpse reaches only north and west from its
    // own square.
    EXPECT_EQ(g_map.getTile(Position(101, 100, 7))->getCoverCount(), 0);

    // Without a camera the lists stay.
    view->setCameraPosition(Position());
    // The update still clears the flag, so a view without a camera does not stay due for ever. The
    // last camera also stays at the last valid one.
    view->updateVisibleTilesCache(kT0);
    EXPECT_EQ(view->getCachedVisibleTiles(7).size(), 36u);
    EXPECT_EQ(view->getCachedFirstVisibleFloor(), 7);
    EXPECT_FALSE(view->mustUpdateVisibleTilesCache());
    EXPECT_EQ(view->getLastCameraPosition(), kCamera);
}

// Cells that fall off the map must be skipped, not wrapped to the far side, and the remaining
// tiles must still be in order.
TEST_F(MapViewTest, CacheNearTheMapsEdgeHoldsOnlySquaresOfTheMap)
{
    groundFloor(7, 0, 0, 9, 9);
    place(Position(2, 2, 6), Ground); // covers the camera's square seen from above
    view->setCameraPosition(Position(1, 1, 7));
    view->updateVisibleTilesCache(kT0);
    EXPECT_EQ(view->getCachedFirstVisibleFloor(), 7);
    EXPECT_EQ(positions(view->getCachedVisibleTiles(6)), std::vector<Position>{Position(2, 2, 6)}) << "fading out";
    // Cells west and north of the camera by 8 and 6 squares: x from -7, y from -5.
    EXPECT_EQ(view->getCachedVisibleTiles(7).size(), 10u * 9u);
    EXPECT_EQ(view->getCachedVisibleTiles(7).front()->getPosition(), Position(0, 0, 7));

    view->setCameraPosition(Position(65530, 65530, 7));
    view->updateVisibleTilesCache(kT0);
    EXPECT_TRUE(view->getCachedVisibleTiles(7).empty());
}

// With a roof overhead, floor 6 lies above the first visible floor but is still cached, because it
// may be fading out. Without fading it has no use and its list must be empty.
TEST_F(MapViewTest, FadingFloorsAreCachedOnlyWhileFadingIsOn)
{
    groundFloor(7, 95, 95, 105, 105);
    groundFloor(6, 95, 95, 105, 105); // a roof over everything
    view->setCameraPosition(kCamera);
    view->updateVisibleTilesCache(kT0);
    EXPECT_EQ(view->getCachedFirstVisibleFloor(), 7);
    EXPECT_FALSE(view->getCachedVisibleTiles(6).empty()) << "kept to fade out";

    view->setFloorFading(0);
    // Changing the fade length does not flag the cache, so the list changes only through this
    // explicit update.
    view->updateVisibleTilesCache(kT0);
    EXPECT_TRUE(view->getCachedVisibleTiles(6).empty());
    EXPECT_EQ(view->calcFloorOpacity(6, kT0), 1.0f) << "nothing fades";
}

// Fading switched off by a negative time, as by 0: turned on again, the floors show, not wait for
// fades that would start far in the future.
TEST_F(MapViewTest, FadingOffByANegativeTimeLeavesNoFadeToWaitFor)
{
    view->setFloorFading(-1'000'000);
    view->setCameraPosition(kCamera);
    view->updateVisibleTilesCache(kT0); // a first camera: every fade ends
    view->setFloorFading(500);
    // 600 ms is past a 500 ms fade that started no later than kT0. Had the negative length been
    // subtracted as it is, the start would lie 1000 s ahead and the floors would still be waiting.
    EXPECT_EQ(view->calcFloorOpacity(7, kT0 + 600 * kMs), 1.0f);
    EXPECT_EQ(view->calcFloorOpacity(0, kT0 + 600 * kMs), 1.0f);
}

// Follows one roof through three updates: hidden, fading in, and turned back half-way. Opacity
// moves by 1/500 per millisecond in both directions.
TEST_F(MapViewTest, LeavingAndReenteringAHouseFadesItsUpperFloors)
{
    // One roof square; the squares beside it have no tile, so nothing looks through them.
    place(Position(100, 100, 6), Ground);
    view->setCameraPosition(kCamera);
    view->updateVisibleTilesCache(kT0);
    ASSERT_EQ(view->getCachedFirstVisibleFloor(), 7);
    EXPECT_EQ(view->calcFloorOpacity(6, kT0), 0.0f) << "a first camera ends every fade: the roof is gone";
    EXPECT_EQ(view->calcFloorOpacity(7, kT0), 1.0f);

    // One step out: the floors above fade in from nothing.
    const ticks_t t1 = kT0 + 1000 * kMs;
    view->setCameraPosition(Position(101, 100, 7));
    view->updateVisibleTilesCache(t1);
    ASSERT_EQ(view->getCachedFirstVisibleFloor(), 0);
    EXPECT_EQ(view->calcFloorOpacity(6, t1), 0.0f);
    // 250 ms of a 500 ms fade gives 0.5. Floor 0 matches it below, since all the floors newly
    // shown start fading at the same update.
    EXPECT_FLOAT_EQ(view->calcFloorOpacity(6, t1 + 250 * kMs), 0.5f);
    EXPECT_FLOAT_EQ(view->calcFloorOpacity(0, t1 + 250 * kMs), 0.5f);
    EXPECT_FLOAT_EQ(view->calcFloorOpacity(6, t1 + 600 * kMs), 1.0f);

    // Back in half-way: the fade turns around from the half it reached.
    const ticks_t t2 = t1 + 250 * kMs;
    view->setCameraPosition(kCamera);
    view->updateVisibleTilesCache(t2);
    ASSERT_EQ(view->getCachedFirstVisibleFloor(), 7);
    // No jump at the turn: the opacity just after the update equals the one just before it.
    EXPECT_FLOAT_EQ(view->calcFloorOpacity(6, t2), 0.5f);
    // 100 ms at 1/500 per ms takes off 0.2, so 0.5 becomes 0.3. The remaining half is used up
    // after 250 ms, not after a full fade.
    EXPECT_FLOAT_EQ(view->calcFloorOpacity(6, t2 + 100 * kMs), 0.3f);
    EXPECT_EQ(view->calcFloorOpacity(6, t2 + 250 * kMs), 0.0f);
    EXPECT_EQ(view->calcFloorOpacity(7, t2), 1.0f) << "the camera floor never faded";
}

// A fade is ended by placing its start one whole fade length in the past, which makes the floor's
// opacity final at once. The start times therefore show whether an update ended the fades.
TEST_F(MapViewTest, ATeleportOrAFloorChangeEndsEveryFadeAWalkDoesNot)
{
    struct Case
    {
        int dx, dy, dz;
        bool ends;
    };
    // The limit applies to each axis on its own: (2, 2) still counts as a walk, while 3 on either
    // axis does not. Any change of floor ends the fades.
    const Case cases[] = {{1, 0, 0, false}, {2, 2, 0, false}, {0, -2, 0, false}, {3, 0, 0, true},
                          {0, -3, 0, true}, {2, 3, 0, true},  {0, 0, -1, true}};
    for (const Case& c : cases) {
        view->setCameraPosition(kCamera);
        view->updateVisibleTilesCache(kT0); // every fade ended at kT0
        const ticks_t t1 = kT0 + 100 * kMs;
        view->setCameraPosition(kCamera.translated(c.dx, c.dy, c.dz));
        view->updateVisibleTilesCache(t1);
        // A walk leaves the start from the first update, 10,000,000 - 500,000 = 9,500,000. A jump
        // at t1 writes 10,100,000 - 500,000 = 9,600,000.
        const ticks_t expected = (c.ends ? t1 : kT0) - 500 * kMs;
        for (int z = 0; z <= 7; ++z)
            EXPECT_EQ(view->getFadeStartTime(z), expected) << c.dx << "," << c.dy << "," << c.dz << " floor " << z;
        // Reset the last camera: an invalid camera is not remembered, so a far jump stands in for it.
        view->setCameraPosition(Position(1000, 1000, 7));
        view->updateVisibleTilesCache(kT0);
    }
}

// The steps build on each other: whole tiles of 32 pixels go to the camera and the rest stays in
// the offset with its sign. The cache is flagged only when the camera changes tile.
TEST_F(MapViewTest, MovePixelsMovesTheCustomCameraByWholeTiles)
{
    struct Step
    {
        Point move;
        Position camera;
        Point offset;
        bool flagged;
    };
    // Division rounds towards zero: 0 - 40 is one tile west with -8 left, and -8 - 31 = -39 is one
    // more with -7 left. In the last step -2 + 2147483647 = 2147483645, which is 67108863 tiles
    // and 29 pixels, so the camera ends at x = 98. Adding -2 to the smallest int would not fit in
    // 32 bits.
    const Step steps[] = {
        {{40, 0}, {101, 100, 7}, {8, 0}, true},     {{-8, 0}, {101, 100, 7}, {0, 0}, false},
        {{-40, 0}, {100, 100, 7}, {-8, 0}, true},   {{0, 70}, {100, 102, 7}, {-8, 6}, true},
        {{-31, -6}, {99, 102, 7}, {-7, 0}, true},   {{5, 5}, {99, 102, 7}, {-2, 5}, false},
        // A script's smallest int: no overflow on the way, 2^26 tiles and the same part of one.
        {{INT32_MIN, 0}, {99 - 67108864, 102, 7}, {-2, 5}, true},
        {{INT32_MAX, 0}, {98, 102, 7}, {29, 5}, true},
    };
    view->setCameraPosition(kCamera);
    for (const Step& s : steps) {
        // Clears the flag, so the check below sees only what this move did.
        view->updateVisibleTilesCache(kT0);
        view->movePixels(s.move.x, s.move.y);
        EXPECT_EQ(view->getCameraPosition(), s.camera) << s.move;
        EXPECT_EQ(view->getMoveOffset(), s.offset) << s.move;
        EXPECT_EQ(view->mustUpdateVisibleTilesCache(), s.flagged) << s.move;
    }

    // While a creature is followed only the hidden custom position moves.
    const CreaturePtr followed = creature();
    g_map.addThing(followed, Position(200, 200, 7));
    view->followCreature(followed);
    view->movePixels(64, 0);
    EXPECT_EQ(view->getCameraPosition(), Position(200, 200, 7));
    view->followCreature(nullptr);
    // The 64 pixels moved the hidden position two tiles, from 98 to 100, and the 29 pixels already
    // in the offset stayed there.
    EXPECT_EQ(view->getCameraPosition(), Position(100, 102, 7));
}

// Without a camera there is nothing to pan: moving it must not make up a camera off the map's floors.
TEST_F(MapViewTest, PanningWithoutACameraLeavesNone)
{
    view->movePixels(40, 70);
    EXPECT_FALSE(view->getCameraPosition().isValid());
    // The pixel remainders are kept even though the whole tiles are dropped: 40 = 32 + 8 and 70 =
    // 2 * 32 + 6.
    EXPECT_EQ(view->getMoveOffset(), Point(8, 6));

    // Panned while following, the hidden position is still none when the creature is dropped.
    const CreaturePtr followed = creature();
    g_map.addThing(followed, Position(200, 200, 7));
    view->followCreature(followed);
    view->movePixels(-64, 0);
    view->followCreature(nullptr);
    EXPECT_FALSE(view->getCameraPosition().isValid());
    view->updateVisibleTilesCache(kT0);
    EXPECT_EQ(view->calcFirstVisibleFloor(false), 7) << "the floors of no camera";
}

TEST_F(MapViewTest, CameraFollowsTheCreatureUntilSetByHand)
{
    const CreaturePtr followed = creature();
    g_map.addThing(followed, Position(200, 200, 7));
    // Clears the flag a new view starts with, so the check after followCreature proves that
    // following sets it.
    view->updateVisibleTilesCache(kT0);
    view->followCreature(followed);
    EXPECT_TRUE(view->mustUpdateVisibleTilesCache());
    EXPECT_TRUE(view->isFollowingCreature());
    EXPECT_EQ(view->getFollowingCreature(), followed);
    EXPECT_EQ(view->getCameraPosition(), Position(200, 200, 7));
    // Moves the creature without telling the view: the camera position is read from the creature
    // on each call, not copied when following begins.
    followed->setPosition(Position(201, 200, 7));
    EXPECT_EQ(view->getCameraPosition(), Position(201, 200, 7));

    view->setCameraPosition(kCamera);
    EXPECT_FALSE(view->isFollowingCreature());
    EXPECT_EQ(view->getFollowingCreature(), followed) << "kept, not followed";
    EXPECT_EQ(view->getCameraPosition(), kCamera);
}

// A point is scaled from the map's size on screen to the source rectangle, shifted by that
// rectangle's corner, and split into a cell and a pixel within it.
TEST_F(MapViewTest, PointsOfTheMapMapToPositionsAroundTheCamera)
{
    view->setCameraPosition(kCamera);
    const Size map(480, 352);
    // The visible part starts one square inside the frame buffer on both axes, hence 32, 32, and
    // measures 15 * 32 by 11 * 32.
    EXPECT_EQ(view->calcFramebufferSource(map), Rect(32, 32, 480, 352));
    EXPECT_EQ(view->calcFramebufferSource(Size(0, 0)), Rect(32, 32, 480, 352));
    // The source takes on the shape of the target and is centred: (480 - 352) / 2 = 64 is added to
    // the left edge, 32 + 64 = 96. For 960 x 352 the height is halved to 176, and the top becomes
    // 32 + 88 = 120.
    EXPECT_EQ(view->calcFramebufferSource(Size(480, 480)), Rect(96, 32, 352, 352)) << "narrowed to a square";
    EXPECT_EQ(view->calcFramebufferSource(Size(960, 352)), Rect(32, 120, 480, 176)) << "flattened";

    struct Case
    {
        Position camera;
        Point point;
        Size map;
        Position position;
        Point offset;
    };
    // (240, 176) becomes (272, 208) in the buffer: cell (8, 6), the camera's, with 16, 16 left.
    // (0, 0) becomes cell (1, 1), so 100 - 8 + 1 = 93 and 100 - 6 + 1 = 95. With the camera at x =
    // 3 the sum is -4: if y is negative too the result is no position, otherwise x wraps to 65536
    // - 4 = 65532.
    const Case cases[] = {
        {kCamera, {240, 176}, map, kCamera, {16, 16}},
        {kCamera, {0, 0}, map, {93, 95, 7}, {0, 0}},
        {kCamera, {479, 351}, map, {107, 105, 7}, {31, 31}},
        {kCamera, {480, 352}, {960, 704}, kCamera, {16, 16}}, // drawn at twice the size
        {{100, 100, 9}, {33, 70}, map, {94, 97, 9}, {1, 6}},
        {{3, 3, 7}, {0, 0}, map, Position(), {0, 0}},         // west and north of the map
        {{3, 100, 7}, {0, 0}, map, {65532, 95, 7}, {0, 0}},   // west only: wraps
        {Position(), {240, 176}, map, Position(), {0, 0}},
        {kCamera, {240, 176}, {0, 352}, Position(), {0, 0}},  // no map
    };
    for (const Case& c : cases) {
        view->setCameraPosition(c.camera);
        EXPECT_EQ(view->getPosition(c.point, c.map), c.position) << c.camera << " " << c.point;
        EXPECT_EQ(view->getPositionOffset(c.point, c.map), c.offset) << c.camera << " " << c.point;
    }
}

// Separates the changes that need the tile cache rebuilt from those that do not. Some entries set
// what already holds, such as multifloor on, so the flag must be raised even when the value stays
// the same.
TEST_F(MapViewTest, NoticesAndCachedSwitchesFlagTheCacheOthersDoNot)
{
    const std::pair<const char*, std::function<void(MapView&)>> flagging[] = {
        {"tile update", [](MapView& v) { v.onTileUpdate(kCamera); }},
        {"centre change", [](MapView& v) { v.onMapCenterChange(kCamera); }},
        {"lock", [](MapView& v) { v.lockVisibleFloor(5); }},
        {"unlock", [](MapView& v) { v.unlockVisibleFloor(); }},
        {"multifloor", [](MapView& v) { v.setMultifloor(true); }},
        {"animated", [](MapView& v) { v.setAnimated(false); }},
        {"draw flags", [](MapView& v) { v.setDrawFlags(Kav::DrawFlags(4)); }},
        {"camera", [](MapView& v) { v.setCameraPosition(kCamera); }},
        {"follow", [](MapView& v) { v.followCreature(nullptr); }},
        {"geometry", [](MapView& v) { v.refreshGeometry(); }},
    };
    for (const auto& [name, change] : flagging) {
        // Clears the flag left by the previous entry; without this, each later entry would pass
        // whatever it did. It works with no camera set as well.
        view->updateVisibleTilesCache(kT0);
        change(*view);
        EXPECT_TRUE(view->mustUpdateVisibleTilesCache()) << name;
    }
    // Entries share one view, so the values set by the draw flags and animated entries are still
    // in place after the loop.
    EXPECT_EQ(view->getDrawFlags(), 4);
    EXPECT_FALSE(view->isAnimating());

    // One update before the whole group: if any setter below raised the flag, the single check
    // after them would fail.
    view->updateVisibleTilesCache(kT0);
    view->setDrawTexts(false);
    view->setDrawNames(false);
    view->setDrawHealthBars(false);
    view->setDrawHealthBarsOnTop(true);
    view->setDrawManaBar(false);
    view->setDrawPlayerBars(false);
    view->setDrawLights(true);
    view->setMinimumAmbientLight(0.25f);
    view->setFloorFading(100);
    EXPECT_FALSE(view->mustUpdateVisibleTilesCache());
    EXPECT_FALSE(view->isDrawingTexts() || view->isDrawingNames() || view->isDrawingHealthBars() ||
                 view->isDrawingManaBar() || view->isDrawingPlayerBars());
    EXPECT_TRUE(view->isDrawingHealthBarsOnTop() && view->isDrawingLights());
    EXPECT_EQ(view->getMinimumAmbientLight(), 0.25f);
    EXPECT_EQ(view->getFloorFading(), 100);
}

TEST_F(MapViewTest, CrosshairTextureComesFromItsPathAndTheEmptyPathClearsIt)
{
    // The file is cross.png in the sandbox's write directory, while the path given to the view has
    // no extension.
    writeFile(m_sandbox.writeDir() / "cross.png", pngtest::makePng(1, 1, 8, 6, pngtest::rgbaRows(1, {255, 0, 0, 255})));
    view->setCrosshairTexture("/cross");
    ASSERT_TRUE(view->getCrosshairTexture());
    EXPECT_EQ(view->getCrosshairTexture()->getSize(), Size(1, 1));
    view->setCrosshairTexture("");
    EXPECT_FALSE(view->getCrosshairTexture());
}

} // namespace
