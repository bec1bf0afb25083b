// The map view's two passes read back from the recorded queue on a small world: floors deepest first
// with their fade applied and the pass ended by a finished fade, the ground-first order, the crosshair,
// missiles of hidden roofs, names and bars by the switches, the light map's place in the foreground,
// the text budgets, tile widgets under a clip, and the passes' refusals.
#include <algorithm>
#include <client/view/LightView.h>
#include <client/view/MapView.h>
#include <client/view/UIMap.h>
#include <client/world/AnimatedText.h>
#include <client/world/LocalPlayer.h>
#include <client/world/Missile.h>
#include <client/world/StaticText.h>
#include <client/world/Tile.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/TextCache.h>
#include <framework/stdext/format.h>
#include <framework/ui/UIManager.h>
#include <framework/ui/UIWidget.h>
#include <functional>
#include <gtest/gtest.h>
#include <support/GameTestState.h>
#include <support/PngFiles.h>
#include <support/WorldTiles.h>

using namespace worldtiles;

namespace {

const Position kCamera(100, 100, 7);
constexpr ticks_t kT0 = 10'000'000; // microseconds
constexpr ticks_t kMs = 1000;
const Rect kMapRect(0, 0, 480, 352); // 15 x 11 tiles at scale 1
// The camera tile's point in the frame buffer: centre offset (8, 6) tiles.
const Point kCameraPoint(8 * 32, 6 * 32);

class MapViewDrawTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        view->setCameraPosition(kCamera);
    }
    void TearDown() override
    {
        GameTestState::setLocalPlayer(g_game, LocalPlayerPtr());
        WorldTest::TearDown();
    }
    static void place(const Position& pos, uint16 id) { g_map.addThing(item(id), pos); }
    static Point pointOf(const Position& pos)
    {
        const int dz = kCamera.z - pos.z;
        return Point((pos.x - kCamera.x + 8 - dz) * 32, (pos.y - kCamera.y + 6 - dz) * 32);
    }
    // The frame items of the queue with their alpha.
    std::vector<std::pair<Drawn, float>> framesWithAlpha() const
    {
        std::vector<std::pair<Drawn, float>> out;
        const std::vector<Drawn> frames = drawnFrames(*g_drawQueue);
        size_t k = 0;
        for (size_t i = 0; i < g_drawQueue->size() && k < frames.size(); ++i) {
            const auto* rect = dynamic_cast<const DrawQueueItemTexturedRect*>(g_drawQueue->getItem(i));
            if (rect && rect->getDest().topLeft() == frames[k].at) out.emplace_back(frames[k++], rect->getColor().aF());
        }
        return out;
    }
    template<class I> static size_t countOf(const DrawQueue& queue)
    {
        size_t n = 0;
        for (size_t i = 0; i < queue.size(); ++i)
            n += dynamic_cast<const I*>(queue.getItem(i)) != nullptr;
        return n;
    }
    // The laid-out texts of the queue's text items, in order.
    static std::vector<std::string> textsOf(const DrawQueue& queue)
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < queue.size(); ++i) {
            std::string text;
            if (const auto* item = dynamic_cast<const DrawQueueItemText*>(queue.getItem(i))) {
                if (const TextRenderCachePtr entry = g_textCache.touch(item->getKey())) text = entry->layoutText;
            } else if (const auto* colored = dynamic_cast<const DrawQueueItemTextColored*>(queue.getItem(i))) {
                if (const TextRenderCachePtr entry = g_textCache.touch(colored->getKey())) text = entry->layoutText;
            } else {
                continue;
            }
            out.push_back(text);
        }
        return out;
    }
    static int indexOf(const DrawQueue& queue, const DrawQueueItem* item)
    {
        for (size_t i = 0; i < queue.size(); ++i)
            if (queue.getItem(i) == item) return int(i);
        return -1;
    }

    MapViewPtr view{new MapView};
};

TEST_F(MapViewDrawTest, FloorsDeepestFirstFadeOutAndAFinishedFadeEndsThePass)
{
    place(kCamera, Ground);
    const Position roof(100, 100, 6);
    view->draw(kMapRect, nullptr, kT0);
    EXPECT_TRUE(g_drawQueue->hasFrameBuffer());
    EXPECT_EQ(g_drawQueue->getFrameBufferSize(), Size(18 * 32, 14 * 32));
    EXPECT_EQ(g_drawQueue->getFrameBufferSrc(), Rect(32, 32, 480, 352));
    EXPECT_EQ(takeFrames(), std::vector<Drawn>{itemAt(Ground, kCameraPoint)});

    // A roof over the camera: floor 6 stops being visible and fades out over 500 ms.
    place(roof, Ground);
    place(roof.translated(1, 1), Ground);
    view->requestVisibleTilesCacheUpdate();
    view->draw(kMapRect, nullptr, kT0 + 100 * kMs);
    ASSERT_EQ(view->getCachedFirstVisibleFloor(), 7);
    const std::vector<std::pair<Drawn, float>> start = framesWithAlpha();
    ASSERT_EQ(start.size(), 3u);
    EXPECT_EQ(start[0].first, itemAt(Ground, kCameraPoint)) << "the deepest floor first";
    EXPECT_EQ(start[1].first.at, pointOf(roof));
    EXPECT_FLOAT_EQ(start[1].second, 1.0f) << "the fade has not started";
    g_drawQueue = DrawQueuePtr(new DrawQueue);

    struct Case
    {
        ticks_t after; // ms since the roof appeared
        size_t frames;
        float roofAlpha;
    };
    for (const Case& c : {Case{350, 3, 0.5f}, Case{599, 3, 0.002f}, Case{600, 1, 0.0f}, Case{2000, 1, 0.0f}}) {
        view->draw(kMapRect, nullptr, kT0 + c.after * kMs);
        const std::vector<std::pair<Drawn, float>> frames = framesWithAlpha();
        ASSERT_EQ(frames.size(), c.frames) << c.after;
        EXPECT_FLOAT_EQ(frames[0].second, 1.0f) << c.after;
        if (c.frames > 1) {
            EXPECT_NEAR(frames[1].second, c.roofAlpha, 1e-4) << c.after;
        }
        g_drawQueue = DrawQueuePtr(new DrawQueue);
    }
}

TEST_F(MapViewDrawTest, GroundFirstFeatureDrawsEveryBottomBeforeTheTops)
{
    const Position east = kCamera.translated(1, 0);
    for (const Position& pos : {kCamera, east}) {
        place(pos, Ground);
        place(pos, Plain);
    }
    const std::vector<Drawn> perTile = {itemAt(Ground, kCameraPoint), itemAt(Plain, kCameraPoint),
                                        itemAt(Ground, pointOf(east)), itemAt(Plain, pointOf(east))};
    view->draw(kMapRect, nullptr, kT0);
    EXPECT_EQ(takeFrames(), perTile);

    g_game.enableFeature(Kav::GameMapDrawGroundFirst);
    view->draw(kMapRect, nullptr, kT0);
    EXPECT_EQ(takeFrames(), (std::vector<Drawn>{perTile[0], perTile[2], perTile[1], perTile[3]}));
}

TEST_F(MapViewDrawTest, CrosshairCoversTheHighlightedTileAfterItsTopItems)
{
    writeFile(m_sandbox.writeDir() / "cross.png", pngtest::makePng(8, 8, 8, 6, pngtest::rgbaRows(8, std::vector<uint8>(256, 255))));
    view->setCrosshairTexture("/cross.png");
    ASSERT_TRUE(view->getCrosshairTexture());
    place(kCamera, Ground);
    place(kCamera.translated(1, 0), Ground);
    view->draw(kMapRect, g_map.getTile(kCamera), kT0);
    std::vector<Rect> crosshairs;
    for (size_t i = 0; i < g_drawQueue->size(); ++i) {
        const auto* rect = dynamic_cast<const DrawQueueItemTexturedRect*>(g_drawQueue->getItem(i));
        if (!rect || rect->getTexture() != view->getCrosshairTexture()) continue;
        EXPECT_EQ(i, 1u) << "right after the highlighted tile's ground";
        EXPECT_EQ(rect->getSrc(), Rect(0, 0, 8, 8));
        EXPECT_EQ(rect->getColor(), Color::white);
        crosshairs.push_back(rect->getDest());
    }
    EXPECT_EQ(crosshairs, std::vector<Rect>{Rect(kCameraPoint, Size(32, 32))});
}

TEST_F(MapViewDrawTest, MissilesOfHiddenRoofsShowOnlyWhileTheRoofFades)
{
    place(kCamera, Ground);
    const MissilePtr arrow(new Missile);
    arrow->setId(Arrow);
    arrow->setPath(Position(101, 101, 6), Position(103, 101, 6));
    g_map.addThing(arrow, Position(101, 101, 6));
    const auto missiles = [&] {
        size_t n = 0;
        for (const Drawn& d : takeFrames())
            n += d.category == ThingCategory::Missile;
        return n;
    };
    view->draw(kMapRect, nullptr, kT0);
    EXPECT_EQ(missiles(), 1u) << "open sky";

    // A roof hides floor 6: it fades out, its missile with it; without fading it is gone at once.
    place(Position(100, 100, 6), Ground);
    view->requestVisibleTilesCacheUpdate();
    view->draw(kMapRect, nullptr, kT0 + 100 * kMs);
    ASSERT_EQ(view->getCachedFirstVisibleFloor(), 7);
    EXPECT_EQ(missiles(), 1u) << "the roof's floor fading";
    view->setFloorFading(0);
    view->draw(kMapRect, nullptr, kT0 + 200 * kMs);
    EXPECT_EQ(missiles(), 0u) << "no fading: the roof's floor is not drawn at all";
}

TEST_F(MapViewDrawTest, ForegroundNamesAndBarsFollowTheSwitchesAndTheHiddenOutfitIsSkipped)
{
    place(kCamera, Ground);
    place(kCamera.translated(2, 0), Ground);
    const auto orc = creature<Monster>();
    orc->setName("Orc");
    g_map.addThing(orc, kCamera);
    Outfit hidden;
    hidden.setCategory(2);
    hidden.setAuxId(13);
    const auto ghost = creature<Monster>();
    ghost->setName("Ghost");
    ghost->setOutfit(hidden);
    g_map.addThing(ghost, kCamera.translated(2, 0));

    struct Case
    {
        bool names, bars, onTop;
        std::vector<std::string> texts;
        size_t barRects; // two a bar: the black box and its fill
        bool barsAfterLight;
    };
    const Case cases[] = {
        {true, true, false, {"Orc"}, 2, false},
        {false, true, false, {}, 2, false},
        {true, false, false, {"Orc"}, 0, false},
        {true, true, true, {"Orc"}, 2, true},
    };
    view->setDrawLights(true);
    for (const Case& c : cases) {
        view->setDrawNames(c.names);
        view->setDrawHealthBars(c.bars);
        view->setDrawHealthBarsOnTop(c.onTop);
        view->draw(kMapRect, nullptr, kT0);
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        ASSERT_NE(view->getLightView(), nullptr);
        const LightView* light = view->getLightView();
        view->drawForeground(kMapRect);
        EXPECT_EQ(view->getLightView(), nullptr) << "the queue owns it now";
        const int lightAt = indexOf(*g_drawQueue, light);
        ASSERT_GE(lightAt, 0);
        std::vector<std::string> names;
        for (const std::string& t : textsOf(*g_drawQueue))
            names.push_back(t);
        EXPECT_EQ(names, c.texts) << c.names << c.bars << c.onTop;
        size_t bars = 0;
        int lastBar = -1;
        for (size_t i = 0; i < g_drawQueue->size(); ++i)
            if (dynamic_cast<const DrawQueueItemFilledRect*>(g_drawQueue->getItem(i))) ++bars, lastBar = int(i);
        EXPECT_EQ(bars, c.barRects) << c.names << c.bars << c.onTop;
        if (bars) {
            EXPECT_EQ(lastBar > lightAt, c.barsAfterLight);
        }
        g_drawQueue = DrawQueuePtr(new DrawQueue);
    }
}

TEST_F(MapViewDrawTest, StaticAndAnimatedTextsEachKeepTheAdaptiveBudget)
{
    for (int i = 0; i < 8; ++i) {
        const StaticTextPtr text(new StaticText);
        text->addMessage("Npc", Kav::MessageMode(i % 2 ? 1 : 2), "hi " + std::to_string(i));
        g_map.addThing(text, kCamera.translated(i - 4, 0));
    }
    view->draw(kMapRect, nullptr, kT0);
    struct Case
    {
        int level;
        size_t texts;
    };
    for (const Case& c : {Case{0, 8}, Case{4, 5}}) {
        setRenderLevel(c.level);
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        view->drawForeground(kMapRect);
        std::vector<std::string> texts;
        for (const std::string& t : textsOf(*g_drawQueue))
            if (t.find("hi ") != std::string::npos) texts.push_back(t);
        EXPECT_EQ(texts.size(), c.texts) << "level " << c.level;
        if (c.level == 4) {
            // Modes 1 and 3 first: the four odd ones, then one more.
            for (size_t i = 0; i < 4 && i < texts.size(); ++i)
                EXPECT_NE(texts[i].find_first_of("1357"), std::string::npos) << texts[i];
        }
    }
}

TEST_F(MapViewDrawTest, HiddenMissilesCreaturesAndTextsAreNotDrawn)
{
    place(kCamera, Ground);
    place(kCamera.translated(-2, 0), Ground);
    const auto orc = creature<Monster>();
    orc->setName("Orc");
    g_map.addThing(orc, kCamera.translated(-2, 0));
    const MissilePtr arrow(new Missile);
    arrow->setId(Arrow);
    arrow->setPath(kCamera, kCamera.translated(2, 0));
    g_map.addThing(arrow, kCamera);
    const StaticTextPtr said(new StaticText);
    said->addMessage("Npc", Kav::MessageMode(1), "said");
    g_map.addThing(said, kCamera);
    const AnimatedTextPtr rising(new AnimatedText);
    rising->setText("rising");
    g_map.addThing(rising, kCamera);

    for (const bool hidden : {true, false}) {
        for (const ThingPtr& thing : {ThingPtr(arrow), ThingPtr(said), ThingPtr(rising), ThingPtr(orc)})
            thing->setHidden(hidden);
        view->draw(kMapRect, nullptr, kT0);
        size_t missiles = 0;
        for (const Drawn& d : takeFrames())
            missiles += d.category == ThingCategory::Missile;
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        view->drawForeground(kMapRect);
        std::vector<std::string> texts;
        for (const std::string& t : textsOf(*g_drawQueue))
            if (t.find("said") != std::string::npos || t == "rising" || t == "Orc") texts.push_back(t);
        EXPECT_EQ(missiles, hidden ? 0u : 1u) << hidden;
        EXPECT_EQ(texts.size(), hidden ? 0u : 3u) << hidden;
        EXPECT_EQ(countOf<DrawQueueItemFilledRect>(*g_drawQueue), hidden ? 0u : 2u) << "the orc's health bar";
    }
}

TEST_F(MapViewDrawTest, TileWidgetsAreClippedToTheMapAndNeedThePlayerOnAFloor)
{
    place(kCamera, Ground);
    const UIWidgetPtr widget(new UIWidget);
    widget->setSize(Size(20, 10));
    widget->setBackgroundColor(Color::red);
    g_map.getTile(kCamera)->setWidget(widget);
    const Rect mapRect(10, 20, 480, 352);
    view->draw(mapRect, nullptr, kT0);

    g_drawQueue = DrawQueuePtr(new DrawQueue);
    view->drawForeground(mapRect);
    EXPECT_EQ(g_drawQueue->size(), 0u) << "no local player";

    const LocalPlayerPtr player(new LocalPlayer);
    GameTestState::setLocalPlayer(g_game, player);
    player->setPosition(kCamera);
    view->drawForeground(mapRect);
    ASSERT_GT(g_drawQueue->size(), 0u);
    ASSERT_EQ(g_drawQueue->conditionCount(), 1u);
    const auto* clip = dynamic_cast<const DrawQueueConditionClip*>(g_drawQueue->getCondition(0));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->getStart(), 0u);
    EXPECT_EQ(clip->getEnd(), g_drawQueue->size());
    EXPECT_EQ(clip->getRect(), mapRect);

    player->setPosition(Position(100, 100, 16));
    g_drawQueue = DrawQueuePtr(new DrawQueue);
    view->drawForeground(mapRect);
    EXPECT_EQ(g_drawQueue->size(), 0u) << "a player off the floors has no tiles to walk";
    g_map.getTile(kCamera)->removeWidget();
    widget->destroy();
}

TEST_F(MapViewDrawTest, MapWidgetFindsTheFirstClickableTileDownTheFloors)
{
    const UIMapPtr m(new UIMap);
    m->setRect(Rect(0, 0, 482, 354));
    g_dispatcher.poll(); // the geometry change
    m->setCameraPosition(kCamera);
    place(kCamera, Ground);
    m->getMapView()->updateVisibleTilesCache();
    ASSERT_EQ(m->getMapView()->getCachedFirstVisibleFloor(), 0) << "open sky";
    // From floor 0 the camera square lies 7 squares south-east; each floor down one back.
    const Point centre(1 + 7 * 32 + 5, 1 + 5 * 32 + 5);
    EXPECT_EQ(m->getTile(centre), g_map.getTile(kCamera));
    place(Position(103, 103, 4), Plain);
    EXPECT_EQ(m->getTile(centre), g_map.getTile(kCamera)) << "a plain item is not clickable";
    place(Position(103, 103, 4), Wall);
    EXPECT_EQ(m->getTile(centre), g_map.getTile(Position(103, 103, 4)));
    m->destroy();
}

// A map cleaned while a map widget shows it (a logout, a new map loaded) is gone from the widget's next
// frame too, also when no creature was on it to announce the change.
TEST_F(MapViewDrawTest, MapWidgetDrawsNothingOfACleanedMap)
{
    const UIMapPtr m(new UIMap);
    m->setRect(Rect(0, 0, 482, 354));
    g_dispatcher.poll(); // the geometry change
    m->setCameraPosition(kCamera);
    m->setMultifloor(false);
    place(kCamera, Ground);
    m->getMapView()->draw(kMapRect, nullptr, kT0);
    ASSERT_EQ(takeFrames(), std::vector<Drawn>{itemAt(Ground, kCameraPoint)});

    g_map.clean();
    m->getMapView()->draw(kMapRect, nullptr, kT0 + 100 * kMs);
    EXPECT_EQ(takeFrames(), std::vector<Drawn>{});
    m->destroy();
}

// Sprites of another size loaded while a view is shown (the map widget is made before the game data):
// its next frame buffer holds the tiles at their new size, as the tiles and its source are placed.
TEST_F(MapViewDrawTest, AViewShownBeforeSpritesOfAnotherSizeDrawsAtTheirSize)
{
    view->draw(kMapRect, nullptr, kT0);
    ASSERT_EQ(g_drawQueue->getFrameBufferSize(), Size(18 * 32, 14 * 32));

    const std::string png = pngtest::makePng(1, 1, 8, 6, pngtest::rgbaRows(1, {1, 2, 3, 255}));
    writeFile(m_sandbox.writeDir() / "large.cwm", sprfile::cwm(1, 64, {{"1", png}}));
    ASSERT_TRUE(g_sprites.loadSpr("/large.cwm"));
    g_drawQueue = DrawQueuePtr(new DrawQueue);
    view->draw(kMapRect, nullptr, kT0);
    EXPECT_EQ(g_drawQueue->getFrameBufferSize(), Size(18 * 64, 14 * 64));
    EXPECT_EQ(g_drawQueue->getFrameBufferSrc(), Rect(64, 64, 960, 704));
    EXPECT_EQ(view->getFrameBufferSize(), Size(18 * 64, 14 * 64));
    EXPECT_TRUE(g_sprites.loadSpr("/world.spr")); // the next tests' size
}

TEST_F(MapViewDrawTest, NothingIsRecordedWithoutAFrameOrACamera)
{
    place(kCamera, Ground);
    g_drawQueue = nullptr;
    view->setDrawLights(true);
    view->draw(kMapRect, nullptr, kT0);
    view->drawForeground(kMapRect);
    EXPECT_EQ(view->getLightView(), nullptr);

    g_drawQueue = DrawQueuePtr(new DrawQueue);
    view->setCameraPosition(Position());
    view->drawForeground(kMapRect);
    EXPECT_EQ(g_drawQueue->size(), 0u);
    // Degenerate map rectangles record without failing.
    view->setCameraPosition(kCamera);
    for (const Rect& rect : {Rect(0, 0, 1, 1), Rect(0, 0, 10000, 10000), Rect(0, 0, 10000, 1), Rect()}) {
        view->draw(rect, nullptr, kT0);
        view->drawForeground(rect);
    }
}

// A map widget squeezed to its frame has no area: the map is not drawn, nor may what stands on it be.
// An empty rectangle would not clip the tile widgets at all.
TEST_F(MapViewDrawTest, AMapRectangleWithoutAreaRecordsNoForeground)
{
    place(kCamera, Ground);
    const UIWidgetPtr widget(new UIWidget);
    widget->setSize(Size(20, 10));
    widget->setBackgroundColor(Color::red);
    g_map.getTile(kCamera)->setWidget(widget);
    const auto orc = creature<Monster>();
    orc->setName("Orc");
    g_map.addThing(orc, kCamera);
    const LocalPlayerPtr player(new LocalPlayer);
    GameTestState::setLocalPlayer(g_game, player);
    player->setPosition(kCamera);

    const Rect empty[] = {Rect(10, 20, 0, 0), Rect(10, 20, 0, 5), Rect(10, 20, 5, 0), Rect::fromCorners(10, 20, 8, 18)};
    for (const Rect& mapRect : empty) {
        view->draw(mapRect, nullptr, kT0);
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        view->drawForeground(mapRect);
        EXPECT_EQ(g_drawQueue->size(), 0u) << mapRect;
    }
    const Rect one(10, 20, 1, 1);
    view->draw(one, nullptr, kT0);
    g_drawQueue = DrawQueuePtr(new DrawQueue);
    view->drawForeground(one);
    EXPECT_EQ(textsOf(*g_drawQueue), std::vector<std::string>{"Orc"}) << "a map of one pixel still has a place";
    g_map.getTile(kCamera)->removeWidget();
}

TEST_F(MapViewDrawTest, UndergroundAmbientIsBlackRaisedOnlyByTheMinimumAndTheForcedFeature)
{
    g_map.setLight(Light{200, 215});
    view->setDrawLights(true);
    struct Case
    {
        Position camera;
        float minimum;
        bool forced;
        float intensity;
    };
    const Case cases[] = {
        {kCamera, 0.0f, false, 200 / 255.0f},
        {Position(100, 100, 8), 0.0f, false, 0.0f},
        {Position(100, 100, 8), 0.5f, false, 127 / 255.0f},
        {Position(100, 100, 8), 0.0f, true, 12 / 255.0f},
    };
    for (const Case& c : cases) {
        view->setCameraPosition(c.camera);
        view->setMinimumAmbientLight(c.minimum);
        if (c.forced) g_game.enableFeature(Kav::GameForceLight);
        view->draw(kMapRect, nullptr, kT0);
        ASSERT_NE(view->getLightView(), nullptr);
        EXPECT_FLOAT_EQ(view->getLightView()->getAmbientIntensity(), c.intensity);
        EXPECT_FLOAT_EQ(view->getLightView()->getAmbientColor().rF(), c.intensity);
        EXPECT_EQ(view->getLightView()->getDimension(), view->getDrawDimension());
    }
    EXPECT_FLOAT_EQ(view->getMinimumAmbientLight(), 0.05f);
    g_map.setLight(Light{});
}

// Underground, a square one floor deeper and one step north-west shows at the same point. Its light,
// registered last on that floor, and the same light on the floor above stay two sources: the one above
// lights the solid ground it stands on, which hides the deeper one.
TEST_F(MapViewDrawTest, ALightAtTheSamePointOnTheFloorAboveStillLightsItsOwnGround)
{
    const Position camera(100, 100, 8);
    view->setCameraPosition(camera);
    g_map.addThing(item(Ground), camera);
    const auto deeper = creature<Monster>();
    deeper->setLight(Light{5, 215});
    g_map.addThing(deeper, Position(99, 99, 9));
    const auto above = creature<Monster>();
    above->setLight(Light{5, 215});
    g_map.addThing(above, camera);

    view->setDrawLights(true);
    view->draw(kMapRect, nullptr, kT0);
    const LightView* light = view->getLightView();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->getLightSources().size(), 2u);
    std::vector<uint8> texels;
    light->computeTexels(texels);
    const size_t i = (size_t(kCameraPoint.y / 32) * view->getDrawDimension().width() + kCameraPoint.x / 32) * 4;
    EXPECT_EQ(std::vector<uint8>(texels.begin() + i, texels.begin() + i + 4), (std::vector<uint8>{255, 255, 255, 255}));
}

// A light map whose foreground pass never ran (a map without area) belongs to a frame drawn with
// lights: once they are off it neither gathers the lights of later frames nor darkens the map.
TEST_F(MapViewDrawTest, TurningLightsOffDropsALightMapTheForegroundNeverTook)
{
    place(kCamera, Ground);
    const auto torch = creature<Monster>();
    torch->setLight(Light{5, 215});
    g_map.addThing(torch, kCamera);
    const Rect empty(10, 20, 0, 0);
    view->setDrawLights(true);
    view->draw(empty, nullptr, kT0);
    view->drawForeground(empty);
    ASSERT_NE(view->getLightView(), nullptr) << "left for the next background pass";

    view->setDrawLights(false);
    for (int frame = 0; frame < 3; ++frame) {
        view->draw(empty, nullptr, kT0);
        view->drawForeground(empty);
    }
    EXPECT_EQ(view->getLightView(), nullptr);
    g_drawQueue = DrawQueuePtr(new DrawQueue);
    view->draw(kMapRect, nullptr, kT0);
    view->drawForeground(kMapRect);
    EXPECT_EQ(countOf<LightView>(*g_drawQueue), 0u) << "the map is drawn without a light map";
}

TEST_F(MapViewDrawTest, AWalkerAScriptMovedFarOffIsDrawnWithoutOverflow)
{
    const Position next = kCamera.translated(1, 0);
    place(kCamera, Ground);
    place(next, Ground);
    const CreaturePtr c = creature();
    c->setSpeed(100);
    g_map.addThing(c, kCamera);
    advance(100);
    c->allowAppearWalk();
    g_map.removeThing(c);
    g_map.addThing(c, next);
    advance(10);
    ASSERT_TRUE(c->isWalking());
    setGlobalObject("c", c);
    run("c:setPosition({x = 2^31 - 1, y = 2^31 - 1, z = 7})");
    view->requestVisibleTilesCacheUpdate();
    view->draw(kMapRect, nullptr);
    view->drawForeground(kMapRect);
}

// A map rectangle as wide as the int range puts a creature just east of the visible tiles past the
// int range on the screen: its bars still go to its side of the map, not to the west edge.
TEST_F(MapViewDrawTest, ACreatureBesideAMapWideAsTheIntRangeKeepsItsSide)
{
    const Position east = kCamera.translated(8, 0);
    place(east, Ground);
    const auto orc = creature<Monster>();
    g_map.addThing(orc, east);
    const StaticTextPtr text(new StaticText);
    text->addMessage("Npc", Kav::MessageMode(1), "far");
    g_map.addThing(text, kCamera.translated(40, 0));
    const Rect huge(0, 0, 2147483646, 1574821338); // 15 x 11 tiles in ratio
    view->draw(huge, nullptr, kT0);
    g_drawQueue = DrawQueuePtr(new DrawQueue);
    view->drawForeground(huge);
    std::vector<Rect> bars;
    for (size_t i = 0; i < g_drawQueue->size(); ++i)
        if (const auto* rect = dynamic_cast<const DrawQueueItemFilledRect*>(g_drawQueue->getItem(i)))
            bars.push_back(rect->getRect());
    ASSERT_FALSE(bars.empty());
    for (const Rect& bar : bars)
        EXPECT_GT(bar.left(), huge.width() / 4);
}

// A creature's widget is placed while the square is drawn, which runs its layout scripts: one that
// takes creatures off the squares being drawn leaves the rest of the frame sound.
TEST_F(MapViewDrawTest, ACreatureWidgetScriptThatTakesCreaturesOffLeavesTheDrawingSound)
{
    g_ui.init(false);
    run("function hooked() "
        "  local w = UIWidget.create() w:setLayout(UIVerticalLayout.create(w)) w:resize(10, 6) "
        "  function w:onLayoutUpdate() if not ran then ran = true change() end end "
        "  made[#made + 1] = w "
        "  return w "
        "end");
    const Position east = kCamera.translated(1, 0);
    enum Kind
    {
        Walking,     // onto the east square, moved far off
        UnderACorpse // on a bare square the camera's corpse lies over, cleaned
    };
    const struct
    {
        Kind kind;
        const char* change;
        Position at;       // where the two creatures stand
        size_t thingsLeft; // on that square
    } cases[] = {
        {Walking,
         "for _, c in ipairs(g_map.getTile(spot):getCreatures()) do "
         "  g_map.removeThing(c) g_map.addThing(c, {x = 200, y = 200, z = 7}) "
         "end",
         east, 1},
        {UnderACorpse, "g_map.cleanTile(spot)", kCamera.translated(-1, 0), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        place(kCamera, Ground);
        if (c.kind == Walking) place(east, Ground);
        if (c.kind == UnderACorpse) place(kCamera, Corpse);
        run(stdext::format("ran = false made = {} spot = {x = %d, y = %d, z = %d} function change() %s end", c.at.x,
                           c.at.y, c.at.z, c.change));
        const CreaturePtr a = creature(), b = creature();
        for (const CreaturePtr& one : {a, b}) {
            one->setSpeed(100);
            one->addBottomWidget(argOf<UIWidgetPtr>("hooked()"));
            g_map.addThing(one, c.kind == Walking ? kCamera : c.at);
        }
        if (c.kind == Walking) {
            advance(100);
            for (const CreaturePtr& one : {a, b}) {
                one->allowAppearWalk();
                g_map.removeThing(one);
                g_map.addThing(one, east);
            }
            advance(10);
            ASSERT_TRUE(a->isWalking() && b->isWalking());
        }
        view->requestVisibleTilesCacheUpdate();
        view->draw(kMapRect, nullptr, kT0);
        EXPECT_EQ(eval("return ran"), "true");
        const TilePtr& tile = g_map.getTile(c.at);
        EXPECT_EQ(tile ? tile->getThings().size() : 0u, c.thingsLeft);
        run("for _, w in ipairs(made) do w:destroy() end");
        g_map.clean();
        g_drawQueue = DrawQueuePtr(new DrawQueue);
    }
    g_ui.terminate();
}

// A creature look may carry the attributes that draw it with the square's ground, bottom or top
// things (the last after the creature pass, which at the lowest level leaves out a square's fourth
// creature). A script its widget runs there that adds things to the square leaves the pass sound.
TEST_F(MapViewDrawTest, AWidgetScriptOfACreatureDrawnWithTheItemsThatAddsThingsLeavesTheDrawingSound)
{
    using namespace datfile;
    g_ui.init(false);
    const struct
    {
        const char* look;
        std::string attributes;
        bool groundFirst;
    } cases[] = {
        {"on top", u8(3), false},
        {"ground", u8(0) + u16(150), false},
        {"on bottom, walls after every ground", u8(2), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.look);
        std::vector<std::string> dat = records();
        Group look;
        look.patternX = 4;
        look.sprites.assign(4, 1);
        dat[Last - Ground + 2] = record(c.attributes, {look}); // creature look 2
        writeFile(m_sandbox.writeDir() / "world.dat", file(0x4343, {Last, kCreatureTypes, kEffects, kMissiles}, dat));
        ASSERT_TRUE(g_things.loadDat("/world.dat"));
        setRenderLevel(4);
        if (c.groundFirst) g_game.enableFeature(Kav::GameMapDrawGroundFirst);
        place(kCamera, Ground);
        place(kCamera, Plain); // after the creatures
        run(stdext::format("plain = %d spot = {x = %d, y = %d, z = %d} ran = false "
                           "w = UIWidget.create() w:setLayout(UIVerticalLayout.create(w)) w:resize(10, 6) "
                           "function w:onLayoutUpdate() "
                           "  if ran then return end ran = true "
                           "  for i = 1, 4 do g_map.addThing(Item.create(plain, 1), spot) end "
                           "end",
                           Plain, kCamera.x, kCamera.y, kCamera.z));
        for (int i = 0; i < 4; ++i) {
            const CreaturePtr creature = WorldTest::creature(2);
            if (i == 3) creature->addBottomWidget(argOf<UIWidgetPtr>("w"));
            g_map.addThing(creature, kCamera);
        }
        view->requestVisibleTilesCacheUpdate();
        view->draw(kMapRect, nullptr, kT0);
        EXPECT_EQ(eval("return ran"), "true");
        EXPECT_EQ(g_map.getTile(kCamera)->getThings().size(), 10u);
        run("w:destroy() w = nil");
        g_map.clean();
        g_game.resetFeatures();
        g_drawQueue = DrawQueuePtr(new DrawQueue);
    }
    g_ui.terminate();
}

// A script that a creature's or a square's widget runs while the map widget draws may ask that widget
// to draw its map again, after changing the map. The view is then walking its tile lists and filling
// its light map: the nested call records nothing, and the interrupted pass goes on with what it had.
TEST_F(MapViewDrawTest, AMapWidgetAskedToDrawAgainWhileItDrawsRecordsTheMapOnce)
{
    g_ui.init(false);
    const LocalPlayerPtr player(new LocalPlayer);
    GameTestState::setLocalPlayer(g_game, player);
    player->setPosition(kCamera);
    const UIMapPtr m(new UIMap);
    m->setRect(Rect(0, 0, 482, 354));
    g_dispatcher.poll(); // the geometry change
    m->setCameraPosition(kCamera);
    m->setMultifloor(false);
    m->setDrawLights(true);
    setGlobalObject("m", m);
    // Once placed: grounds on every square of the frame buffer without one, then the map again.
    run(stdext::format("ground = %d made = {} "
                       "function hooked() "
                       "  local w = UIWidget.create() w:setLayout(UIVerticalLayout.create(w)) w:resize(10, 6) "
                       "  function w:onLayoutUpdate() "
                       "    if ran then return end ran = true "
                       "    for x = 92, 109 do for y = 94, 107 do "
                       "      if not g_map.getTile({x = x, y = y, z = 7}) then "
                       "        g_map.addThing(Item.create(ground, 1), {x = x, y = y, z = 7}) "
                       "      end "
                       "    end end "
                       "    m:drawSelf(2) "
                       "  end "
                       "  made[#made + 1] = w "
                       "  return w "
                       "end",
                       Ground));
    const auto grounds = [](const std::vector<Drawn>& frames) {
        return std::count_if(frames.begin(), frames.end(), [](const Drawn& d) { return d.id == Ground; });
    };
    enum Pane
    {
        Background, // a creature's widget
        Foreground  // a square's widget
    };
    for (const Pane pane : {Background, Foreground}) {
        SCOPED_TRACE(pane);
        place(kCamera, Ground);
        place(kCamera.translated(1, 0), Ground);
        place(kCamera.translated(0, 1), Ground);
        run("ran = false");
        if (pane == Background) {
            const CreaturePtr walker = creature();
            walker->addBottomWidget(argOf<UIWidgetPtr>("hooked()"));
            g_map.addThing(walker, kCamera);
        } else {
            g_map.getTile(kCamera)->setWidget(argOf<UIWidgetPtr>("hooked()"));
        }
        m->drawSelf(Fw::MapBackgroundPane);
        if (pane == Foreground) {
            ASSERT_EQ(grounds(takeFrames()), 3);
            m->drawSelf(Fw::MapForegroundPane);
        }
        ASSERT_EQ(eval("return ran"), "true");
        EXPECT_EQ(grounds(takeFrames()), pane == Background ? 3 : 0) << "the squares of the interrupted pass only";
        m->drawSelf(Fw::MapBackgroundPane);
        EXPECT_EQ(grounds(takeFrames()), 18 * 14) << "the next frame shows the new squares";
        g_map.clean();
    }
    run("for _, w in ipairs(made) do w:destroy() end");
    m->destroy();
    g_ui.terminate();
}

} // namespace

// A creature beside a large corpse is drawn after it, by the corpse's square. When that square no
// longer draws the corpse before the tiles are looked at again (filled over, the corpse hidden or
// turned into another item, the correction switched off), the creature is still drawn, once per
// creature pass and effect pass as always.
TEST_F(MapViewDrawTest, ACreatureBesideALargeCorpseStaysWhenTheCorpseSquareChanges)
{
    const Position east = kCamera.translated(1, 0);
    const Drawn standing{ThingCategory::Creature, 1, 0, kCameraPoint};
    struct Case
    {
        const char* what;
        std::function<void(Tile&, Item&)> change;
    };
    const Case cases[] = {
        {"unchanged", [](Tile&, Item&) {}},
        {"filled", [](Tile& t, Item&) { t.setFill(Color::red); }},
        {"corpse hidden", [](Tile&, Item& corpse) { corpse.hide(); }},
        {"corpse turned", [](Tile&, Item& corpse) { corpse.setId(Plain); }},
        {"correction off", [](Tile&, Item&) { g_game.enableFeature(Kav::GameMapIgnoreCorpseCorrection); }},
    };
    for (const Case& c : cases) {
        g_map.clean();
        g_game.disableFeature(Kav::GameMapIgnoreCorpseCorrection);
        place(kCamera, Ground);
        place(east, Ground);
        const ItemPtr corpse = item(Corpse);
        g_map.addThing(corpse, east);
        g_map.addThing(creature(), kCamera);
        view->requestVisibleTilesCacheUpdate();
        for (const bool changed : {false, true}) {
            if (changed) c.change(*g_map.getTile(east), *corpse);
            g_drawQueue = DrawQueuePtr(new DrawQueue);
            view->draw(kMapRect, nullptr, kT0);
            const std::vector<Drawn> frames = takeFrames();
            EXPECT_EQ(std::count(frames.begin(), frames.end(), standing), 2) << c.what << (changed ? ", changed" : "");
        }
    }
    g_game.disableFeature(Kav::GameMapIgnoreCorpseCorrection);
}

// Two map widgets, the second showing the corpse's square at its west edge but not the creature's:
// each rebuild counts the covers in the tiles, and the first view's frames after both rebuilt still
// draw the creature.
TEST_F(MapViewDrawTest, ACreatureBesideALargeCorpseStaysWhenAnotherViewShowsOnlyTheCorpse)
{
    const Position east = kCamera.translated(1, 0);
    const Drawn standing{ThingCategory::Creature, 1, 0, kCameraPoint};
    place(kCamera, Ground);
    place(east, Ground);
    g_map.addThing(item(Corpse), east);
    g_map.addThing(creature(), kCamera);
    const MapViewPtr other(new MapView);
    other->setCameraPosition(east.translated(8, 0)); // the corpse's square in its first column
    for (const MapViewPtr& v : {view, other})
        v->requestVisibleTilesCacheUpdate();
    for (int frame = 0; frame < 2; ++frame) {
        view->draw(kMapRect, nullptr, kT0);
        const std::vector<Drawn> frames = takeFrames();
        EXPECT_EQ(std::count(frames.begin(), frames.end(), standing), 2) << "frame " << frame;
        other->draw(kMapRect, nullptr, kT0);
        ASSERT_EQ(other->getCachedVisibleTiles(7).size(), 1u) << "the corpse's square alone";
        takeFrames();
    }
}
