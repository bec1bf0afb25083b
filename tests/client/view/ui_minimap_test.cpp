// The minimap widget: zoom, scale and limits, the camera and its floors, children pinned to map
// positions through the widget's layout, the style keys in their order, and what it records.
#include "GameWidgetTest.h"

#include <client/data/SpriteManager.h>
#include <client/view/UIMapAnchorLayout.h>
#include <client/view/UIMinimap.h>
#include <client/world/Minimap.h>
#include <cmath>
#include <framework/graphics/graphics_test_support.h>
#include <framework/stdext/format.h>
#include <functional>
#include <support/Files.h>
#include <support/SpriteFiles.h>
#include <support/WriteDirSandbox.h>

namespace {

class UIMinimapTest : public GameWidgetTest
{
protected:
    void SetUp() override
    {
        GameWidgetTest::SetUp();
        g_minimap.clean(); // the squares drawn are only those a test records
        // Squares are drawn a sprite wide: a classic sprite file sets 32 pixels.
        ASSERT_TRUE(m_sandbox.ok());
        writeFile(m_sandbox.writeDir() / "s.spr", sprfile::classic(1, {std::nullopt}));
        ASSERT_TRUE(g_sprites.loadSpr("/s"));
        ASSERT_EQ(g_sprites.getSpriteSize(), 32);
    }
    void TearDown() override
    {
        g_sprites.unload();
        GameWidgetTest::TearDown();
    }

    // A 200 x 200 minimap at the origin whose events append "<field> <new> <old>" to `events`.
    UIMinimapPtr minimap()
    {
        const UIMinimapPtr m = make<UIMinimap>(Rect(0, 0, 200, 200));
        expose("m", m);
        run(R"(events = {}
local function show(v) return type(v) == 'table' and (v.x .. ',' .. v.y .. ',' .. v.z) or tostring(v) end
function m:onZoomChange(z, old) events[#events + 1] = 'zoom ' .. z .. ' ' .. old end
function m:onCameraPositionChange(p, old) events[#events + 1] = 'camera ' .. show(p) .. ' ' .. show(old) end)");
        return m;
    }
    std::string events() { return eval("local e = table.concat(events, '; ') events = {} return e"); }
    UIWidgetPtr child(const UIMinimapPtr& m, const Size& size)
    {
        const UIWidgetPtr c = make<UIWidget>(Rect(Point(0, 0), size));
        m->addChild(c);
        return c;
    }

    WriteDirSandbox m_sandbox{"uiminimap"};
};

TEST_F(UIMinimapTest, ZoomIsAPowerOfTwoWithinTheLimits)
{
    const UIMinimapPtr m = minimap();
    EXPECT_EQ(m->getZoom(), 0);
    EXPECT_EQ(m->getScale(), 1.0f);
    EXPECT_EQ(m->getMinZoom(), -5);
    EXPECT_EQ(m->getMaxZoom(), 5);
    EXPECT_FALSE(m->getCameraPosition().isValid());

    const struct
    {
        const char* call;
        const char* result;
        int zoom;
        float scale;
        const char* events;
    } steps[] = {
        {"setZoom(0)", "true", 0, 1.0f, ""}, // the current zoom: no event
        {"setZoom(3)", "true", 3, 8.0f, "zoom 3 0"},
        {"setZoom(-2)", "true", -2, 0.25f, "zoom -2 3"},
        {"setZoom(6)", "false", -2, 0.25f, ""},
        {"setZoom(-6)", "false", -2, 0.25f, ""},
        {"setZoom(5)", "true", 5, 32.0f, "zoom 5 -2"},
        {"zoomIn()", "false", 5, 32.0f, ""},
        {"zoomOut()", "true", 4, 16.0f, "zoom 4 5"},
        // Limits are stored as given, without moving the zoom.
        {"setMixZoom(10)", "nil", 4, 16.0f, ""},
        {"setZoom(3)", "false", 4, 16.0f, ""},
        {"setMixZoom(-200)", "nil", 4, 16.0f, ""},
        {"setZoom(-200)", "true", -200, 0.0f, "zoom -200 4"},
        {"setMaxZoom(300)", "nil", -200, 0.0f, ""},
        {"setZoom(300)", "true", 300, INFINITY, "zoom 300 -200"},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(eval(std::string("return (m:") + s.call + ")"), s.result) << s.call;
        EXPECT_EQ(m->getZoom(), s.zoom) << s.call;
        EXPECT_EQ(m->getScale(), s.scale) << s.call;
        EXPECT_EQ(events(), s.events) << s.call;
    }
    EXPECT_EQ(m->getMinZoom(), -200);
    EXPECT_EQ(m->getMaxZoom(), 300);
    // Far zooms still draw and place.
    m->setCameraPosition(Position(100, 100, 7));
    const UIWidgetPtr c = child(m, Size(10, 10));
    m->fillPosition(c, Position(100, 100, 7));
    EXPECT_GE(record(m)->size(), 1u);
    m->setZoom(-200);
    EXPECT_GE(record(m)->size(), 1u);
}

TEST_F(UIMinimapTest, TheCameraMovesBetweenFloorsZeroAndFifteen)
{
    const UIMinimapPtr m = minimap();
    EXPECT_FALSE(m->floorUp()) << "no camera";
    EXPECT_FALSE(m->floorDown()) << "no camera";
    run("m:setCameraPosition({x = 100, y = 200, z = 0})");
    EXPECT_EQ(events(), "camera 100,200,0 nil");
    EXPECT_EQ(eval("return m:floorUp()"), "false");
    EXPECT_EQ(eval("return m:floorDown()"), "true");
    EXPECT_EQ(events(), "camera 100,200,1 100,200,0");
    m->setCameraPosition(Position(100, 200, 15));
    events();
    EXPECT_FALSE(m->floorDown());
    EXPECT_TRUE(m->floorUp());
    EXPECT_EQ(events(), "camera 100,200,14 100,200,15");
    // The same position again still tells.
    m->setCameraPosition(Position(100, 200, 14));
    EXPECT_EQ(events(), "camera 100,200,14 100,200,14");
    EXPECT_EQ(eval("local p = m:getCameraPosition() return p.x .. ',' .. p.y .. ',' .. p.z"), "100,200,14");
}

TEST_F(UIMinimapTest, PinnedChildrenCoverOrCentreOnTheSquareAndFollowCameraAndZoom)
{
    const UIMinimapPtr m = minimap();
    m->setCameraPosition(Position(100, 100, 7));
    const UIWidgetPtr filled = child(m, Size(5, 5));
    const UIWidgetPtr centred = child(m, Size(10, 10));
    const Position square(100, 100, 7);
    m->fillPosition(filled, square);
    m->centerInPosition(centred, square);
    // At scale 1 the square's point is (99, 99), the camera's view starting at (1, 1); a square is a
    // sprite (32 pixels) wide around it.
    EXPECT_EQ(m->getTileRect(square), Rect(84, 84, 32, 32));
    EXPECT_EQ(filled->getRect(), Rect(84, 84, 32, 32));
    EXPECT_EQ(centred->getRect(), Rect(95, 95, 10, 10)); // centre 84 + 31 / 2 = 99

    const struct
    {
        std::function<void()> change;
        Rect filled, centred;
    } moves[] = {
        {[&] { m->setZoom(1); }, Rect(68, 68, 64, 64), Rect(95, 95, 10, 10)},
        {[&] { m->setZoom(0); }, Rect(84, 84, 32, 32), Rect(95, 95, 10, 10)},
        {[&] { m->setCameraPosition(Position(101, 100, 7)); }, Rect(83, 84, 32, 32), Rect(94, 95, 10, 10)},
        // On another floor the square is not shown: every edge resolves to 0.
        {[&] { m->floorUp(); }, Rect(0, 0, 1, 1), Rect(-4, -4, 10, 10)},
    };
    for (const auto& move : moves) {
        move.change();
        EXPECT_EQ(filled->getRect(), move.filled);
        EXPECT_EQ(centred->getRect(), move.centred);
    }

    // One edge at a time through the script name, the edges as numbers (top 1, left 3).
    m->floorDown();
    const UIWidgetPtr mark = child(m, Size(4, 4));
    expose("mark", mark);
    run("m:anchorPosition(mark, 3, {x = 100, y = 100, z = 7}, 4) m:anchorPosition(mark, 1, {x = 100, y = 100, z = 7}, "
        "2)");
    EXPECT_EQ(mark->getRect(), Rect(114, 115, 4, 4));
    EXPECT_EQ(eval("local r = m:getTileRect({x = 100, y = 100, z = 7}) return r.x .. ' ' .. r.width"), "83 32");
    EXPECT_EQ(eval("local p = m:getTilePosition({x = 98, y = 99}) return p.x .. ',' .. p.y .. ',' .. p.z"),
              "100,100,7");
    EXPECT_EQ(eval("local p = m:getTilePoint({x = 100, y = 100, z = 7}) return p.x .. ',' .. p.y"), "98,99");
}

TEST_F(UIMinimapTest, PositionAnchorsOnAnythingButAMinimapResolveToZero)
{
    // A script may give any widget the minimap's layout, or the minimap another layout.
    const UIWidgetPtr plain = make<UIWidget>(Rect(50, 50, 100, 100));
    const auto layout = stdext::make_shared_object<UIMapAnchorLayout>(plain);
    plain->setLayout(layout);
    const UIWidgetPtr c = make<UIWidget>(Rect(60, 60, 8, 8));
    plain->addChild(c);
    layout->fillPosition(c, Position(100, 100, 7));
    EXPECT_EQ(c->getRect(), Rect(0, 0, 1, 1));
    layout->addPositionAnchor(nullptr, Fw::AnchorLeft, Position(1, 1, 7), Fw::AnchorLeft);

    const UIMinimapPtr m = minimap();
    const UIWidgetPtr d = child(m, Size(8, 8));
    expose("d", d);
    run("m:setLayout(UIAnchorLayout.create(m))");
    EXPECT_THAT(errorOf("m:fillPosition(d, {x = 1, y = 1, z = 7})"),
                testing::HasSubstr("the minimap's layout is no UIMapAnchorLayout"));
}

TEST_F(UIMinimapTest, StyleKeysMeetTheLimitsInForceWhereTheyStand)
{
    const struct
    {
        const char* keys;
        int zoom, minZoom, maxZoom;
    } cases[] = {
        {"zoom: 4\n  max-zoom: 3", 4, -5, 3},
        {"max-zoom: 3\n  zoom: 4", 0, -5, 3},
        {"min-zoom: -8\n  zoom: -7", -7, -8, 5},
        {"zoom: -7\n  min-zoom: -8", 0, -8, 5},
    };
    for (const auto& c : cases) {
        const UIMinimapPtr m = make<UIMinimap>();
        m->applyStyle(style(std::string("UIMinimap\n  ") + c.keys));
        EXPECT_EQ(m->getZoom(), c.zoom) << c.keys;
        EXPECT_EQ(m->getMinZoom(), c.minZoom) << c.keys;
        EXPECT_EQ(m->getMaxZoom(), c.maxZoom) << c.keys;
    }
    const UIMinimapPtr m = make<UIMinimap>();
    for (const char* bad : {"zoom: 2x", "max-zoom: high", "zoom: -1.5"}) {
        logged();
        m->applyStyle(style(std::string("UIMinimap\n  ") + bad + "\n  min-zoom: -9"));
        EXPECT_THAT(logged(), testing::Contains(testing::HasSubstr("failed to apply style"))) << bad;
        EXPECT_EQ(m->getZoom(), 0) << bad;
        EXPECT_EQ(m->getMinZoom(), -5) << bad;
    }
}

TEST_F(UIMinimapTest, TheMapIsDrawnOverThePaddingInTheWidgetColour)
{
    const UIMinimapPtr m = minimap();
    m->setPadding(10);
    m->setBackgroundColor(Color(0.0f, 0.0f, 1.0f, 1.0f));
    m->setColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
    m->setCameraPosition(Position(100, 100, 7));
    const DrawQueuePtr queue = record(m);
    ASSERT_EQ(queue->size(), 2u);
    const auto* map = dynamic_cast<const DrawQueueItemFilledRect*>(queue->getItem(1));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getRect(), Rect(10, 10, 180, 180));
    EXPECT_EQ(map->getColor(), Color(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(record(m, Fw::MapBackgroundPane)->size(), 0u);
}

TEST_F(UIMinimapTest, InAClippingPanelTheSquaresStayInsideThePanel)
{
    GFX_REQUIRE_GL();
    // Floor 7 around the camera in green (colour index 30), one pixel a square.
    for (int y = 0; y < 200; ++y)
        g_minimap.updateRecords(Position(0, y, 7), 200, true, MinimapTile{Kav::MinimapTileWasSeen, 30, 1});
    const UIWidgetPtr panel = make<UIWidget>(Rect(0, 0, 64, 64));
    panel->setClipping(true);
    const UIMinimapPtr m = make<UIMinimap>(Rect(0, 0, 128, 128));
    panel->addChild(m);
    m->setColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
    m->setCameraPosition(Position(100, 100, 7));
    const DrawQueuePtr queue = record(panel);

    gfxtest::Canvas canvas(Size(128, 128));
    canvas.begin(Color::red);
    queue->draw(0);
    canvas.end();
    EXPECT_EQ(canvas.at(32, 32), gfxtest::kGreen);
    for (const Point& outside : {Point(100, 100), Point(32, 100), Point(100, 32), Point(64, 64)})
        EXPECT_EQ(canvas.at(outside.x, outside.y), gfxtest::kRed) << "outside the panel at " << outside.x << ","
                                                                  << outside.y;
}

TEST_F(UIMinimapTest, ZoomStepsStopAtTheEndsOfTheIntRange)
{
    const UIMinimapPtr m = minimap();
    run("m:setMaxZoom(2^31 - 1) m:setZoom(2^31 - 1)");
    EXPECT_EQ(eval("return tostring(m:zoomIn()) .. ' ' .. m:getZoom()"), "false 2147483647");
    run("m:setMixZoom(-2^31) m:setZoom(-2^31)");
    EXPECT_EQ(eval("return tostring(m:zoomOut()) .. ' ' .. m:getZoom()"), "false -2147483648");
}

// At a zoom a script allowed far past the default limits a square is more than 2^30 pixels wide: the
// squares beside the camera's still lie on their side of it, and a point far down still maps.
TEST_F(UIMinimapTest, SquaresBesideTheCameraAtAFarZoomStayOnTheirSide)
{
    const UIMinimapPtr m = minimap();
    run("m:setMaxZoom(40) m:setZoom(40) m:setCameraPosition({x = 100, y = 100, z = 7})");
    const Position centre(100, 100, 7), east(101, 100, 7), west(99, 100, 7);
    const Point at = m->getTilePoint(centre);
    EXPECT_GT(m->getTilePoint(east).x, at.x);
    EXPECT_EQ(m->getTilePoint(east).y, at.y);
    EXPECT_LT(m->getTilePoint(west).x, at.x);
    const UIWidgetPtr mark = child(m, Size(4, 4));
    m->fillPosition(mark, east);
    const Rect square = m->getTileRect(east);
    EXPECT_TRUE(square.isValid());
    EXPECT_GT(square.left(), m->getTileRect(centre).left());
    EXPECT_GT(mark->getRect().left(), m->getTileRect(centre).left());

    run("m:setZoom(5)");
    EXPECT_EQ(eval("local p = m:getTilePosition({x = 0, y = 2^31 - 1}) return p.z"), "7");
}

TEST_F(UIMinimapTest, ACameraFarOffTheMapDrawsAndPlacesWithoutOverflow)
{
    const UIMinimapPtr m = minimap();
    m->fillPosition(child(m, Size(10, 10)), Position(100, 100, 7));
    for (const char* camera : {"{x = -2^31, y = -2^31, z = 7}", "{x = 2^31 - 1, y = 2^31 - 1, z = 7}"}) {
        run(std::string("m:setCameraPosition(") + camera + ")");
        const DrawQueuePtr queue = record(m);
        ASSERT_GE(queue->size(), 1u) << camera;
        EXPECT_NE(dynamic_cast<const DrawQueueItemFilledRect*>(queue->getItem(queue->size() - 1)), nullptr)
            << camera << ": the background alone";
        run("m:getTilePosition({x = 100, y = 100})");
    }
}

// Scripts may size the widget past where screen positions reach: the drawing still ends, with the
// map's blocks under the rectangle.
TEST_F(UIMinimapTest, ARectangleBeyondTheScreenPositionsIsDrawnToTheMapsEnd)
{
    const UIMinimapPtr m = minimap();
    m->setCameraPosition(Position(100, 100, 7));
    g_minimap.updateRecord(Position(100, 100, 7), {1, 40, 10});
    const struct
    {
        const char* size;
        const char* counts; // every block row of the map, under four columns or all of them
    } cases[] = {
        {"width = 200, height = 2^31 - 10", "checked=4096 found=1 drawn=1 "},
        {"width = 2^31 - 10, height = 2^31 - 10", "checked=1048576 found=1 drawn=1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        run(std::string("m:setRect({x = 0, y = 0, ") + c.size + "})");
        record(m);
        EXPECT_THAT(g_minimap.getDebugCounts(), ::testing::StartsWith(c.counts));
    }
}

// Scripts may also place the widget at either end of the int range: the square under the camera is
// still drawn, where its point is.
TEST_F(UIMinimapTest, AMinimapAtAnEndOfTheIntRangeStillDrawsTheCamerasSquare)
{
    const UIMinimapPtr m = minimap();
    const Position camera(130, 100, 7);
    m->setCameraPosition(camera);
    g_minimap.updateRecord(camera, {1, 40, 10});
    const struct
    {
        const char* rect;
        int zoom;
    } cases[] = {
        {"x = -2^31 + 1, y = 0", 0},
        {"x = 2^31 - 201, y = 0", 20},
    };
    run("m:setMaxZoom(20)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rect);
        run(std::string("m:setRect({") + c.rect + ", width = 200, height = 200})");
        m->setZoom(c.zoom);
        const DrawQueuePtr queue = record(m);
        EXPECT_THAT(g_minimap.getDebugCounts(), ::testing::HasSubstr(" drawn=1 "));
        const auto blocks = itemsOf<DrawQueueItemTexturedRect>(queue);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_TRUE(blocks[0]->getDest().isValid());
        EXPECT_TRUE(blocks[0]->getDest().contains(m->getTilePoint(camera)));
    }
}

// The layout pass run by each anchor that fillPosition or centerInPosition adds ends in the minimap's
// onLayoutUpdate, whose script may drop the layout (another one given, or the minimap destroyed) while
// more anchors are to come. They go to the dropped layout, which places nothing any more. The child
// already sits where the first anchor puts it, so that no later pass is queued to hold the layout.
TEST_F(UIMinimapTest, AScriptDroppingTheLayoutWhileAChildIsPinnedEndsThePinning)
{
    const struct
    {
        const char* pin;
        const char* drop;
        Rect placed; // where the first anchor puts the child
    } cases[] = {
        {"fillPosition", "m:setLayout(UIAnchorLayout.create(m))", Rect(84, 0, 5, 5)},
        {"fillPosition", "m:destroy()", Rect(84, 0, 5, 5)},
        {"centerInPosition", "m:setLayout(UIAnchorLayout.create(m))", Rect(97, 0, 5, 5)},
        {"centerInPosition", "m:destroy()", Rect(97, 0, 5, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pin) + " / " + c.drop);
        const UIMinimapPtr m = minimap();
        m->setCameraPosition(Position(100, 100, 7));
        const UIWidgetPtr mark = child(m, Size(5, 5));
        mark->setRect(c.placed);
        g_dispatcher.poll(); // no layout pass left pending
        expose("mark", mark);
        run(stdext::format("dropped = false "
                           "function m:onLayoutUpdate() if not dropped then dropped = true %s end end",
                           c.drop));
        run(stdext::format("m:%s(mark, {x = 100, y = 100, z = 7})", c.pin));
        EXPECT_EQ(eval("return tostring(dropped)"), "true");
        EXPECT_EQ(mark->getRect(), c.placed);
    }
}

} // namespace
