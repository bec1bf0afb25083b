// A tile replays what its passes recorded in earlier frames: after each kind of change, a tile drawn
// before the change records what a twin tile drawn for the first time records (every item's kind,
// rectangle, texture, source and colour, the conditions and the light sources).
#include <client/view/LightView.h>
#include <client/world/Effect.h>
#include <client/world/Tile.h>
#include <client/world/TileDrawCache.h>
#include <framework/graphics/DrawQueueItem.h>
#include <framework/markup/ZUMLDocument.h>
#include <framework/ui/UIWidget.h>
#include <functional>
#include <gtest/gtest.h>
#include <support/WorldTiles.h>
#include <typeinfo>

using namespace worldtiles;

namespace {

const Position kHere(100, 100, 7);
const Point kDest(320, 320);

// What a queue recorded, item by item, in a form that compares exactly.
struct Recorded
{
    std::string kind;
    Rect dest;
    const Texture* texture = nullptr;
    Rect src;
    Color color;
    bool operator==(const Recorded& o) const
    {
        return kind == o.kind && dest == o.dest && texture == o.texture && src == o.src && color == o.color;
    }
};

std::ostream& operator<<(std::ostream& out, const Recorded& r)
{
    return out << r.kind << " at " << r.dest.left() << "," << r.dest.top() << " " << r.dest.width() << "x"
               << r.dest.height() << " texture " << r.texture;
}

struct Frame
{
    std::vector<Recorded> items;
    size_t conditions = 0;
    size_t lights = 0;
};

// A stack and what is done to it. `things` makes the stack; `change` acts on the stack's things (and
// the tile) between frames; `dest` and `light` are where and with what the frames after it draw.
struct Case
{
    const char* name;
    std::function<std::vector<ThingPtr>()> things;
    std::function<void(Tile&, std::vector<ThingPtr>&)> change;
    Point dest = kDest;
    bool light = false;
};

class TileDrawReplayTest : public WorldTest
{
protected:
    TilePtr stacked(const std::vector<ThingPtr>& things, const Position& pos)
    {
        const TilePtr t = g_map.createTile(pos);
        for (const ThingPtr& thing : things)
            t->addThing(thing, -1);
        return t;
    }

    // One frame's passes into a fresh queue, and what it recorded.
    Frame drawFrame(Tile& t, const Point& dest, bool withLight)
    {
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        LightView light(nullptr, Size(18, 14), Rect(), Rect(), Color::black, 0.0f);
        LightView* lightView = withLight ? &light : nullptr;
        t.drawBottom(dest, lightView);
        t.drawTop(dest, lightView);
        t.drawCreatures(dest, lightView);
        t.drawEffects(dest, lightView);
        Frame frame;
        for (size_t i = 0; i < g_drawQueue->size(); ++i) {
            DrawQueueItem* item = g_drawQueue->getItem(i);
            Recorded r{typeid(*item).name(), Rect(), item->getTexture().get(), Rect(), item->getColor()};
            if (const auto* rect = dynamic_cast<const DrawQueueItemTexturedRect*>(item)) {
                r.dest = rect->getDest();
                r.src = rect->getSrc();
            }
            frame.items.push_back(r);
        }
        frame.conditions = g_drawQueue->conditionCount();
        frame.lights = light.getLightSources().size();
        // A frame later on the clock, as the next frame would be.
        g_clock.updateTo((g_clock.millis() + 16) * 1000);
        return frame;
    }
};

class TileDrawCacheTest : public TileDrawReplayTest, public ::testing::WithParamInterface<Case>
{
};

ItemPtr itemOf(const std::vector<ThingPtr>& things, size_t i)
{
    return stdext::static_pointer_cast<Item>(things[i]);
}

CreaturePtr creatureOf(const std::vector<ThingPtr>& things, size_t i)
{
    return stdext::static_pointer_cast<Creature>(things[i]);
}

// A creature of look type 1, as the world tests make it.
CreaturePtr walker()
{
    const CreaturePtr c(new Creature);
    Outfit outfit;
    outfit.setId(1);
    c->setOutfit(outfit);
    return c;
}

std::vector<ThingPtr> square()
{
    return {Item::create(Ground, 1), Item::create(Border, 1), Item::create(Plain, 1), Item::create(Table, 1), walker()};
}

// A widget that draws something: a red square of 8 pixels.
UIWidgetPtr badge()
{
    const UIWidgetPtr widget(new UIWidget);
    widget->setSize(Size(8, 8));
    widget->setBackgroundColor(Color::red);
    return widget;
}

// The square's creature changed by `prepare` before it is stacked.
std::function<std::vector<ThingPtr>()> squareWith(std::function<void(Creature&)> prepare)
{
    return [prepare] {
        std::vector<ThingPtr> s = square();
        prepare(*creatureOf(s, 4));
        return s;
    };
}

TEST_P(TileDrawCacheTest, AfterTheChangeATileDrawnBeforeRecordsWhatAFreshTileRecords)
{
    const Case& c = GetParam();
    // Drawn twice before the change: the second frame replays the first.
    std::vector<ThingPtr> things = c.things();
    const TilePtr cached = stacked(things, kHere);
    const Frame first = drawFrame(*cached, kDest, false);
    EXPECT_EQ(drawFrame(*cached, kDest, false).items, first.items);
    c.change(*cached, things);

    // The twin: the same stack, changed the same way, never drawn before.
    std::vector<ThingPtr> twinThings = c.things();
    const TilePtr twin = stacked(twinThings, kHere.translated(4, 0));
    c.change(*twin, twinThings);

    for (int frame = 0; frame < 2; ++frame) {
        const Frame expected = drawFrame(*twin, c.dest, c.light);
        const Frame got = drawFrame(*cached, c.dest, c.light);
        EXPECT_EQ(got.items, expected.items) << "frame " << frame;
        EXPECT_EQ(got.conditions, expected.conditions);
        EXPECT_EQ(got.lights, expected.lights);
    }
    // Widgets a change gave the creatures go with them.
    for (const std::vector<ThingPtr>* stack : {&things, &twinThings})
        for (const ThingPtr& thing : *stack)
            if (thing->isCreature()) static_cast<Creature&>(*thing).clearWidgets();
}

const Case kCases[] = {
    {"Nothing", square, [](Tile&, std::vector<ThingPtr>&) {}},
    {"ThingAdded", square, [](Tile& t, std::vector<ThingPtr>&) { t.addThing(Item::create(Top, 1), -1); }},
    {"ThingRemoved", square, [](Tile& t, std::vector<ThingPtr>& s) { t.removeThing(s[2]); }},
    {"ThingReplaced", square,
     [](Tile& t, std::vector<ThingPtr>& s) {
         t.removeThing(s[3]);
         t.addThing(Item::create(Glass, 1), 3);
     }},
    {"ItemIdChanged", square, [](Tile&, std::vector<ThingPtr>& s) { itemOf(s, 2)->setId(Lens); }},
    {"ItemIdChangedToATopItem", square, [](Tile&, std::vector<ThingPtr>& s) { itemOf(s, 3)->setId(Top); }},
    {"ItemCountChanged", square, [](Tile&, std::vector<ThingPtr>& s) { itemOf(s, 2)->setCount(7); }},
    {"ItemTinted", square,
     [](Tile&, std::vector<ThingPtr>& s) { itemOf(s, 2)->setColor(Color(1.0f, 0.0f, 0.0f, 0.5f)); }},
    {"ItemShaded", square, [](Tile&, std::vector<ThingPtr>& s) { itemOf(s, 3)->setShader("map_shader"); }},
    {"ItemMarked", square, [](Tile&, std::vector<ThingPtr>& s) { itemOf(s, 3)->setMarked("#ff0000"); }},
    {"ItemHidden", square, [](Tile&, std::vector<ThingPtr>& s) { s[1]->hide(); }},
    {"ItemUnmarked",
     [] {
         std::vector<ThingPtr> s = square();
         s[3]->setMarked("#ff0000");
         return s;
     },
     [](Tile&, std::vector<ThingPtr>& s) { s[3]->setMarked(""); }},
    {"ItemShownAgain",
     [] {
         std::vector<ThingPtr> s = square();
         s[1]->hide();
         return s;
     },
     [](Tile&, std::vector<ThingPtr>& s) { s[1]->setHidden(false); }},
    {"ItemTintCleared",
     [] {
         std::vector<ThingPtr> s = square();
         itemOf(s, 2)->setColor(Color(0.0f, 0.0f, 1.0f, 0.5f));
         return s;
     },
     [](Tile&, std::vector<ThingPtr>& s) { itemOf(s, 2)->setColor(Color::alpha); }},
    {"ElevationFromAStackedItem", square,
     [](Tile& t, std::vector<ThingPtr>&) { t.addThing(Item::create(Crate, 1), -1); }},
    {"ElevationItemGoesAway",
     [] {
         std::vector<ThingPtr> s = square();
         s.insert(s.begin() + 2, Item::create(Crate, 1));
         return s;
     },
     [](Tile& t, std::vector<ThingPtr>& s) { t.removeThing(s[2]); }},
    // Up to version 800 a splash is drawn with the borders: under what lies above it.
    {"ClientVersionOfSplashesAmongBorders",
     [] { return std::vector<ThingPtr>{Item::create(Ground, 1), Item::create(Plain, 1), Item::create(Splash, 1)}; },
     [](Tile&, std::vector<ThingPtr>&) { g_game.setClientVersion(800); }},
    {"ThingTypesReloaded", square, [](Tile&, std::vector<ThingPtr>&) { ASSERT_TRUE(g_things.loadDat("/world.dat")); }},
    {"TexturesLetGo", square,
     [](Tile&, std::vector<ThingPtr>&) {
         g_things.getThingType(Ground, ThingCategory::Item)->unloadTextures();
         g_things.getThingType(1, ThingCategory::Creature)->unloadTextures();
     }},
    {"TexturesBuiltAgain", square,
     [](Tile&, std::vector<ThingPtr>&) {
         // Let go and built again before the next frame: the same type, another texture.
         const ThingTypePtr& ground = g_things.getThingType(Ground, ThingCategory::Item);
         ground->unloadTextures();
         ASSERT_TRUE(ground->getTexture(0));
         const ThingTypePtr& look = g_things.getThingType(1, ThingCategory::Creature);
         look->unloadTextures();
         ASSERT_TRUE(look->getTexture(0));
     }},
    {"TypeOpacitySet", square,
     [](Tile&, std::vector<ThingPtr>&) { g_things.getThingType(Plain, ThingCategory::Item)->setOpacity(0.5f); }},
    {"TypeDisplacementSet", square,
     [](Tile&, std::vector<ThingPtr>&) {
         g_things.getThingType(Table, ThingCategory::Item)->setDisplacement(Point(4, 6));
     }},
    // Rectangles beyond what a recording keeps short are drawn as usual.
    {"TypeDisplacementBeyondTheShortRange", square,
     [](Tile&, std::vector<ThingPtr>&) {
         g_things.getThingType(Table, ThingCategory::Item)->setDisplacement(Point(40000, -40000));
     }},
    {"CreatureDisplacementBeyondTheShortRange", square,
     [](Tile&, std::vector<ThingPtr>&) {
         g_things.getThingType(1, ThingCategory::Creature)->setDisplacement(Point(-40000, 0));
     }},
    {"CreatureTypeOpacitySet", square,
     [](Tile&, std::vector<ThingPtr>&) { g_things.getThingType(1, ThingCategory::Creature)->setOpacity(0.5f); }},
    {"DrawPointFarAway", square, [](Tile&, std::vector<ThingPtr>&) {}, Point(1000000, -1000000)},
    // More rectangles in a pass than a recording counts: that pass is drawn as usual.
    {"MoreRectanglesThanARecordingCounts",
     [] {
         g_game.enableFeature(Kav::GameUnlimitedTileThings);
         std::vector<ThingPtr> s = square();
         for (int i = 0; i < 300; ++i)
             s.insert(s.end() - 1, Item::create(Plain, 1));
         return s;
     },
     [](Tile& t, std::vector<ThingPtr>& s) { t.removeThing(s[2]); }},
    // A patch file sets the opacity in place, as a script's loadZuml does.
    {"TypeOpacityPatched", square,
     [](Tile&, std::vector<ThingPtr>&) {
         const ZUMLDocumentPtr doc = ZUMLDocument::parseString("opacity: 0.5\n");
         g_things.getThingType(Plain, ThingCategory::Item)->unserializeZuml(doc);
     }},
    {"DrawPointMoved", square, [](Tile&, std::vector<ThingPtr>&) {}, Point(-40, 96)},
    {"LightViewGiven", square, [](Tile&, std::vector<ThingPtr>&) {}, kDest, true},
    {"GroundFirstFeature", square,
     [](Tile&, std::vector<ThingPtr>&) { g_game.enableFeature(Kav::GameMapDrawGroundFirst); }},
    {"CreatureTurned", square, [](Tile&, std::vector<ThingPtr>& s) { creatureOf(s, 4)->setDirection(Kav::East); }},
    {"CreatureOutfitChanged", square,
     [](Tile&, std::vector<ThingPtr>& s) {
         Outfit outfit;
         outfit.setId(2);
         creatureOf(s, 4)->setOutfit(outfit);
     }},
    {"CreatureStepping", square,
     [](Tile&, std::vector<ThingPtr>& s) {
         creatureOf(s, 4)->computeWalkOffset(12, false);
         creatureOf(s, 4)->updateWalkAnimation(12);
     }},
    {"CreatureHidden", square, [](Tile&, std::vector<ThingPtr>& s) { s[4]->hide(); }},
    {"CreatureMarked", square, [](Tile&, std::vector<ThingPtr>& s) { s[4]->setMarked("#00ff00"); }},
    {"CreatureShownAgain",
     [] {
         std::vector<ThingPtr> s = square();
         s[4]->hide();
         return s;
     },
     [](Tile&, std::vector<ThingPtr>& s) { s[4]->show(); }},
    {"CreatureMarkCleared",
     [] {
         std::vector<ThingPtr> s = square();
         s[4]->setMarked("#00ff00");
         return s;
     },
     [](Tile&, std::vector<ThingPtr>& s) { s[4]->setMarked(""); }},
    {"CreatureSquareShown", square,
     [](Tile&, std::vector<ThingPtr>& s) { creatureOf(s, 4)->showStaticSquare(Color::red); }},
    {"CreatureSquareHidden", squareWith([](Creature& c) { c.showStaticSquare(Color::red); }),
     [](Tile&, std::vector<ThingPtr>& s) { creatureOf(s, 4)->hideStaticSquare(); }},
    {"CreatureTimedSquareShown", square,
     [](Tile&, std::vector<ThingPtr>& s) { creatureOf(s, 4)->addTimedSquare(5); }},
    {"CreatureTopWidgetAdded", square,
     [](Tile&, std::vector<ThingPtr>& s) { creatureOf(s, 4)->addTopWidget(badge()); }},
    {"CreatureBottomWidgetAdded", square,
     [](Tile&, std::vector<ThingPtr>& s) { creatureOf(s, 4)->addBottomWidget(badge()); }},
    {"CreatureDirectionalWidgetAdded", square,
     [](Tile&, std::vector<ThingPtr>& s) { creatureOf(s, 4)->addDirectionalWidget(badge()); }},
    {"CreatureWidgetsCleared", squareWith([](Creature& c) { c.addTopWidget(badge()); }),
     [](Tile&, std::vector<ThingPtr>& s) { creatureOf(s, 4)->clearWidgets(); }},
    {"CreatureInAnItemLook", square,
     [](Tile&, std::vector<ThingPtr>& s) {
         Outfit outfit;
         outfit.setCategory(0); // an item look
         outfit.setAuxId(Plain);
         creatureOf(s, 4)->setOutfit(outfit);
     }},
    {"CreatureStepEnded", squareWith([](Creature& c) { c.computeWalkOffset(12, false); }),
     [](Tile&, std::vector<ThingPtr>& s) { creatureOf(s, 4)->terminateWalk(); }},
    // The squares the passes replay at once and those they leave to the usual drawing.
    {"EffectAdded", square,
     [](Tile& t, std::vector<ThingPtr>&) {
         const EffectPtr effect(new Effect);
         effect->setId(3);
         t.addThing(effect, -1);
     }},
    {"SecondCreatureAdded", square, [](Tile& t, std::vector<ThingPtr>&) { t.addThing(walker(), -1); }},
    {"CreatureRemoved", square, [](Tile& t, std::vector<ThingPtr>& s) { t.removeThing(s[4]); }},
    {"CreatureWalking", square,
     [](Tile&, std::vector<ThingPtr>& s) {
         const Position at = s[4]->getPosition();
         creatureOf(s, 4)->walk(at.translated(-1, 0), at);
     }},
};

INSTANTIATE_TEST_SUITE_P(Changes, TileDrawCacheTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The stack's types are marked used while the tile replays them, as drawing them would: the periodic
// check never lets their textures go from under a square on view.
TEST_F(TileDrawReplayTest, TexturesOfAReplayedStackStayInUse)
{
    const TilePtr t = stacked(square(), kHere);
    drawFrame(*t, kDest, false);
    const TexturePtr ground = g_things.getThingType(Ground, ThingCategory::Item)->getTexture(0);
    const TexturePtr look = g_things.getThingType(1, ThingCategory::Creature)->getTexture(0);
    // Past the check's idle time, a frame each second, each followed by the check.
    for (int second = 0; second < 90; ++second) {
        drawFrame(*t, kDest, false);
        advance(1000 - 16);
    }
    EXPECT_TRUE(g_things.getThingType(Ground, ThingCategory::Item)->hasTexturesLoaded());
    EXPECT_EQ(g_things.getThingType(Ground, ThingCategory::Item)->getTexture(0), ground);
    EXPECT_EQ(g_things.getThingType(1, ThingCategory::Creature)->getTexture(0), look);
}

// A square's rectangles beyond those kept in its cache go to the heap, and all come back in order,
// also after shrinking below the cache's room again.
TEST(TileDrawCacheRects, KeepOrderWhenSpillingToTheHeapAndBack)
{
    TileDrawCache::Rects<2> rects;
    const auto rectAt = [](int x) { return DrawQueue::PlainRect{Rect(x, 0, 32, 32), nullptr, Rect(), Color::white}; };
    const auto lefts = [&] {
        std::vector<int> out;
        for (const DrawQueue::PlainRect& rect : rects)
            out.push_back(rect.dest.left());
        return out;
    };
    for (int x : {1, 2, 3, 4})
        rects.push_back(rectAt(x));
    EXPECT_EQ(lefts(), (std::vector<int>{1, 2, 3, 4}));
    rects.resize(3);
    EXPECT_EQ(lefts(), (std::vector<int>{1, 2, 3}));
    rects.resize(1);
    EXPECT_EQ(lefts(), (std::vector<int>{1}));
    for (int x : {5, 6, 7})
        rects.push_back(rectAt(x));
    EXPECT_EQ(lefts(), (std::vector<int>{1, 5, 6, 7}));
    rects.clear();
    EXPECT_TRUE(rects.empty());
}

} // namespace
