// The tile's draw passes read back from a fresh draw queue: the order of a frame's frames and their
// points, the elevation and its cap, feature 116, the fill colour, the adaptive limits on creatures and
// effects, walking creatures, hidden things, large corpses and their cover counts, the lower floor's
// light, and the texts and widget over the square.
#include <client/view/LightView.h>
#include <client/world/Effect.h>
#include <client/world/StaticText.h>
#include <client/world/Tile.h>
#include <framework/graphics/DrawQueueItem.h>
#include <framework/ui/UIWidget.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/WorldTiles.h>

using namespace worldtiles;
using ::testing::ElementsAre;

namespace {

const Position kHere(100, 100, 7);
const Point kDest(320, 320);

class TileDrawTest : public WorldTest
{
protected:
    TilePtr stacked(const std::vector<ThingPtr>& things, const Position& pos = kHere)
    {
        const TilePtr t = g_map.createTile(pos);
        for (const ThingPtr& thing : things)
            t->addThing(thing, t->getThingCount());
        return t;
    }
    static void drawFrame(const TilePtr& t, const Point& dest = kDest, LightView* light = nullptr)
    {
        t->drawBottom(dest, light);
        t->drawTop(dest, light);
        t->drawCreatures(dest, light);
        t->drawEffects(dest, light);
    }
    static EffectPtr effect(int id)
    {
        const EffectPtr e(new Effect);
        e->setId(id);
        return e;
    }
    static Drawn creatureAt(Point at) { return {ThingCategory::Creature, 1, 0, at}; }
};

TEST_F(TileDrawTest, AFrameDrawsGroundThenItemsFromTheTopThenCreaturesThenEffectsAndTopItems)
{
    const TilePtr t =
        stacked({item(Ground), item(Border), item(Wall), item(Top), creature(), item(Plain), item(Table)});
    t->addThing(effect(3), -1);
    drawFrame(t);
    // Creatures twice: by their own pass and again under the effects.
    EXPECT_THAT(takeFrames(),
                ElementsAre(itemAt(Ground, kDest), itemAt(Border, kDest), itemAt(Wall, kDest), itemAt(Table, kDest),
                            itemAt(Plain, kDest), creatureAt(kDest), creatureAt(kDest),
                            Drawn{ThingCategory::Effect, 3, 0, kDest}, itemAt(Top, kDest)));
}

// Up to version 800 a splash lies among the borders: drawn with them, under whatever lies above it,
// and hiding nothing that lies above it; a frame replayed from the cache draws the same.
TEST_F(TileDrawTest, ASplashAmongTheBordersIsDrawnWithThemUpToVersion800)
{
    g_game.setClientVersion(800);
    const Drawn ground = itemAt(Ground, kDest), splash = itemAt(Splash, kDest), standing = creatureAt(kDest);
    const struct
    {
        const char* what;
        std::vector<uint16> items; // added in this order, each to its own place; 0 a creature
        std::vector<Drawn> drawn;
    } cases[] = {
        {"under a creature", {Ground, 0, Splash}, {ground, splash, standing, standing}},
        {"under a wall and a top item",
         {Ground, Wall, Top, Splash},
         {ground, splash, itemAt(Wall, kDest), itemAt(Top, kDest)}},
        {"under a plain item", {Ground, Plain, Splash}, {ground, splash, itemAt(Plain, kDest)}},
    };
    for (const auto& c : cases) {
        const TilePtr t = g_map.createTile(kHere);
        for (const uint16 id : c.items)
            t->addThing(id == 0 ? ThingPtr(creature()) : ThingPtr(item(id)), -1);
        ASSERT_EQ(t->getThing(1)->getId(), Splash) << c.what;
        for (int frame = 0; frame < 2; ++frame) {
            drawFrame(t);
            EXPECT_EQ(takeFrames(), c.drawn) << c.what << ", frame " << frame;
        }
    }
}

TEST_F(TileDrawTest, ElevationLiftsWhatFollowsUpToTwentyFourPixels)
{
    const TilePtr t =
        stacked({item(Ground), creature(), item(Plain), item(Crate), item(Crate), item(Crate), item(Crate), item(Top)});
    t->addThing(effect(3), -1);
    drawFrame(t);
    const Point up[] = {kDest, kDest - Point(8, 8), kDest - Point(16, 16), kDest - Point(24, 24)};
    // Placed last by hand, the top item stops the item pass at once (it walks down from the top).
    EXPECT_THAT(takeFrames(), ElementsAre(itemAt(Ground, up[0]), creatureAt(up[0]), creatureAt(up[0]),
                                          Drawn{ThingCategory::Effect, 3, 0, up[0]}, itemAt(Top, kDest)));

    const TilePtr crates =
        stacked({item(Ground), creature(), item(Plain), item(Crate), item(Crate), item(Crate), item(Crate)},
                kHere.translated(1, 0));
    crates->addThing(effect(3), -1);
    drawFrame(crates);
    EXPECT_THAT(takeFrames(),
                ElementsAre(itemAt(Ground, up[0]), itemAt(Crate, up[0]), itemAt(Crate, up[1]), itemAt(Crate, up[2]),
                            itemAt(Crate, up[3]), itemAt(Plain, up[3]), creatureAt(up[3]), creatureAt(up[3]),
                            Drawn{ThingCategory::Effect, 3, 0, up[3]}));
    EXPECT_EQ(crates->getDrawElevation(), 24);
    // The next frame starts from the ground again.
    crates->drawBottom(kDest, nullptr);
    EXPECT_EQ(crates->getDrawElevation(), 0);
}

TEST_F(TileDrawTest, GroundFirstDrawsOnlyGroundAndBordersAtTheBottomAndWallsWithTheTop)
{
    g_game.enableFeature(Kav::GameMapDrawGroundFirst);
    const TilePtr t = stacked({item(Ground), item(Border), item(Wall), item(Window), item(Plain)});
    t->drawBottom(kDest, nullptr);
    EXPECT_THAT(takeFrames(), ElementsAre(itemAt(Ground, kDest), itemAt(Border, kDest)));
    t->drawTop(kDest, nullptr);
    EXPECT_THAT(takeFrames(), ElementsAre(itemAt(Wall, kDest), itemAt(Window, kDest), itemAt(Plain, kDest)));
}

TEST_F(TileDrawTest, AFillColourDrawsOneRectangleAndNothingElse)
{
    const TilePtr t = stacked({item(Ground), creature(), item(Plain)});
    t->addThing(effect(3), -1);
    t->setText("sign", Color::white);
    const Color fill(0.5f, 0.0f, 0.0f, 0.5f);
    t->setFill(fill);
    drawFrame(t);
    Point point(500, 500);
    t->drawTexts(point);
    ASSERT_EQ(g_drawQueue->size(), 1u);
    const auto* rect = dynamic_cast<const DrawQueueItemFilledRect*>(g_drawQueue->getItem(0));
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->getRect(), Rect::fromCorners(320, 320, 351, 351));
    EXPECT_EQ(rect->getColor(), fill);

    // Any component off zero by more than 0.001 fills; transparent draws the square again.
    t->setFill(Color(0.0f, 0.0f, 0.0f, 0.0015f));
    t->drawBottom(kDest, nullptr);
    EXPECT_EQ(g_drawQueue->size(), 2u);
    t->setFill(Color(0.0005f, 0.0f, 0.0f, 0.0f));
    takeFrames();
    drawFrame(t);
    EXPECT_FALSE(takeFrames().empty());
}

TEST_F(TileDrawTest, EffectsFromIndexLimitDownToZeroAndCreaturesUpToTheLimit)
{
    const TilePtr t = stacked({item(Ground)});
    for (int i = 0; i < 30; ++i)
        t->addThing(effect(3 + i), -1);
    const auto effectsDrawn = [&] {
        std::vector<int> ids;
        for (const Drawn& d : takeFrames())
            if (d.category == ThingCategory::Effect) ids.push_back(d.id);
        return ids;
    };
    setRenderLevel(0); // 20 effects, 20 creatures
    drawFrame(t);
    std::vector<int> want;
    for (int i = 20; i >= 0; --i)
        want.push_back(3 + i);
    EXPECT_EQ(effectsDrawn(), want) << "21 effects, the one at index 20 first";
    setRenderLevel(4); // 2 effects, 3 creatures
    drawFrame(t);
    EXPECT_EQ(effectsDrawn(), (std::vector<int>{5, 4, 3}));

    const TilePtr crowd =
        stacked({item(Ground), creature(), creature(), creature(), creature(), creature()}, kHere.translated(1, 0));
    crowd->drawCreatures(kDest, nullptr);
    EXPECT_EQ(takeFrames().size(), 3u);
    // A hidden creature does not use up the limit; hidden things are not drawn at all.
    crowd->getThing(1)->hide();
    crowd->getThing(0)->hide();
    crowd->drawBottom(kDest, nullptr);
    crowd->drawCreatures(kDest, nullptr);
    EXPECT_THAT(takeFrames(), ElementsAre(creatureAt(kDest), creatureAt(kDest), creatureAt(kDest)));
}

TEST_F(TileDrawTest, WalkingCreaturesAreDrawnByTheSquaresTheyWalkOver)
{
    const CreaturePtr walker = creature(), standing = creature();
    const TilePtr from = stacked({item(Ground), item(Crate)});
    const TilePtr to = stacked({item(Ground), walker, standing}, kHere.translated(1, 0));
    // Stepping east from here: its position is already the east square, and as the step starts it is
    // drawn a whole square back, by this square.
    walker->walk(from->getPosition(), to->getPosition());
    ASSERT_EQ(walker->getWalkingTile(), from);
    drawFrame(from);
    // Drawn at the east square's point, less this square's elevation, shifted back by its walk offset.
    const Drawn walking = creatureAt(kDest + Point(32, 0) - Point(8, 8) + Point(-32, 0));
    EXPECT_THAT(takeFrames(), ElementsAre(itemAt(Ground, kDest), itemAt(Crate, kDest), walking, walking));

    // Its own square draws only the one standing.
    drawFrame(to, kDest + Point(32, 0));
    EXPECT_THAT(takeFrames(), ElementsAre(itemAt(Ground, kDest + Point(32, 0)), creatureAt(kDest + Point(32, 0)),
                                          creatureAt(kDest + Point(32, 0))));
}

TEST_F(TileDrawTest, CreaturesAndEffectsUnderALargeCorpseAreDrawnAfterIt)
{
    // A 2 x 2 corpse on the south-east square covers the three squares west, north and north-west of it.
    const Position corner = kHere.translated(1, 1);
    const TilePtr nw = stacked({item(Ground), creature()}), ne = stacked({item(Ground)}, kHere.translated(1, 0)),
                  sw = stacked({item(Ground)}, kHere.translated(0, 1)),
                  se = stacked({item(Ground), item(Corpse)}, corner);
    nw->addThing(effect(3), -1);
    const std::vector<std::pair<TilePtr, Point>> view = {
        {nw, kDest}, {ne, kDest + Point(32, 0)}, {sw, kDest + Point(0, 32)}, {se, kDest + Point(32, 32)}};
    for (const auto& [t, dest] : view)
        t->updateLyingCorpseCover();
    EXPECT_EQ(nw->getCoverCount(), 1);
    EXPECT_EQ(ne->getCoverCount(), 1);
    EXPECT_EQ(sw->getCoverCount(), 1);
    EXPECT_EQ(se->getCoverCount(), 0);

    for (const auto& [t, dest] : view)
        drawFrame(t, dest);
    std::vector<Drawn> frames = takeFrames();
    // The corpse's frame is two squares wide and high, its corner on the south-east square.
    const Drawn corpse = itemAt(Corpse, kDest);
    const Drawn shown[] = {corpse, creatureAt(kDest), creatureAt(kDest), Drawn{ThingCategory::Effect, 3, 0, kDest}};
    ASSERT_EQ(frames.size(), 4u + 4u);
    EXPECT_THAT(std::vector<Drawn>(frames.begin() + 4, frames.end()),
                ElementsAre(shown[0], shown[1], shown[2], shown[3]))
        << "after the four grounds";

    // Feature 117 counts no covers and draws no corpse correction: the creature comes first.
    g_game.enableFeature(Kav::GameMapIgnoreCorpseCorrection);
    for (const auto& [t, dest] : view)
        t->updateLyingCorpseCover();
    EXPECT_EQ(nw->getCoverCount(), 0);
    for (const auto& [t, dest] : view)
        drawFrame(t, dest);
    frames = takeFrames();
    ASSERT_EQ(frames.size(), 8u);
    EXPECT_EQ(frames[1], creatureAt(kDest));
    EXPECT_EQ(frames.back(), corpse);
}

TEST_F(TileDrawTest, ASquareLitFromAboveAddsItsLight)
{
    const TilePtr t = stacked({item(Ground)}, Position(100, 100, 8));
    LightView light(nullptr, Size(18, 14), Rect(), Rect(), Color::black, 0.0f);
    drawFrame(t, kDest, &light);
    EXPECT_TRUE(light.getLightSources().empty());
    t->setFlag(Tile::kLowerFloorLightFlag);
    drawFrame(t, kDest, &light);
    ASSERT_EQ(light.getLightSources().size(), 1u);
    EXPECT_EQ(light.getLightSources()[0].center, kDest + Point(16, 16));
    EXPECT_EQ(light.getLightSources()[0].color, 215);
    EXPECT_EQ(light.getLightSources()[0].intensity, 1);
}

TEST_F(TileDrawTest, TimerAndTextStackAboveThePointAndTheWidgetSitsByItsMargins)
{
    const TilePtr t = stacked({item(Ground)});
    t->setText("hi", Color::blue);
    Point point(500, 500);
    t->drawTexts(point);
    ASSERT_EQ(g_drawQueue->size(), 1u);
    // "hi" is 20 x 10: the bubble's left edge is 10 left of the point plus 20, its bottom 4 below.
    EXPECT_EQ(dynamic_cast<const DrawQueueItemText&>(*g_drawQueue->getItem(0)).getPoint(), Point(510, 495));
    EXPECT_EQ(point, Point(500, 500));

    takeFrames();
    t->setTimer(2500, Color::red);
    advance(1000);
    t->drawTexts(point);
    ASSERT_EQ(g_drawQueue->size(), 2u);
    // The countdown "1.5" (30 x 10) 8 pixels up, the text 16 pixels below it.
    EXPECT_EQ(dynamic_cast<const DrawQueueItemText&>(*g_drawQueue->getItem(0)).getPoint(), Point(505, 487));
    EXPECT_EQ(g_drawQueue->getItem(0)->getColor(), Color::red);
    EXPECT_EQ(dynamic_cast<const DrawQueueItemText&>(*g_drawQueue->getItem(1)).getPoint(), Point(510, 503));
    EXPECT_EQ(point, Point(500, 508));

    // A run-out timer draws nothing.
    takeFrames();
    advance(2000);
    point = Point(500, 500);
    t->drawTexts(point);
    EXPECT_EQ(g_drawQueue->size(), 1u);

    const UIWidgetPtr widget(new UIWidget);
    widget->setRect(Rect(1000, 1000, 40, 20));
    widget->setMarginLeft(6);
    widget->setMarginTop(2);
    widget->setMarginBottom(5);
    point = Point(400, 400);
    t->drawWidget(point);
    EXPECT_EQ(point, Point(400, 400)) << "no widget, no move";
    t->setWidget(widget);
    t->drawWidget(point);
    EXPECT_EQ(point, Point(406, 397));
    EXPECT_EQ(widget->getRect(), Rect(406 + 32 - 20, 397 + 32 - 10, 40, 20));
    t->removeWidget();
    EXPECT_TRUE(widget->isDestroyed());
}

} // namespace
