/*
 * Checks the answers to kind questions and the state a new creature starts with. The first test
 * builds one object of each of five creature classes by default and compares its five kind
 * answers, gathered by kindsOf, with an expected row. The second reads the defaults of a plain
 * Creature.
 */
#include <client/world/LocalPlayer.h>
#include <gtest/gtest.h>

namespace {

struct Kinds
{
    // The expected rows fill these by position, and since the fields are all bool, a changed order
    // would still compile.
    bool creature, player, npc, monster, local;
};

Kinds kindsOf(const Thing& thing)
{
    return {thing.isCreature(), thing.isPlayer(), thing.isNpc(), thing.isMonster(), thing.isLocalPlayer()};
}

} // namespace

TEST(CreatureKinds, EachClassAnswersItsOwnKindQuery)
{
    // Asks through the base type Thing, so the kind must show without knowing the class.
    const auto expect = [](const Thing& thing, Kinds want) {
        const Kinds got = kindsOf(thing);
        EXPECT_EQ(got.creature, want.creature);
        EXPECT_EQ(got.player, want.player);
        EXPECT_EQ(got.npc, want.npc);
        EXPECT_EQ(got.monster, want.monster);
        EXPECT_EQ(got.local, want.local);
        EXPECT_FALSE(thing.isItem());
    };
    expect(Creature(), {true, false, false, false, false});
    expect(Player(), {true, true, false, false, false});
    expect(Npc(), {true, false, true, false, false});
    expect(Monster(), {true, false, false, true, false});
    expect(LocalPlayer(), {true, true, false, false, true});
}

TEST(CreatureKinds, ANewCreatureFacesSouthAtFullHealthOffTheMap)
{
    const Creature creature;
    EXPECT_EQ(creature.getId(), 0u);
    EXPECT_EQ(creature.getHealthPercent(), 100);
    EXPECT_EQ(creature.getDirection(), Kav::South);
    EXPECT_EQ(creature.getOutfit(), Outfit());
    EXPECT_TRUE(creature.isRemoved());
    EXPECT_FALSE(creature.isPassable());
}
