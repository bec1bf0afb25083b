// Tiles over a small world of item, creature and effect types: the stack's order by priority and
// version, explicit places and the ten-thing cap, effects, removal, the top-thing queries, walkability,
// the square's nature and state (timer, texts, widget, flags), the lower floor's light, and the
// minimap record a tile gives.
#include <client/world/Effect.h>
#include <client/world/LocalPlayer.h>
#include <client/world/Minimap.h>
#include <client/world/StaticText.h>
#include <client/world/Tile.h>
#include <framework/ui/UIWidget.h>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/WorldTiles.h>

using namespace worldtiles;

namespace {

// The tests share this square. Floor 7 matters for the light test, where things on floor 7 mark
// the square on floor 8.
const Position kHere(100, 100, 7);

// An item that counts what the tile tells it.
class CountingItem : public Item
{
public:
    // Neither override calls the base handler, so such an item does nothing but count when the
    // tile notifies it.
    void onAppear() override { ++appeared; }
    void onDisappear() override { ++disappeared; }
    int appeared = 0, disappeared = 0;
};

class TileTest : public WorldTest
{
protected:
    // Gives the tile already at the position when there is one, with what it holds. A test that
    // needs an empty square again uses createTile, directly or through stacked.
    TilePtr tile(const Position& pos = kHere) { return g_map.getOrCreateTile(pos); }

    // A tile holding exactly these things, bottom first (placed by explicit stack positions).
    TilePtr stacked(const std::vector<ThingPtr>& things, const Position& pos = kHere)
    {
        // createTile puts an empty tile in place of an earlier one at the same position, which
        // lets table-driven tests build one stack after another on kHere.
        const TilePtr t = g_map.createTile(pos);
        // The place is the current count, so each thing goes on the end whatever its priority.
        // This allows stacks that automatic placing would order otherwise, such as a ground above
        // a border.
        for (const ThingPtr& thing : things)
            t->addThing(thing, t->getThingCount());
        return t;
    }

    // Changes the creature it is given and returns the same pointer, so a call can stand inline in
    // a table of stacks.
    static CreaturePtr invisible(CreaturePtr c)
    {
        Outfit outfit;
        outfit.setCategory(2);
        outfit.setAuxId(13);
        c->setOutfit(outfit);
        return c;
    }

    // Items and creatures have different pointer types, so a bare braced list of both has no
    // common type to deduce. Naming the element type here also lets such a list stand inside a
    // gtest macro, where the call's parentheses shield its commas.
    static std::vector<ThingPtr> things(std::initializer_list<ThingPtr> list) { return list; }
};

TEST_F(TileTest, ThingsLieByPriorityNewestItemsLowestAndBordersInArrivalOrder)
{
    // One ground, two equal borders, a top item and two equal plain items: the pairs show how ties
    // are broken, which differs between borders and plain items.
    const ItemPtr ground = item(Ground), border1 = item(Border), border2 = item(Border), top = item(Top);
    const ItemPtr a = item(Plain), b = item(Plain);
    // The variable hides the fixture's function of the same name from its own declaration on,
    // hence the explicit this.
    const CreaturePtr creature = this->creature();
    const TilePtr t = tile();
    // Arrival in a scrambled order; only arrival order among equals counts.
    for (const ThingPtr& thing : things({a, creature, border1, b, top, ground, border2}))
        t->addThing(thing, -1);
    // border1 arrived before border2 and stays below it, while b arrived after a and still lies
    // below it.
    EXPECT_EQ(t->getThings(), things({ground, border1, border2, top, creature, b, a}));
    EXPECT_EQ(a->getPosition(), kHere);
    EXPECT_EQ(a->getStackPos(), 6);
    EXPECT_EQ(creature->getStackPos(), 4);
    EXPECT_EQ(t->getThing(6), a);
    // Seven things fill places 0 to 6, so 7 is the first place past the end; a negative place
    // gives null as well.
    EXPECT_EQ(t->getThing(7), nullptr);
    EXPECT_EQ(t->getThing(-1), nullptr);
    EXPECT_EQ(t->getItems().size(), 6u);
    EXPECT_EQ(t->getCreatures(), std::vector<CreaturePtr>{creature});

    // 255 is the automatic place too; any other place is min(place, count).
    const ItemPtr c = item(Plain), d = item(Plain), e = item(Plain);
    // Ground, two borders, the top item and the creature take places 0 to 4, so the newest plain
    // item lands at 5, beneath b and a.
    t->addThing(c, 255);
    EXPECT_EQ(t->getThingStackPos(c), 5);
    // An explicit place ignores priority: the plain item goes below even the ground and shifts the
    // rest up by one.
    t->addThing(d, 0);
    EXPECT_EQ(t->getThingStackPos(d), 0);
    // Nine things lie here by now, so min(50, 9) puts this one at 9. It is the tenth thing, which
    // still fits under the cap; one more would push something out.
    t->addThing(e, 50);
    EXPECT_EQ(t->getThingStackPos(e), int(t->getThings().size()) - 1);
}

TEST_F(TileTest, CreaturesAmongEqualsGoFirstUpToVersion853UnlessInArrivalOrder)
{
    const struct
    {
        // The cases lie on both sides of the change between 853 and 854. Place -2 asks for arrival
        // order whatever the version, and 255 acts as -1 does.
        int version, stackPos;
        bool arrivalOrder;
    } cases[] = {{853, -1, false}, {854, -1, true}, {853, -2, true}, {1100, -2, true}, {760, 255, false}};
    for (const auto& c : cases) {
        g_game.setClientVersion(c.version);
        const CreaturePtr first = creature(), second = creature();
        const ItemPtr ground = item(Ground);
        const TilePtr t = g_map.createTile(kHere);
        t->addThing(ground, -1);
        t->addThing(first, c.stackPos);
        t->addThing(second, c.stackPos);
        // At 853 with place -1, the first creature takes place 1, then the second takes place 1
        // and moves the first to 2. In arrival order the second goes to 2 instead.
        const auto want = c.arrivalOrder ? things({ground, first, second}) : things({ground, second, first});
        EXPECT_EQ(t->getThings(), want) << c.version << " " << c.stackPos;
    }
}

TEST_F(TileTest, TheEleventhThingIsDroppedEvenWhenItIsTheNewOneUnlessFeature121)
{
    // Ten things, then a top item: it lies above the ground, and the oldest plain item (now eleventh) goes.
    TilePtr t = tile();
    const ItemPtr ground = item(Ground);
    t->addThing(ground, -1);
    std::vector<ItemPtr> plains;
    // Each new plain item goes in at place 1, right above the ground, so after nine rounds the
    // first one made has risen to place 9.
    for (int i = 0; i < 9; ++i) {
        plains.push_back(item(Plain));
        t->addThing(plains.back(), -1);
    }
    ASSERT_EQ(t->getThings().size(), 10u);
    // The top item goes in at place 1 and moves the oldest plain item from 9 to 10, past the last
    // place allowed.
    t->addThing(item(Top), -1);
    EXPECT_EQ(t->getThings().size(), 10u);
    EXPECT_EQ(t->getThingStackPos(plains.front()), -1);

    // Ten ground-like things: a new common item lies eleventh and is dropped itself, told it disappeared.
    t = g_map.createTile(kHere);
    for (int i = 0; i < 10; ++i)
        t->addThing(item(Border), -1);
    // Built directly instead of through item(), because the test needs the counters; it therefore
    // has to be given its id by hand before it is added, as its priority comes from its type.
    const stdext::shared_object_ptr<CountingItem> late(new CountingItem);
    late->setId(Plain);
    t->addThing(late, -1);
    EXPECT_EQ(t->getThings().size(), 10u);
    EXPECT_EQ(t->getThingStackPos(late), -1);
    // A thing dropped by the cap gets the same notice as one that is removed, even though it was
    // dropped by its own arrival.
    EXPECT_EQ(late->disappeared, 1);

    // The tile is already full when the feature is switched on. The next two adds both stay, 10 +
    // 2 = 12, so the cap is judged at each add and not fixed when the tile is made.
    g_game.enableFeature(Kav::GameUnlimitedTileThings);
    t->addThing(item(Plain), -1);
    t->addThing(item(Plain), -1);
    EXPECT_EQ(t->getThings().size(), 12u);
}

TEST_F(TileTest, EffectsKeepTheirOwnListWithTopEffectsFirst)
{
    const TilePtr t = tile();
    t->addThing(item(Ground), -1);
    EffectPtr plain(new Effect), top(new Effect), other(new Effect);
    plain->setId(1);
    top->setId(TopEffect);
    other->setId(3);
    // Place 0 is passed for all three, yet plain stays ahead of other: the place has no say for
    // effects, and only the top effect moves to the front.
    for (const EffectPtr& e : {plain, top, other})
        t->addThing(e, 0);
    EXPECT_EQ(t->getEffects(), (std::vector<EffectPtr>{top, plain, other}));
    // The count covers the stack and the effects, 1 + 3, while getThings gives the stack alone.
    // Code that loops over the stack must not take its bound from getThingCount.
    EXPECT_EQ(t->getThingCount(), 4);
    EXPECT_EQ(t->getThings().size(), 1u);
    // The argument is an effect's id, not its index in the list: 3 finds the effect given id 3,
    // although it lies at index 2.
    EXPECT_EQ(t->getEffect(3), other);
    EXPECT_EQ(t->getEffect(9), nullptr);
    // An effect has no place in the stack, but it does learn its position from the tile.
    EXPECT_EQ(t->getThingStackPos(plain), -1);
    EXPECT_EQ(plain->getPosition(), kHere);

    const TilePtr onlyEffects = tile(Position(101, 100, 7));
    onlyEffects->addThing(EffectPtr(new Effect), -1);
    // Emptiness looks at the stack alone, so it does not mean that a tile can be erased: a running
    // effect still has to be drawn and keeps the tile.
    EXPECT_TRUE(onlyEffects->isEmpty());
    EXPECT_TRUE(onlyEffects->hasDrawables());
    EXPECT_FALSE(onlyEffects->canErase());

    EXPECT_TRUE(t->removeThing(top));
    EXPECT_EQ(t->getEffects(), (std::vector<EffectPtr>{plain, other}));
}

TEST_F(TileTest, RemovingTellsTheThingItDisappearedEvenWhenItWasNotThere)
{
    const TilePtr t = tile();
    const stdext::shared_object_ptr<CountingItem> thing(new CountingItem), stranger(new CountingItem);
    t->addThing(thing, -1);
    EXPECT_EQ(thing->appeared, 1);
    EXPECT_TRUE(t->removeThing(thing));
    EXPECT_EQ(thing->disappeared, 1);
    EXPECT_TRUE(t->isEmpty());
    // The result tells whether the thing was found; the notice goes out either way, so a handler
    // cannot take it as proof that the thing lay here.
    EXPECT_FALSE(t->removeThing(stranger));
    EXPECT_EQ(stranger->disappeared, 1);
    EXPECT_FALSE(t->removeThing(nullptr));
    EXPECT_EQ(thing->getPosition(), kHere) << "the thing keeps its position";
}

TEST_F(TileTest, CleanEmptiesTheStackAndDropsTheWidgetButKeepsEffectsTextsAndTimer)
{
    const TilePtr t = tile();
    t->addThing(item(Ground), -1);
    t->addThing(creature(), -1);
    t->addThing(EffectPtr(new Effect), -1);
    t->setText("sign", Color::white);
    t->setTimer(5000, Color::red);
    const UIWidgetPtr widget(new UIWidget);
    // clean() destroys the widget as well as letting go of it, so a holder of the pointer is left
    // with a destroyed widget.
    t->setWidget(widget);
    t->clean();
    EXPECT_TRUE(t->isEmpty());
    EXPECT_EQ(t->getWidget(), nullptr);
    EXPECT_TRUE(widget->isDestroyed());
    EXPECT_EQ(t->getEffects().size(), 1u);
    EXPECT_EQ(t->getText(), "sign");
    // The full 5000 ms are still left because the test never advances the clock.
    EXPECT_EQ(t->getTimer(), 5000);
}

TEST_F(TileTest, TopThingQueriesOverTheirStacks)
{
    using Query = ThingPtr (*)(const Tile&);
    // Lambdas that capture nothing convert to one plain function pointer type, which lets queries
    // with different parameters share a table. The point given to the Ex queries lies far outside
    // the square, so they find no creature under it and answer with an item.
    const std::map<std::string, Query> queries = {
        {"top", [](const Tile& t) { return t.getTopThing(); }},
        {"look", [](const Tile& t) { return t.getTopLookThing(); }},
        {"lookEx", [](const Tile& t) { return t.getTopLookThingEx(Point(500, 500)); }},
        {"use", [](const Tile& t) { return t.getTopUseThing(); }},
        {"move", [](const Tile& t) { return t.getTopMoveThing(); }},
        {"multiUse", [](const Tile& t) { return t.getTopMultiUseThing(); }},
        {"multiUseEx", [](const Tile& t) { return t.getTopMultiUseThingEx(Point(500, 500)); }},
    };
    // The stack (C a creature) and, per query, the index of the answer (-1: nil).
    const struct
    {
        // Item ids and the character 'C' share one list of ints, so no item id used here may equal
        // the code of 'C', or it would be built as a creature.
        std::vector<int> stack;
        std::map<std::string, int> answers;
    } cases[] = {
        // The table cannot be moved, so the thing under it is meant.
        {{Ground, Table, Plain},
         {{"top", 1}, {"look", 1}, {"lookEx", 1}, {"use", 1}, {"move", 0}, {"multiUse", 1}, {"multiUseEx", 1}}},
        // Nothing but ground-like things.
        {{Ground, Border, Wall, Top},
         {{"top", 3}, {"look", 0}, {"lookEx", 0}, {"use", 3}, {"move", 0}, {"multiUse", 3}, {"multiUseEx", 3}}},
        // A splash stands for the thing under it; dust is not looked at.
        {{Ground, Splash, Dust},
         {{"top", 1}, {"look", 1}, {"lookEx", 1}, {"use", 2}, {"move", 1}, {"multiUse", 0}, {"multiUseEx", 0}}},
        {{Ground, 'C', Lever},
         {{"top", 2}, {"look", 1}, {"lookEx", 2}, {"use", 2}, {"move", 2}, {"multiUse", 1}, {"multiUseEx", 2}}},
        {{Ground, 'C'},
         {{"top", 1}, {"look", 1}, {"lookEx", 0}, {"use", 0}, {"move", 1}, {"multiUse", 1}, {"multiUseEx", 0}}},
        {{Ground, Splash},
         {{"top", 1}, {"look", 1}, {"lookEx", 1}, {"use", 0}, {"move", 1}, {"multiUse", 0}, {"multiUseEx", 0}}},
        {{},
         {{"top", -1}, {"look", -1}, {"lookEx", -1}, {"use", -1}, {"move", -1}, {"multiUse", -1}, {"multiUseEx", -1}}},
    };
    // With a creature between ground and lever, look answers the creature at 1, while lookEx finds
    // none under its far point and answers the lever at 2. With no lever above the creature,
    // lookEx falls back to the ground at 0.
    for (const auto& c : cases) {
        std::vector<ThingPtr> stack;
        for (const int id : c.stack)
            stack.push_back(id == 'C' ? ThingPtr(creature()) : ThingPtr(item(uint16(id))));
        const TilePtr t = stacked(stack);
        // The answers are indexes into this list, so they mean something only if the tile holds
        // the things in exactly this order; otherwise the test stops here.
        ASSERT_EQ(t->getThings(), stack);
        for (const auto& [name, index] : c.answers)
            EXPECT_EQ(queries.at(name)(*t), index < 0 ? nullptr : stack[index])
                << name << " on a stack of " << c.stack.size() << " starting " << (c.stack.empty() ? 0 : c.stack[0])
                << (c.stack.size() > 1 ? " then " + std::to_string(c.stack[1]) : "");
    }
}

TEST_F(TileTest, TopCreatureIsAnotherBeforeTheLocalPlayerThenWalkersThenOneArriving)
{
    const LocalPlayerPtr player = creature<LocalPlayer>();
    const CreaturePtr monster = creature<Monster>(), walker = creature(), arriving = creature();
    // The local player lies in the same stack as the monster and is passed over for it; with the
    // monster gone, the player becomes the answer.
    TilePtr t = stacked(things({item(Ground), player, monster}));
    EXPECT_EQ(t->getTopCreature(), monster);
    EXPECT_EQ(t->getTopMultiUseThing(), monster);
    t->removeThing(monster);
    EXPECT_EQ(t->getTopCreature(), player);

    t = stacked(things({item(Ground)}));
    EXPECT_EQ(t->getTopCreature(), nullptr);
    // A walking creature is kept in a list apart from the stack, which here holds just the ground.
    t->addWalkingCreature(walker);
    EXPECT_EQ(t->getTopCreature(), walker);
    // Taken off again so that it cannot answer in place of the arriving creature below.
    t->removeWalkingCreature(walker);

    // A neighbour's creature still stepping onto this square counts until its step ends.
    const TilePtr east = stacked(things({item(Ground), arriving}), kHere.translated(1, 0));
    // Its step lasts 150000 / 200 = 750 ms.
    arriving->walk(kHere.translated(-1, 0), kHere);
    EXPECT_EQ(t->getTopCreature(), arriving);
    // One millisecond short of the step's 750, so that the next advance lands exactly on its end.
    advance(749);
    EXPECT_EQ(t->getTopCreature(), arriving);
    advance(1);
    EXPECT_EQ(t->getTopCreature(), nullptr);
    // This step starts on the square but ends south of it. The target decides, not the start.
    arriving->walk(kHere, kHere.translated(0, 1));
    EXPECT_EQ(t->getTopCreature(), nullptr) << "a step elsewhere";
    // The speed has to change before walk(), since the step's duration comes from it.
    arriving->setSpeed(0);
    arriving->walk(kHere.translated(-1, 0), kHere);
    EXPECT_EQ(t->getTopCreature(), nullptr) << "a step of no duration";
}

TEST_F(TileTest, TopCreatureUnderAPointSearchesTheSquaresAroundAndTheLocalPlayerLast)
{
    const LocalPlayerPtr player = creature<LocalPlayer>();
    const CreaturePtr monster = creature<Monster>(), neighbour = creature();
    const TilePtr t = stacked(things({item(Ground), player}));
    EXPECT_EQ(t->getTopCreatureEx(Point(10, 10)), player);
    // A square is 32 pixels wide, so x = 40 lies 8 pixels into the square to the east, where
    // nobody stands yet.
    EXPECT_EQ(t->getTopCreatureEx(Point(40, 10)), nullptr);
    t->addThing(monster, -1);
    EXPECT_EQ(t->getTopCreatureEx(Point(10, 10)), monster) << "others before the local player";

    // A creature of the east square drawn half a square to the west covers this square's right half.
    stacked(things({item(Ground), neighbour}), kHere.translated(1, 0));
    // Stepping east onto it, 16 of 32 pixels done (an update every 23 ms of its 750 ms step).
    neighbour->walk(kHere, kHere.translated(1, 0));
    // 391 ms is 17 updates of 23 ms, and 391 * 32 / 750 is 16.7, so 16 whole pixels are done. One
    // update earlier, at 368 ms, it would be 15.7 and the offset still -17.
    advance(391);
    ASSERT_EQ(neighbour->getWalkOffset(), Point(-16, 0));
    // Shifted 16 pixels west, the neighbour covers x from 16 to 47 as seen from this square. That
    // takes in 20 and 40 but not 10, where the monster answers again.
    EXPECT_EQ(t->getTopCreatureEx(Point(20, 10)), neighbour);
    EXPECT_EQ(t->getTopLookThingEx(Point(20, 10)), neighbour);
    EXPECT_EQ(t->getTopCreatureEx(Point(40, 10)), neighbour) << "its own square's left half";
    EXPECT_EQ(t->getTopCreatureEx(Point(10, 10)), monster);
}

TEST_F(TileTest, WalkabilityWithPassableInvisibleAndLocalCreatures)
{
    // Gives the player as a plain creature pointer, the type invisible() takes and returns.
    const auto player = [this] { return CreaturePtr(creature<Player>()); };
    const struct
    {
        const char* what;
        std::vector<ThingPtr> stack;
        // The two answers belong to isWalkable(false), where creatures may block, and
        // isWalkable(true), where they do not count. A row that differs between them is blocked by
        // a creature alone.
        bool walkable, ignoringCreatures;
    } cases[] = {
        {"ground", {item(Ground)}, true, true},
        {"no ground", {item(Plain)}, false, false},
        {"ground not at the bottom", {item(Border), item(Ground)}, false, false},
        {"a pillar", {item(Ground), item(Pillar)}, false, false},
        {"a monster", {item(Ground), creature<Monster>()}, false, true},
        {"an invisible monster", {item(Ground), invisible(creature<Monster>())}, true, true},
        {"an invisible player", {item(Ground), invisible(player())}, false, true},
        {"the local player", {item(Ground), creature<LocalPlayer>()}, true, true},
        {"a passable monster",
         {item(Ground),
          [this] {
              // The creature has to be changed before it joins the stack, so a lambda called on
              // the spot builds it inside the table.
              const CreaturePtr c = creature<Monster>();
              c->setPassable(true);
              return c;
          }()},
         true,
         true},
    };
    for (const auto& c : cases) {
        const TilePtr t = stacked(c.stack);
        EXPECT_EQ(t->isWalkable(false), c.walkable) << c.what;
        EXPECT_EQ(t->isWalkable(true), c.ignoringCreatures) << c.what;
    }
    EXPECT_TRUE(stacked(things({item(Ground), creature<Monster>()}))->hasBlockingCreature());
    EXPECT_FALSE(stacked(things({item(Ground), creature<LocalPlayer>()}))->hasBlockingCreature());
}

TEST_F(TileTest, TheSquaresNatureFromItsThings)
{
    const TilePtr t = stacked(things({item(Ground), item(Border), item(Window), item(Crate), item(Corpse)}));
    EXPECT_EQ(t->getGround()->getId(), Ground);
    EXPECT_TRUE(t->isPathable());
    EXPECT_FALSE(t->isFullGround());
    EXPECT_FALSE(t->isFullyOpaque());
    EXPECT_TRUE(t->isBlockingProjectile());
    EXPECT_FALSE(t->isLookPossible());
    EXPECT_TRUE(t->isClickable());
    EXPECT_EQ(t->getElevation(), 1);
    // hasElevation asks for at least the given height: the single raised thing meets 1 but not 2.
    EXPECT_TRUE(t->hasElevation(1));
    EXPECT_FALSE(t->hasElevation(2));
    EXPECT_FALSE(t->isSingleDimension()) << "the corpse covers 2 x 2 squares";
    EXPECT_TRUE(t->mustHookEast());
    EXPECT_FALSE(t->mustHookSouth());
    EXPECT_TRUE(t->blocksLowerFloorsView(false));
    // The last non-zero low byte of the ground-like things from the bottom.
    EXPECT_EQ(t->getMinimapColorByte(), 0x21);
    // A colour set by hand wins over the one worked out from the things, which stay as they were.
    t->overwriteMinimapColor(7);
    EXPECT_EQ(t->getMinimapColorByte(), 7);
    EXPECT_EQ(t->getGroundSpeed(), 150);
    // Until the server sends a speed, the ground's own 150 counts; afterwards the sent value
    // replaces it for this tile.
    t->setServerGroundSpeed(220, true);
    EXPECT_EQ(t->getGroundSpeed(), 220);
    EXPECT_TRUE(t->isBlocking());

    const TilePtr full = stacked(things({item(FullGround), item(Pillar)}), kHere.translated(1, 0));
    EXPECT_TRUE(full->isFullGround());
    EXPECT_TRUE(full->isFullyOpaque());
    EXPECT_FALSE(full->isPathable());
    EXPECT_EQ(full->getMinimapColorByte(), 255);
    EXPECT_TRUE(full->isSingleDimension());

    const TilePtr bare = tile(kHere.translated(2, 0));
    EXPECT_EQ(bare->getGround(), nullptr);
    // Without a ground there is no speed to read, and the tile answers 100.
    EXPECT_EQ(bare->getGroundSpeed(), 100);
    EXPECT_TRUE(bare->isPathable());
    EXPECT_FALSE(bare->isClickable());
    EXPECT_FALSE(bare->blocksLowerFloorsView(true));
    EXPECT_TRUE(bare->canErase());
    bare->setFlag(Tile::kHouseFlag);
    EXPECT_FALSE(bare->isHouseTile()) << "needs a house id too";
    bare->setHouseId(12);
    EXPECT_TRUE(bare->isHouseTile());
    // The tile still holds no things. The house state set above is what keeps it from being
    // erased.
    EXPECT_FALSE(bare->canErase());

    // What the floor below shows through: a see-through ground never hides it; a wall only in free view.
    const struct
    {
        // The answer depends on the bottom thing and the view together: a wall blocks in free view
        // and not otherwise, while a window blocks outside free view.
        uint16 bottom;
        bool freeView, blocks;
    } views[] = {{SeeThrough, true, false}, {Ground, false, true}, {Wall, true, true},
                 {Wall, false, false},      {Window, false, true}, {Plain, true, false}};
    for (const auto& v : views)
        EXPECT_EQ(stacked(things({item(v.bottom)}))->blocksLowerFloorsView(v.freeView), v.blocks) << v.bottom;
}

TEST_F(TileTest, FlagsSelectionAndText)
{
    const TilePtr t = tile();
    t->setFlags(0x5);
    t->setFlag(0x100);
    // setFlag adds to the bits already set and remFlag takes away just its own: 0x5 with 0x100 is
    // 0x105, and without 0x1 it is 0x104.
    t->remFlag(0x1);
    EXPECT_EQ(t->getFlags(), 0x104u);
    EXPECT_TRUE(t->hasFlag(0x104));
    EXPECT_FALSE(t->hasFlag(0x105)) << "every bit asked for";
    t->select();
    EXPECT_TRUE(t->isSelected());
    t->unselect();
    EXPECT_FALSE(t->isSelected());
    EXPECT_EQ(t->getText(), "");
    t->setText("Depot", Color::blue);
    EXPECT_EQ(t->getText(), "Depot");
}

TEST_F(TileTest, TimerCountsDownOnTheClockAndRefusesMoreThanFiveMinutes)
{
    const TilePtr t = tile();
    EXPECT_EQ(t->getTimer(), 0);
    t->setTimer(5000, Color::red);
    EXPECT_EQ(t->getTimer(), 5000);
    advance(1200);
    EXPECT_EQ(t->getTimer(), 3800);

    LogLines log;
    // One millisecond over the limit. The call is refused as a whole, so neither the time nor the
    // countdown under way changes.
    t->setTimer(300001, Color::blue);
    EXPECT_EQ(t->getTimer(), 3800) << "the running timer stays";
    // ElementsAre wants exactly this one line, so a second warning would fail the test too.
    EXPECT_THAT(log.lines(), ::testing::ElementsAre("WARNING: Max tile timer value is 300000 (300s)!"));

    // Far more than the 3800 ms left: the timer stops at zero and does not go negative.
    advance(10000);
    EXPECT_EQ(t->getTimer(), 0);
    // The limit itself is still allowed.
    t->setTimer(300000, Color::blue);
    EXPECT_EQ(t->getTimer(), 300000);
    t->setTimer(-5, Color::blue);
    EXPECT_EQ(t->getTimer(), 0);
}

// What few squares hold lives in a block the tile makes on first use: each such member reads the same
// whether it is the first to need the block or finds it made by another, through setting and clearing,
// and the tile then counts as erasable and new exactly when the member is clear.
TEST_F(TileTest, RareMembersReadAlikeWithAndWithoutTheBlockMadeBefore)
{
    using Change = std::function<void(Tile&)>;
    const CreaturePtr walker = creature();
    const EffectPtr effect(new Effect);
    effect->setId(3);
    // Shared by reference between the lambdas: set puts a new widget here, and clear and expect
    // then look at that same one.
    UIWidgetPtr widget; // the one set last
    struct Case
    {
        const char* name;
        Change set;
        Change clear; // none when it stays once set
        // The member's reading, and what the tile answers for drawing and erasing, set or not.
        std::function<void(const Tile&, bool)> expect;
    };
    const Case cases[] = {
        {"walking creature", [&](Tile& t) { t.addWalkingCreature(walker); },
         [&](Tile& t) { t.removeWalkingCreature(walker); },
         [&](const Tile& t, bool set) {
             EXPECT_EQ(t.getWalkingCreatures(), set ? std::vector<CreaturePtr>{walker} : std::vector<CreaturePtr>{});
             EXPECT_EQ(t.getTopCreature(), set ? walker : nullptr);
             // A creature walking over the square makes it count as more than one square in size,
             // even with no thing in its stack.
             EXPECT_EQ(t.isSingleDimension(), !set);
         }},
        {"effect", [&](Tile& t) { t.addThing(effect, -1); }, [&](Tile& t) { EXPECT_TRUE(t.removeThing(effect)); },
         [&](const Tile& t, bool set) {
             EXPECT_EQ(t.getEffects(), set ? std::vector<EffectPtr>{effect} : std::vector<EffectPtr>{});
             EXPECT_EQ(t.getEffect(3), set ? effect : nullptr);
             EXPECT_EQ(t.getThingCount(), set ? 1 : 0);
         }},
        {"text", [](Tile& t) { t.setText("sign", Color::white); }, nullptr,
         [](const Tile& t, bool set) { EXPECT_EQ(t.getText(), set ? "sign" : ""); }},
        {"timer", [](Tile& t) { t.setTimer(4000, Color::red); }, nullptr,
         [](const Tile& t, bool set) { EXPECT_EQ(t.getTimer(), set ? 4000 : 0); }},
        {"widget",
         [&](Tile& t) {
             // Each run needs a fresh widget, because the clearing step destroys the one before.
             widget = UIWidgetPtr(new UIWidget);
             t.setWidget(widget);
         },
         [&](Tile& t) {
             t.removeWidget();
             EXPECT_TRUE(widget->isDestroyed());
         },
         [&](const Tile& t, bool set) {
             EXPECT_EQ(t.getWidget(), set ? widget : nullptr);
             EXPECT_EQ(t.clearsQuietly(), !set);
         }},
        {"widget set to none",
         [&](Tile& t) {
             widget = UIWidgetPtr(new UIWidget);
             t.setWidget(widget);
         },
         [&](Tile& t) {
             t.setWidget(nullptr);
             // Setting none merely lets go of the widget, unlike removeWidget, which destroys it.
             EXPECT_FALSE(widget->isDestroyed());
         },
         [&](const Tile& t, bool set) { EXPECT_EQ(t.getWidget(), set ? widget : nullptr); }},
        {"fill", [](Tile& t) { t.setFill(Color::red); }, [](Tile& t) { t.setFill(Color::alpha); },
         [](const Tile& t, bool set) { EXPECT_EQ(t.getFill(), set ? Color::red : Color::alpha); }},
    };
    // What makes the block first in the "beside" runs: a countdown, which stays; the timer's own case
    // takes a text instead.
    const auto other = [](const Case& c) {
        return std::string(c.name) == "timer" ? Change([](Tile& t) { t.setText("other", Color::blue); })
                                              : Change([](Tile& t) { t.setTimer(9000, Color::blue); });
    };
    // Tells which cases give the tile something to draw and so keep it from being erased: the
    // walking creature and the effect. It runs parallel to cases by index, so a case added,
    // removed or moved there needs the same change here.
    const bool passer[] = {true, true, false, false, false, false, false};
    // Counts up across all runs, giving each its own square so that no state carries over from the
    // run before.
    int x = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        for (const bool beside : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (beside ? " beside another" : " alone"));
            const TilePtr t = tile(Position(100 + x++, 100, 7));
            if (beside) other(c)(*t);
            // Read after the other member is set, so the comparisons below show the effect of the
            // case's own member and not of the one beside it.
            const bool erasableBefore = t->canErase();
            c.expect(*t, false);
            c.set(*t);
            c.expect(*t, true);
            EXPECT_EQ(t->hasDrawables(), passer[i]);
            // A text, timer, widget or fill does not keep a tile from being erased; whoever sets
            // one on a bare tile cannot count on it to hold the tile.
            EXPECT_EQ(t->canErase(), erasableBefore && !passer[i]);
            if (!c.clear) continue;
            c.clear(*t);
            c.expect(*t, false);
            EXPECT_FALSE(t->hasDrawables());
            EXPECT_EQ(t->canErase(), erasableBefore);
            // Set again after clearing, it reads as the first time.
            c.set(*t);
            c.expect(*t, true);
            c.clear(*t);
            c.expect(*t, false);
        }
    }
}

TEST_F(TileTest, TranslucentThingsOnFloorSevenLightTheSquareBelow)
{
    const Position above(100, 100, 7), below(100, 100, 8);
    const TilePtr t = stacked(things({item(Ground)}), above);
    // The square below must not exist yet, or the check after adding the glass could not show that
    // the tile was made for the flag.
    EXPECT_EQ(g_map.getTile(below), nullptr);
    const ItemPtr glass = item(Glass), lens = item(Lens);
    t->addThing(glass, -1);
    ASSERT_NE(g_map.getTile(below), nullptr) << "made for the flag";
    EXPECT_TRUE(g_map.getTile(below)->hasFlag(Tile::kLowerFloorLightFlag));
    // A lens keeps the light when the glass goes; it does not itself update it.
    t->addThing(lens, -1);
    // Taking the glass away works the light out again from what is left, and the lens is still
    // there.
    t->removeThing(glass);
    EXPECT_TRUE(g_map.getTile(below)->hasFlag(Tile::kLowerFloorLightFlag));
    // The glass returns so that the last removal is one that updates the light. Taking the lens
    // away first changes nothing below; taking the glass away then finds nothing translucent left
    // and clears the flag.
    t->addThing(glass, -1);
    t->removeThing(lens);
    t->removeThing(glass);
    EXPECT_FALSE(g_map.getTile(below)->hasFlag(Tile::kLowerFloorLightFlag));

    stacked(things({item(Glass)}), Position(100, 100, 6));
    // This is the square the test began with, so the tile exists and its flags can be read
    // directly.
    EXPECT_EQ(g_map.getTile(Position(100, 100, 7))->getFlags(), 0u) << "only floor 7 lights floor 8";
}

TEST_F(TileTest, StackPositionsAndHooksAskTheThingsOwnTile)
{
    const ItemPtr hanger = item(Hanger), loose = item(Hanger);
    const auto pattern = [](const ItemPtr& i) {
        // Starting from -1 keeps a value that was never written from passing for one of the
        // expected patterns 0, 1 and 2.
        int x = -1, y = -1, z = -1;
        i->computeDrawPatterns(x, y, z);
        return x;
    };
    TilePtr t = stacked(things({item(Ground), item(Wall), hanger}));
    EXPECT_EQ(hanger->getTile(), t);
    EXPECT_EQ(hanger->getStackPos(), 2);
    EXPECT_EQ(pattern(hanger), 1) << "a south wall";
    // The same item is put on a second tile without leaving the first. Its pattern follows the new
    // square, since it finds its tile by its position.
    t = stacked(things({item(Ground), item(Window), hanger}), kHere.translated(1, 0));
    EXPECT_EQ(pattern(hanger), 2) << "an east wall";
    // The item gets a position where no tile was made, so looking up its tile finds nothing.
    loose->setPosition(Position(5, 5, 7));
    EXPECT_EQ(pattern(loose), 0) << "no tile";
    LogLines log;
    EXPECT_EQ(loose->getStackPos(), -1);
    EXPECT_TRUE(log.contains("got a thing with invalid stackpos"));
}

TEST_F(TileTest, MinimapRecordsTheTilesWalkabilityColourAndSpeed)
{
    const Position pos(1000, 1000, 7), other(1001, 1000, 7), gone(1002, 1000, 7);
    g_minimap.updateTile(pos, stacked(things({item(Ground), item(Border), creature<Monster>()}), pos));
    g_minimap.updateTile(other, stacked(things({item(FullGround), item(Pillar)}), other));
    g_minimap.updateTile(gone, nullptr);
    // The speed is kept in tenths: the ground's 150 becomes 15. The monster leaves no mark,
    // because the record describes the square and not who stands on it.
    EXPECT_EQ(g_minimap.getTile(pos), (MinimapTile{Kav::MinimapTileWasSeen, 0x21, 15}));
    EXPECT_EQ(
        g_minimap.getTile(other),
        (MinimapTile{Kav::MinimapTileWasSeen | Kav::MinimapTileNotPathable | Kav::MinimapTileNotWalkable, 255, 0}));
    // A null tile still writes a record, one that counts as empty and not as seen.
    EXPECT_EQ(g_minimap.getTile(gone), (MinimapTile{Kav::MinimapTileEmpty, 255, 1}));
    // The minimap is global, so records left here would be seen by later tests.
    g_minimap.clean();
}

// Up to version 800 a splash lies among the borders; the colours of the borders above it still reach
// the minimap, as they do from version 801 on, whether the square is asked, recorded or described.
TEST_F(TileTest, ASplashAmongTheBordersLeavesTheirColourOnTheMinimap)
{
    for (const int version : {800, 801}) {
        SCOPED_TRACE(version);
        g_game.setClientVersion(version);
        const Position asked(1000, 1000, 7), described(1001, 1000, 7);
        const TilePtr t = g_map.createTile(asked);
        for (const uint16 id : {Ground, Splash, Border})
            t->addThing(item(id), -1);
        // At 800 the border that came last lies above the splash, at place 2; at 801 it goes below
        // the splash, to place 1.
        EXPECT_EQ(t->getThing(1)->getId(), version == 800 ? Splash : Border);
        EXPECT_EQ(t->getMinimapColorByte(), 0x21);
        g_minimap.updateTile(asked, t);
        EXPECT_EQ(g_minimap.getTile(asked).color, 0x21);

        // Described in the order the stack holds them.
        std::vector<ItemPtr> items;
        // New items of the same ids are made for the second square, so that the first tile's own
        // items are not put on two tiles at once.
        for (const ThingPtr& thing : t->getThings())
            items.push_back(item(uint16(thing->getId())));
        g_map.beginSquareDescription(described);
        g_map.addDescribedItems(items.data(), items.size(), described, 0);
        g_map.endSquareDescription();
        EXPECT_EQ(g_minimap.getTile(described).color, 0x21);
        // Both versions use the same two positions. Without this clearing, the colour recorded in
        // the 800 run could make the 801 run pass.
        g_map.cleanTile(asked);
        g_map.cleanTile(described);
        g_minimap.clean();
    }
}

} // namespace
