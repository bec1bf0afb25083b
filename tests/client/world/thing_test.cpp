// Things: their start state, the position change notice, stack priorities and positions, the parent
// container of a slot position, the blinking mark, and the answers of a thing without a type.
#include <client/world/Container.h>
#include <client/world/Item.h>
#include <framework/core/Clock.h>
#include <framework/stdext/Stats.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/GameTestState.h>
#include <support/LiveCounts.h>
#include <support/LogLines.h>
#include <support/LuaTest.h>
#include <support/WorldItems.h>

using namespace worlditems;

namespace {

// What the base class leaves to its subclasses, recorded.
class RecordingThing : public Thing
{
public:
    // Answers from a flag, so that one class can stand for a creature or for a plain thing in the
    // priority test.
    bool isCreature() const override { return creature; }
    void onPositionChange(const Position& newPos, const Position& oldPos) override
    {
        // The new position comes first in each pair, as in the call.
        changes.emplace_back(newPos, oldPos);
    }
    bool creature = false;
    std::vector<std::pair<Position, Position>> changes;
};

class ThingTest : public OpenLuaTest
{
protected:
    // The base fixture comes first, then the item types are loaded from the sandbox directory. A
    // failed assertion here keeps the test body from running.
    void SetUp() override
    {
        OpenLuaTest::SetUp();
        ASSERT_TRUE(m_sandbox.ok());
        ASSERT_TRUE(load(m_sandbox));
    }
    // Undone in the opposite order: the game is restarted before the types are unloaded, and the
    // base fixture goes last.
    void TearDown() override
    {
        GameTestState::restart(g_game);
        unload();
        OpenLuaTest::TearDown();
    }

    // A member, so it exists before SetUp checks it and lasts until after TearDown.
    WriteDirSandbox m_sandbox{"thing"};
};

TEST_F(ThingTest, NewThingIsUnplacedUnmarkedAndMadeOfNothing)
{
    // Counts are compared with this start value, since other things may be alive already.
    const int before = liveCount("Things");
    {
        const auto thing = stdext::make_shared_object<RecordingThing>();
        EXPECT_EQ(liveCount("Things"), before + 1);
        EXPECT_EQ(thing->getPosition(), Position(65535, 65535, 255));
        EXPECT_FALSE(thing->isMarked());
        EXPECT_FALSE(thing->isHidden());
        EXPECT_EQ(thing->getId(), 0u);
        // A thing without a type answers with the shared null type instead of a null pointer, so
        // the attribute tests below can be asked of it and are false.
        EXPECT_EQ(thing->getThingType(), g_things.getNullThingType());
        EXPECT_EQ(thing->rawGetThingType(), g_things.getNullThingType().get());
        for (const bool kind : {thing->isItem(), thing->isEffect(), thing->isMissile(), thing->isCreature(),
                                thing->isNpc(), thing->isMonster(), thing->isPlayer(), thing->isLocalPlayer(),
                                thing->isAnimatedText(), thing->isStaticText()})
            EXPECT_FALSE(kind);
        for (const bool test : {thing->isGround(), thing->isStackable(), thing->isContainer(), thing->isMarketable(),
                                thing->isFluidContainer(), thing->isHookSouth(), thing->isTopEffect()})
            EXPECT_FALSE(test);
        EXPECT_EQ(thing->getClothSlot(), 0);
        EXPECT_EQ(thing->getMarketData(), MarketData());
        EXPECT_EQ(thing->getAnimationPhases(), 0);

        // Nowhere, so no stack position; an item of the same position is in "slot" 255.
        LogLines log;
        EXPECT_EQ(thing->getStackPos(), -1);
        EXPECT_THAT(log.firstLines(), ::testing::ElementsAre("ERROR: got a thing with invalid stackpos"));
        // With x at 65535 an item takes its z as the slot, and z is 255 in the invalid position.
        EXPECT_EQ(Item::create(Plain, 1)->getStackPos(), 255);

        // The source of the clone is a temporary that is gone by the end of this statement, so
        // just the recording thing and the copy are counted.
        const ItemPtr copy = Item::create(Plain, 1)->clone();
        EXPECT_EQ(liveCount("Things"), before + 2);
    }
    EXPECT_EQ(liveCount("Things"), before);
}

TEST_F(ThingTest, PositionChangesAreToldOnlyWhenTheyChangeSomething)
{
    const auto thing = stdext::make_shared_object<RecordingThing>();
    thing->setPosition(Position(10, 20, 7));
    // The same position again must give no notice, so two changes are recorded for three calls.
    // The first notice has the invalid position as the old one.
    thing->setPosition(Position(10, 20, 7));
    thing->setPosition(Position(10, 20, 6));
    const std::vector<std::pair<Position, Position>> expected = {{Position(10, 20, 7), Position()},
                                                                 {Position(10, 20, 6), Position(10, 20, 7)}};
    EXPECT_EQ(thing->changes, expected);
    EXPECT_EQ(thing->getPosition(), Position(10, 20, 6));
}

TEST_F(ThingTest, StackPriorityFollowsTheTypeAndSplashesSortWithBordersUpTo800)
{
    const struct
    {
        uint16 id;
        int version;
        // Lower values sort first: ground 0, borders 1, bottom items 2, top items 3, creatures 4
        // and the rest 5. A splash changes from 1 to 5 between versions 800 and 801.
        int priority;
    } cases[] = {
        {Ground, 860, 0}, {Border, 860, 1}, {Bottom, 860, 2}, {Top, 860, 3},
        {Plain, 860, 5},  {Splash, 800, 1}, {Splash, 801, 5}, {Splash, 860, 5},
    };
    for (const auto& c : cases) {
        // Set before the item is made and asked, since a splash's priority depends on the version.
        g_game.setClientVersion(c.version);
        EXPECT_EQ(Item::create(c.id, 1)->getStackPriority(), c.priority) << c.id << " at " << c.version;
    }
    const auto creature = stdext::make_shared_object<RecordingThing>();
    creature->creature = true;
    EXPECT_EQ(creature->getStackPriority(), 4);
    EXPECT_EQ(stdext::make_shared_object<RecordingThing>()->getStackPriority(), 5);
}

TEST_F(ThingTest, SlotPositionsGiveTheSlotAndTheOpenParentContainer)
{
    const ContainerPtr open(new Container(5, 20, "bag", nullptr, false, true, false, 0, 0));
    const ItemPtr item = Item::create(Plain, 1);

    // For x = 65535, the 0x40 bit in y marks a container and the low bits give its id, so 0x45
    // means container 5; z is the slot in it. The slot can be read even while no such container is
    // open, but the parent is null until then.
    item->setPosition(Position(65535, 0x45, 2));
    EXPECT_EQ(item->getStackPos(), 2);
    EXPECT_EQ(item->getParentContainer(), nullptr);
    GameTestState::openContainer(g_game, 5, open);
    EXPECT_EQ(item->getParentContainer(), open);

    // An inventory slot has no container bit; a map position is no slot at all.
    item->setPosition(Position(65535, 3, 0));
    EXPECT_EQ(item->getStackPos(), 0);
    EXPECT_EQ(item->getParentContainer(), nullptr);
    // y is still 0x45, but with x = 100 it is an ordinary coordinate and names no container. The
    // item is not on a tile there, so the stack position is -1 with an error logged.
    item->setPosition(Position(100, 0x45, 7));
    EXPECT_EQ(item->getParentContainer(), nullptr);
    LogLines log;
    EXPECT_EQ(item->getStackPos(), -1);
    EXPECT_TRUE(log.contains("got a thing with invalid stackpos"));

    // A slot of 65535 reads back as the signed 16-bit value.
    item->setPosition(Position(65535, 0x45, -1));
    // This -1 is the slot itself, z read as signed, though it equals the answer for a thing that
    // was not found.
    EXPECT_EQ(item->getStackPos(), -1);
}

TEST_F(ThingTest, MarkBlinksOnceASecondInItsColour)
{
    const ItemPtr item = Item::create(Plain, 1);
    EXPECT_EQ(item->getMarkedColor(), Color::white);

    item->setMarked("red");
    EXPECT_TRUE(item->isMarked());
    const struct
    {
        int64 millis;
        // Alpha falls from 0.6 to 0.1 over half a second and climbs back over the next, 0.1 + 0.5
        // * |t - 500| / 500 with t the milliseconds within the second. At 1999, t is 999 and alpha
        // 0.599; at 123500, t is 500 and alpha 0.1.
        float alpha;
    } cases[] = {{0, 0.6f}, {250, 0.35f}, {500, 0.1f}, {750, 0.35f}, {1999, 0.599f}, {123500, 0.1f}};
    for (const auto& c : cases) {
        // The clock is set by hand, in microseconds, which makes each phase exact.
        g_clock.updateTo(c.millis * 1000);
        const Color color = item->getMarkedColor();
        EXPECT_NEAR(color.aF(), c.alpha, 1e-5) << c.millis;
        // Rebuilt from three channels to drop the blinking alpha, so that the hue can be compared.
        EXPECT_EQ(Color(color.rF(), color.gF(), color.bF()), Color::red);
    }

    item->setMarked("#00ff0080");
    EXPECT_EQ(Color(item->getMarkedColor().rF(), item->getMarkedColor().gF(), 0.0f), Color::green);
    item->setMarked("");
    EXPECT_FALSE(item->isMarked());
    EXPECT_EQ(item->getMarkedColor(), Color::white);
    // Takes the clock off the value set by hand, so that later code does not go on from it.
    g_clock.update();
}

TEST_F(ThingTest, HiddenStateAndTheTypesAttributeTests)
{
    const ItemPtr item = Item::create(Box, 1);
    // hide, show and setHidden act on the same state that isHidden reads.
    item->hide();
    EXPECT_TRUE(item->isHidden());
    item->show();
    EXPECT_FALSE(item->isHidden());
    item->setHidden(true);
    EXPECT_TRUE(item->isHidden());

    // These answers come from the type behind the item's id, not from the item, so they depend on
    // what the fixture loaded.
    EXPECT_TRUE(item->isContainer());
    EXPECT_TRUE(item->isPickupable());
    EXPECT_TRUE(item->isMarketable());
    EXPECT_FALSE(item->isStackable());
    EXPECT_EQ(item->getClothSlot(), 8);
    EXPECT_EQ(item->getMarketData().name, "box");
    EXPECT_EQ(item->getMarketData().category, 5);
    EXPECT_EQ(Item::create(Animated, 1)->getAnimationPhases(), 3);
    EXPECT_TRUE(Item::create(Hanger, 1)->isHangable());
}

} // namespace
