// The map widget: its defaults and its view registered with g_map, the zoom and its limits, the visible
// dimension and the map rectangle with the aspect ratio kept or free, points to positions and tiles,
// the three panes, the style keys and the script's view of it.
#include "GameWidgetTest.h"

#include <client/data/SpriteManager.h>
#include <client/view/UIMap.h>
#include <client/view/LightView.h>
#include <client/world/Map.h>
#include <client/world/Tile.h>
#include <support/Files.h>
#include <support/SpriteFiles.h>
#include <support/WriteDirSandbox.h>

namespace {

// Checks the map widget against a real view, the global map and the script engine, by setting it
// up, changing it and reading back its rectangle, dimension, positions and recorded draw items.
// The fixture loads a tiny sprite file before a test and empties the global map and sprites after
// it, since both outlive the widget. Widgets are placed with their queued geometry change already
// run, and a script callback gathers dimension changes in a Lua list that is emptied whenever it
// is read. Much of the arithmetic rests on 32-pixel tiles, a default view of 15 x 11 tiles and a
// one-pixel frame around the map.
class UIMapTest : public GameWidgetTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes up first and goes down last, so the sandbox file, sprites and map
        // are handled while its environment exists.
        GameWidgetTest::SetUp();
        ASSERT_TRUE(m_sandbox.ok());
        writeFile(m_sandbox.writeDir() / "s.spr", sprfile::classic(1, {std::nullopt}));
        ASSERT_TRUE(g_sprites.loadSpr("/s"));
    }
    void TearDown() override
    {
        g_map.clean();
        g_sprites.unload();
        GameWidgetTest::TearDown();
    }
    // A map at the origin whose "onVisibleDimensionChange" calls append "w x h" to `events`.
    UIMapPtr map(const Rect& rect = Rect(0, 0, 602, 302))
    {
        // The geometry change is handled before the callback is installed, so the list starts
        // empty and holds just what a test sets off itself.
        const UIMapPtr m = place(rect);
        expose("m", m);
        run(R"(events = {}
function m:onVisibleDimensionChange(w, h) events[#events + 1] = w .. 'x' .. h end)");
        return m;
    }
    // A map with the rectangle, its geometry change handled.
    UIMapPtr place(const Rect& rect)
    {
        const UIMapPtr m = make<UIMap>(rect);
        // The rectangle change is worked off through the dispatcher; without the poll a test could
        // read a map rectangle that does not match the new size yet.
        g_dispatcher.poll();
        return m;
    }
    static void resize(const UIMapPtr& m, const Rect& rect)
    {
        m->setRect(rect);
        g_dispatcher.poll();
    }
    // Reading empties the list, so each call gives what happened since the last one. A bare call
    // throws away events a test does not care about.
    std::string events() { return eval("local e = table.concat(events, '; ') events = {} return e"); }

    WriteDirSandbox m_sandbox{"uimap"};
};

TEST_F(UIMapTest, NewMapHasTheDefaultsAndItsViewHearsTheMap)
{
    const UIMapPtr m = make<UIMap>();
    EXPECT_EQ(m->getZoom(), 11);
    EXPECT_FLOAT_EQ(m->getAspectRatio(), 15.0f / 11.0f);
    EXPECT_EQ(m->getMaxZoomIn(), 3);
    EXPECT_EQ(m->getMaxZoomOut(), 513);
    EXPECT_EQ(m->getShader(), "");
    EXPECT_TRUE(m->isKeepAspectRatioEnabled());
    EXPECT_FALSE(m->isLimitVisibleRangeEnabled());
    EXPECT_TRUE(m->isDraggable());

    // Bringing the cache up to date first clears the flag, so when it is set again below, the
    // refresh through g_map must have reached this view.
    m->getMapView()->updateVisibleTilesCache();
    ASSERT_FALSE(m->getMapView()->mustUpdateVisibleTilesCache());
    g_map.refreshMapViews();
    EXPECT_TRUE(m->getMapView()->mustUpdateVisibleTilesCache()) << "registered with g_map";
}

TEST_F(UIMapTest, ZoomIsClampedAndGivesTheVisibleDimension)
{
    const UIMapPtr m = map();
    struct Case
    {
        int zoom;
        int result;
        Size visible;
        bool refused;
    };
    // The zoom is the number of tiles in height, and the width follows from the ratio 15 / 11.
    // Both come out odd, so that the camera has a middle tile: 12 gives 12 * 15 / 11 = 16.36, cut
    // to 16 and raised to 17, and the height 12 becomes 13. 513 gives 699.5, cut to 699, which is
    // odd already.
    const Case cases[] = {
        {1, 3, {5, 3}, false},       {1000, 513, {699, 513}, false}, {12, 12, {17, 13}, false},
        {11, 11, {15, 11}, false},   {-5, 3, {5, 3}, false},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(m->setZoom(c.zoom)) << "always false";
        EXPECT_EQ(m->getZoom(), c.result) << c.zoom;
        EXPECT_EQ(m->getVisibleDimension(), c.visible) << c.zoom;
        // The comparison is with the whole list, so a second event from one setZoom would fail it
        // too.
        EXPECT_EQ(events(), std::to_string(c.visible.width()) + "x" + std::to_string(c.visible.height()));
    }

    // Limits that let an unacceptable zoom through: the view refuses, the widget keeps the zoom and
    // the script still hears of it.
    m->setMaxZoomIn(1);
    // Drops earlier messages, so the one expected below must come from the next call.
    logged();
    m->setZoom(1);
    EXPECT_EQ(m->getZoom(), 1);
    // Still the dimension of the last table row, where -5 was held to 3. The event below carries
    // the 1x1 that was asked for, not what the view kept.
    EXPECT_EQ(m->getVisibleDimension(), Size(5, 3));
    EXPECT_THAT(logged(), testing::Contains(testing::HasSubstr("reach max zoom in")));
    EXPECT_EQ(events(), "1x1");
}

TEST_F(UIMapTest, ZoomInAndOutStepByTwoThenByOneAtTheLimit)
{
    const UIMapPtr m = map();
    struct Case
    {
        int from;
        bool in;
        bool moved;
        int to;
    };
    // Zooming in lowers the number. From 4 a step of two would give 2, past the limit 3, so it
    // ends at 3 and still counts as moved; at 3 itself nothing moves and the result is false.
    const Case cases[] = {
        {3, true, false, 3}, {4, true, true, 3}, {11, true, true, 9},
        {512, false, true, 513}, {513, false, false, 513}, {11, false, true, 13},
    };
    for (const Case& c : cases) {
        m->setZoom(c.from);
        // Setting the start zoom raises an event of its own, which must not count as one of the
        // step.
        events();
        EXPECT_EQ(c.in ? m->zoomIn() : m->zoomOut(), c.moved) << c.from;
        EXPECT_EQ(m->getZoom(), c.to) << c.from;
        EXPECT_EQ(events().empty(), !c.moved) << c.from;
    }
}

TEST_F(UIMapTest, MapRectangleKeepsTheRatioOrTheVisibleDimensionFollowsIt)
{
    const UIMapPtr m = map();
    // The frame leaves 600 x 300. At full height the width is 300 * 15 / 11 = 409, and centring
    // puts the left edge at (602 - 409) / 2 = 96. Corners are inclusive, so the right edge is 96 +
    // 409 - 1 = 504.
    EXPECT_EQ(m->getMapRect(), Rect::fromCorners(96, 1, 504, 300)) << "409 x 300 centred";

    resize(m, Rect(0, 0, 402, 202));
    m->setKeepAspectRatio(false);
    EXPECT_EQ(m->getMapRect(), Rect(1, 1, 400, 200));
    // The free rectangle is 400 x 200, a ratio of 2, so 11 rows ask for 22 columns, raised to the
    // odd 23.
    EXPECT_EQ(m->getVisibleDimension(), Size(23, 11));
    m->setLimitVisibleRange(true);
    EXPECT_EQ(m->getVisibleDimension(), Size(15, 11)) << "the kept ratio instead of the widget's";

    // The ratio follows a new visible dimension, but not one of height 0.
    m->setVisibleDimension(Size(21, 7));
    EXPECT_FLOAT_EQ(m->getAspectRatio(), 3.0f);
    m->setVisibleDimension(Size(21, 0));
    EXPECT_FLOAT_EQ(m->getAspectRatio(), 3.0f);
    EXPECT_EQ(m->getVisibleDimension(), Size(21, 7));

    // Degenerate widgets get a rectangle that maps no point.
    for (const Rect& rect : {Rect(0, 0, 1, 1), Rect(0, 0, 10000, 10000)}) {
        const UIMapPtr big = place(rect);
        big->setCameraPosition(Position(100, 100, 7));
        // Nothing is compared in these loops: the lookups and the three panes only have to get
        // through with such rectangles.
        for (const Point& p : {Point(0, 0), Point(5000, 5000)}) {
            big->getPosition(p);
            big->getTile(p);
        }
        for (const Fw::DrawPane pane : {Fw::ForegroundPane, Fw::MapBackgroundPane, Fw::MapForegroundPane})
            record(big, pane);
    }
}

TEST_F(UIMapTest, PointsInsideTheMapRectangleMapToPositions)
{
    const UIMapPtr m = map(Rect(0, 0, 482, 354)); // map rectangle (1, 1, 480, 352): one pixel a pixel
    ASSERT_EQ(m->getMapRect(), Rect(1, 1, 480, 352));
    m->setCameraPosition(Position(100, 100, 7));
    // With 15 x 11 tiles the camera's tile has 7 columns to its left and 5 rows above it. The
    // leading 1 skips the frame, and the last 5 is the offset inside the tile that
    // getPositionOffset must return.
    const Point centre(1 + 7 * 32 + 5, 1 + 5 * 32 + 5); // the camera square
    EXPECT_EQ(m->getPosition(centre), Position(100, 100, 7));
    EXPECT_EQ(m->getPositionOffset(centre), Point(5, 5));
    // The last pixel lies in column 479 / 32 = 14 and row 351 / 32 = 10, which is 7 and 5 tiles
    // past the camera.
    EXPECT_EQ(m->getPosition(Point(480, 352)), Position(107, 105, 7)) << "edges included";
    EXPECT_FALSE(m->getPosition(Point(0, 0)).isValid());
    EXPECT_EQ(m->getPositionOffset(Point(0, 0)), Point(0, 0));
    EXPECT_EQ(m->getTile(Point(0, 0)), nullptr);
}

TEST_F(UIMapTest, PanesRecordTheFrameTheSplitTheMapAndItsForeground)
{
    // One pixel leaves no room inside the frame, so the map rectangle is empty, yet the split must
    // still be set at the end of the queue.
    const UIMapPtr m = map(Rect(0, 0, 1, 1));
    DrawQueuePtr queue = record(m, Fw::ForegroundPane);
    EXPECT_EQ(queue->getSplitIndex(), queue->size()) << "even with an empty map rectangle";

    resize(m, Rect(0, 0, 482, 354));
    queue = record(m, Fw::ForegroundPane);
    ASSERT_EQ(queue->size(), 1u);
    const auto* frame = dynamic_cast<const DrawQueueItemFilledRect*>(queue->getItem(0));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getRect(), Rect(0, 0, 482, 354));
    EXPECT_EQ(frame->getColor(), Color::black);
    EXPECT_EQ(queue->getSplitIndex(), 1u);

    m->setCameraPosition(Position(100, 100, 7));
    queue = record(m, Fw::MapBackgroundPane);
    EXPECT_TRUE(queue->hasFrameBuffer());
    EXPECT_EQ(queue->getFrameBufferDest(), Rect(1, 1, 480, 352));
    EXPECT_EQ(queue->getShader(), "");
    m->setShader("map-glow");
    EXPECT_EQ(record(m, Fw::MapBackgroundPane)->getShader(), "map-glow");

    m->setDrawLights(true);
    record(m, Fw::MapBackgroundPane);
    queue = record(m, Fw::MapForegroundPane);
    ASSERT_EQ(queue->size(), 1u) << "only the light map over an empty map";
    EXPECT_NE(dynamic_cast<const LightView*>(queue->getItem(0)), nullptr);

    // Between frames there is nothing to record into.
    g_drawQueue = nullptr;
    for (const Fw::DrawPane pane : {Fw::ForegroundPane, Fw::MapBackgroundPane, Fw::MapForegroundPane})
        m->drawSelf(pane);
}

TEST_F(UIMapTest, StyleKeysSetTheViewAndRefuseWhatIsNoBoolean)
{
    const UIMapPtr m = make<UIMap>();
    m->applyStyle(style("UIMap\n  multifloor: false\n  draw-texts: false\n  draw-lights: true\n  animated: false"));
    EXPECT_FALSE(m->isMultifloor());
    EXPECT_FALSE(m->isDrawingTexts());
    EXPECT_TRUE(m->isDrawingLights());
    EXPECT_FALSE(m->isAnimating());
    for (const char* bad : {"multifloor: yes", "draw-lights: 1", "animated: maybe"}) {
        // Emptied in each round, so that every bad value has to produce its own message.
        logged();
        m->applyStyle(style(std::string("UIMap\n  ") + bad));
        EXPECT_THAT(logged(), testing::Contains(testing::HasSubstr("failed to apply style"))) << bad;
    }
    EXPECT_TRUE(m->isDrawingLights());
}

TEST_F(UIMapTest, ScriptsReachTheMapsOwnNamesFirst)
{
    const UIMapPtr m = map(Rect(0, 0, 482, 354));
    run("m:setCameraPosition({x = 100, y = 100, z = 7})");
    EXPECT_EQ(eval("local p = m:getPosition({x = 1 + 7 * 32, y = 1 + 5 * 32}) return p.x .. ',' .. p.y .. ',' .. p.z"),
              "100,100,7");
    // The point lies on the frame, outside the map rectangle; the invalid position reaches the
    // script as nil.
    EXPECT_EQ(eval("return tostring(m:getPosition({x = 0, y = 0}))"), "nil");
    EXPECT_EQ(eval("m:drawSelf(2) m:setZoom(12) local d = m:getVisibleDimension()"
                   " return d.width .. 'x' .. d.height .. ' ' .. m:getZoom() .. ' ' .. tostring(m:zoomIn())"),
              "17x13 12 true");
    // The results are put into a string before destroy, so nothing is read from the widget
    // afterwards.
    EXPECT_EQ(eval("local w = UIMap.create() local r = w:getClassName() .. ' ' .. w:getZoom() w:destroy() return r"),
              "UIMap 11");
}

TEST_F(UIMapTest, AFarWideAspectRatioStillFitsTheMapRectangleInThePadding)
{
    const UIMapPtr m = map();
    // Refused by the view (a height of 1), but the ratio is taken.
    run("m:setVisibleDimension({width = 2^31 - 1, height = 1})");
    const Rect padding = m->getPaddingRect(), rect = m->getMapRect();
    EXPECT_GE(rect.width(), 0);
    EXPECT_GE(rect.height(), 0);
    EXPECT_LE(rect.width(), padding.width());
    EXPECT_LE(rect.height(), padding.height());
}

// A dimension without width is refused by the view and gives no ratio: the map keeps its rectangle
// and zooms on.
TEST_F(UIMapTest, AVisibleDimensionWithoutWidthKeepsTheRatioAndTheMap)
{
    const UIMapPtr m = map();
    const Rect rect = m->getMapRect();
    // The last size would give a positive ratio of 1, so testing the quotient alone would not
    // catch it; the sides themselves have to be checked.
    for (const Size& d : {Size(0, 11), Size(-15, 11), Size(-3, -3)}) {
        m->setVisibleDimension(d);
        EXPECT_FLOAT_EQ(m->getAspectRatio(), 15.0f / 11.0f) << d;
        EXPECT_EQ(m->getMapRect(), rect) << d;
        m->setZoom(9);
        EXPECT_EQ(m->getVisibleDimension(), Size(13, 9)) << d;
        // Back to the default zoom, so the next round compares its rectangle under the same
        // conditions.
        m->setZoom(11);
    }
}

TEST_F(UIMapTest, AVisibleDimensionTooLargeToDrawIsRefused)
{
    const UIMapPtr m = map();
    // At 32 pixels a tile, even the smaller side asks for (2^25 + 1) * 32 = 1073741856 pixels.
    for (const char* side : {"2^31 - 1", "2^25 + 1"}) {
        run(std::string("m:setVisibleDimension({width = ") + side + ", height = " + side + "})");
        ASSERT_EQ(eval("local d = m:getVisibleDimension() return d.width .. 'x' .. d.height"), "15x11") << side;
    }
    run("m:setCameraPosition({x = 100, y = 100, z = 7})");
    record(m, Fw::MapBackgroundPane);
}

TEST_F(UIMapTest, ZoomStepsStopAtTheEndsOfTheIntRange)
{
    const UIMapPtr m = map();
    // The limit is raised first, as setZoom clamps to the limits in force. At the largest int a
    // step of one or two would overflow, so zoomOut must report false and leave the zoom alone.
    run("m:setMaxZoomOut(2^31 - 1) m:setZoom(2^31 - 1)");
    EXPECT_EQ(eval("return tostring(m:zoomOut()) .. ' ' .. m:getZoom()"), "false 2147483647");
    run("m:setMaxZoomIn(-2^31) m:setZoom(-2^31)");
    EXPECT_EQ(eval("return tostring(m:zoomIn()) .. ' ' .. m:getZoom()"), "false -2147483648");
}

TEST_F(UIMapTest, ACameraFarOffTheMapDrawsTheMissilesOfItsFloorsWithoutOverflow)
{
    const UIMapPtr m = map(Rect(0, 0, 482, 354));
    run(R"(local missile = Missile.create()
missile:setPath({x = 100, y = 100, z = 7}, {x = 102, y = 100, z = 7})
g_map.addThing(missile, {x = 100, y = 100, z = 7})
m:setCameraPosition({x = 2^31 - 1, y = 2^31 - 1, z = 7}))");
    record(m, Fw::MapBackgroundPane);
    record(m, Fw::MapForegroundPane);
}

TEST_F(UIMapTest, AMapFarLargerThanAnyScreenStillShowsTheVisibleTilesAndMapsPoints)
{
    // Padding 2^30 square, held to the widgets' coordinate range: a map rectangle of 999999999 x 733333332,
    // 15 x 11 tiles in ratio.
    const UIMapPtr m = map(Rect(0, 0, 1 << 30, 1 << 30));
    ASSERT_EQ(m->getMapRect().size(), Size(999999999, 733333332));
    m->setCameraPosition(Position(100, 100, 7));
    // The source begins one tile into the frame buffer and covers 15 * 32 by 11 * 32 pixels,
    // however large the destination is.
    EXPECT_EQ(record(m, Fw::MapBackgroundPane)->getFrameBufferSrc(), Rect(32, 32, 480, 352));
    const Rect rect = m->getMapRect();
    EXPECT_EQ(m->getPosition(Point(rect.horizontalCenter(), rect.verticalCenter())), Position(100, 100, 7));
    // The top left tile is 7 columns and 5 rows before the camera: 100 - 7 = 93 and 100 - 5 = 95.
    EXPECT_EQ(m->getPosition(rect.topLeft()), Position(93, 95, 7));
}

TEST_F(UIMapTest, AFarMinimumAmbientLightIsAFullLightByte)
{
    const UIMapPtr m = map(Rect(0, 0, 482, 354));
    run("m:setCameraPosition({x = 100, y = 100, z = 8}) m:setDrawLights(true)");
    const struct
    {
        const char* light;
        float intensity;
    } cases[] = {{"1e30", 1.0f}, {"1 / 0", 1.0f}, {"-1e30", 0.0f}, {"0 / 0", 0.0f}};
    for (const auto& c : cases) {
        run(std::string("m:setMinimumAmbientLight(") + c.light + ")");
        record(m, Fw::MapBackgroundPane);
        const LightView* light = m->getMapView()->getLightView();
        ASSERT_NE(light, nullptr) << c.light;
        EXPECT_EQ(light->getAmbientIntensity(), c.intensity) << c.light;
    }
}

} // namespace
