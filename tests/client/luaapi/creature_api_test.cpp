// The Lua names of creatures, players, non-player characters and monsters, registered the way the
// program registers them, over a small world of creature looks: what scripts make and read back, the
// classes each kind reaches scripts as, and the refusals.
#include <client/world/Item.h>
#include <client/world/Player.h>
#include <gmock/gmock.h>
#include <support/CreatureWorld.h>

using namespace creatureworld;
using ::testing::HasSubstr;

namespace {

TEST_F(CreatureTest, AScriptMakesACreatureAndReadsItBack)
{
    run("Walker = " + std::to_string(Walker));
    EXPECT_EQ(eval(R"(
        local c = Creature.create('ignored')
        c:setOutfit({type = Walker, head = 3, body = 4, legs = 5, feet = 6})
        c:setName('Rat')
        c:setHealthPercent(150)
        local o = c:getOutfit()
        return table.concat({c:getClassName(), c:getName(), c:getHealthPercent(), o.type, o.head, o.feet,
                             c:getManaPercent(), c:getSpeed(), c:getDirection(), tostring(c:isRemoved())}, ' ')
    )"),
              "Creature Rat 100 2 3 6 -1 200 2 true");
    // A look beyond the creature types is refused; so is a mana percent read back as a signed byte.
    EXPECT_EQ(eval(R"(
        local c = Creature.create()
        c:setOutfit({type = 99})
        c:setManaPercent(200)
        Thing.setId(c, 77)
        return c:getOutfit().type .. ' ' .. c:getManaPercent() .. ' ' .. c:getId() .. ' ' .. Thing.getId(c)
    )"),
              "128 -56 77 77");
}

TEST_F(CreatureTest, EachKindReachesScriptsAsItsOwnClassWithTheCreatureNames)
{
    const struct
    {
        CreaturePtr creature;
        const char* answer;
    } cases[] = {
        {CreaturePtr(new Monster), "Monster Wolf true false false"},
        {CreaturePtr(new Npc), "Npc Wolf false true false"},
        {CreaturePtr(new Player), "Player Wolf false false true"},
    };
    for (const auto& k : cases) {
        k.creature->setName("Wolf");
        setGlobalObject("c", k.creature);
        EXPECT_EQ(eval("return table.concat({c:getClassName(), c:getName(), tostring(c:isMonster()), "
                       "tostring(c:isNpc()), tostring(c:isPlayer())}, ' ')"),
                  k.answer);
    }
    // The three classes have no names of their own.
    EXPECT_EQ(eval("return tostring(rawget(Monster, 'getName')) .. ' ' .. tostring(next(Player))"), "nil nil");
    EXPECT_EQ(eval("local c = Creature.create() c:setPosition({x = 5, y = 6, z = 7}) "
                   "local p = c:getPrewalkingPosition(false) return p.x .. p.y .. p.z"),
              "567");
    run("c = nil");
    EXPECT_THAT(errorOf("Creature.getName(Item.create(100, 1))"),
                HasSubstr("failed to call a member function because the passed object is nil"));
}

} // namespace
