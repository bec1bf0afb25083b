// The Lua names of tiles, effects, missiles and texts and the map's names for them, registered as the
// program registers them, over a small world of thing types: a tile made by g_map.createTile as an
// init script would, the create functions, the virtual and refused names, the tile's script fields
// under g_game's switch, and the refusals scripts meet.
#include <client/world/Tile.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/WorldTiles.h>

using namespace worldtiles;
using ::testing::HasSubstr;

namespace {

// Lua chunks build up a tile, its stack and its effects, and the C++ side compares the strings
// they return. The fixture adds to WorldTest the ids of four thing types and the position table
// "here" as Lua globals, so the tests share one square by name. Script globals such as tile, a and
// b carry over from run to the evals after it, and many checks depend on the changes made by
// earlier ones, so the order of lines within a test matters.
class TileApiTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        // One chunk holds two statements: the list of ids ends in a number, and the space before
        // "here" is enough for Lua to start the next assignment.
        run("Ground, Plain, Pillar, FourPhases = " + std::to_string(Ground) + ", " + std::to_string(Plain) + ", " +
            std::to_string(Pillar) + ", " + std::to_string(FourPhases) + " here = {x = 100, y = 100, z = 7}");
    }
};

TEST_F(TileApiTest, ClassesHoldTheirNamesAndTheMapItsTileNames)
{
    // pairs walks a table's own entries and does not follow a metatable to the base, so names
    // inherited from Thing stay out of the count.
    const std::string count = "local n = 0 for _ in pairs(%s) do n = n + 1 end return n";
    // The first element spells out std::pair because the bare braces after it give the compiler
    // nothing to deduce the list's type from.
    for (const auto& [table, names] : {std::pair{"Tile", 55},
                                       {"Effect", 2},
                                       {"Missile", 6},
                                       {"StaticText", 8},
                                       {"AnimatedText", 3},
                                       {"g_map", 59}}) {
        // The pattern is copied for each table, since the replace uses up its %s.
        std::string body = count;
        body.replace(body.find("%s"), 2, table);
        EXPECT_EQ(eval(body), std::to_string(names)) << table;
    }
    // No create on tiles and animated texts: the name resolves in the base and finds nothing.
    EXPECT_EQ(eval("return tostring(Tile.create) .. ',' .. tostring(AnimatedText.create)"), "nil,nil");
    EXPECT_EQ(eval("return Effect.create('ignored'):getClassName() .. ',' .. Missile.create():getClassName()"),
              "Effect,Missile");
    // A missile that was given no path has no source, and an absent position reaches Lua as nil.
    EXPECT_EQ(eval("return tostring(Missile.create():getSource())"), "nil");
}

TEST_F(TileApiTest, AnInitScriptStacksItemsOnATileOfTheMap)
{
    // The ground is added second on purpose: it must still end at place 0, below the item that was
    // there first. ids() writes each thing as place:id.
    run(R"lua(
        tile = g_map.createTile(here)
        ground, a, b = Item.create(Ground, 1), Item.create(Plain, 1), Item.create(Plain, 1)
        tile:addThing(a, -1)
        tile:addThing(ground, -1)
        tile:addThing(b, -1)
        function ids(list)
            local out = {}
            for i, thing in ipairs(list) do out[i] = thing:getStackPos() .. ':' .. thing:getId() end
            return table.concat(out, ' ')
        end
    )lua");
    const std::string g = std::to_string(Ground), p = std::to_string(Plain);
    // Both plain items have the same id, so this line can't tell which is which; the next one
    // does, with b at 1 and a at 2.
    EXPECT_EQ(eval("return ids(tile:getThings())"), "0:" + g + " 1:" + p + " 2:" + p);
    EXPECT_EQ(eval("return a:getStackPos() .. ',' .. b:getStackPos()"), "2,1") << "the newest item lies lowest";
    // The top thing is b, at place 1 just above the ground, and not the item with the highest
    // place.
    EXPECT_EQ(eval("return tile:getTopThing():getStackPos()"), "1");
    EXPECT_EQ(eval("return tostring(tile:isWalkable(false)) .. ',' .. tile:getGround():getId()"), "true," + g);
    EXPECT_EQ(eval("return tile:getThingStackPos(a) .. ',' .. tile:getThingCount()"), "2,3");
    EXPECT_EQ(eval("local p = tile:getPosition() return p.x .. ',' .. p.y .. ',' .. p.z"), "100,100,7");
    // The map's lookup and the item's own tile must both lead to the tile that holds the three
    // things.
    EXPECT_EQ(eval("return g_map.getTile(here):getThingCount() .. ',' .. a:getTile():getThingCount()"), "3,3");

    run("tile:addThing(Item.create(Pillar, 1), -1)");
    EXPECT_EQ(eval("return tostring(tile:isWalkable(true))"), "false");
    // The second removal finds the item gone and answers false without raising an error.
    EXPECT_EQ(eval("return tostring(tile:removeThing(a)) .. ',' .. tostring(tile:removeThing(a))"), "true,false");
    // An absent place is nil, which reads as 0: the bottom.
    run("tile:addThing(a)");
    EXPECT_EQ(eval("return a:getStackPos()"), "0");
    // Both calls give nil rather than an error: the first square was never made, and createTile
    // makes none at x 65535.
    EXPECT_EQ(eval("return tostring(g_map.getTile({x = 5, y = 5, z = 7})) .. ',' .. "
                   "tostring(g_map.createTile({x = 65535, y = 5, z = 7}))"),
              "nil,nil");
    EXPECT_EQ(eval("tile:clean() return tostring(tile:isEmpty()) .. ',' .. tostring(tile:getTopThing())"), "true,nil");
}

TEST_F(TileApiTest, EffectsMissilesAndTextsFromScripts)
{
    run(R"lua(
        tile = g_map.getOrCreateTile(here)
        effect = Effect.create()
        effect:setId(FourPhases)
        tile:addThing(effect, -1)
        missile = Missile.create()
        missile:setId(1)
        missile:setPath(here, {x = 103, y = 104, z = 7})
    )lua");
    // The effect counts as a thing, yet the tile still reads as empty; 5 is the id of FourPhases.
    EXPECT_EQ(eval("return tile:getThingCount() .. ',' .. tile:getEffect(FourPhases):getId() .. ',' .. "
                   "#tile:getEffects() .. ',' .. tostring(tile:isEmpty())"),
              "1,5,1,true");
    EXPECT_EQ(eval("return tostring(Thing.isEffect(effect)) .. ',' .. Thing.getId(missile) .. ',' .. "
                   "missile:getDestination().y"),
              "true,1,104");
    // A missile is no Effect, so the name declared on Effect receives nil in its place. The same
    // call through Thing, the base both share, goes through.
    EXPECT_THAT(errorOf("Effect.setId(missile, 2)"),
                HasSubstr("failed to call a member function because the passed object is nil"));
    EXPECT_EQ(errorOf("Thing.setId(missile, 2)"), "ok");
    // An id the effect can't take sets it to 0; it doesn't keep the 5 it had.
    EXPECT_EQ(eval("effect:setId(99) return effect:getId()"), "0");

    // The calls act on one text in turn. A colour list with a single entry is refused, and so is a
    // message from another speaker; the text read at the end shows that neither refusal changed
    // Bob's message.
    EXPECT_EQ(eval("local s = StaticText.create() "
                   "return tostring(s:addMessage('Bob', 1, 'hi')) .. ',' .. tostring(s:addColoredMessage('Bob', 1, "
                   "{'odd'})) .. ',' .. tostring(s:addMessage('Ann', 1, 'x')) .. ',' .. s:getText()"),
              "true,false,false,Bob says:\nhi");
    // Red is tested against 250 and not for exactly 255, which leaves room for a small loss when
    // the colour is converted; zero has to come back exactly.
    EXPECT_EQ(eval("local s = StaticText.create() s:setText('sign') s:setColor({r = 255, g = 0, b = 0, a = 255}) "
                   "local c = s:getColor() return s:getText() .. ',' .. tostring(c.r > 250) .. ',' .. c.g"),
              "sign,true,0");
}

TEST_F(TileApiTest, TheTilesStateAndItsRefusals)
{
    run("tile = g_map.createTile(here)");
    // Flags are bits: 5 is 4 + 1, adding 256 makes 261, and taking 1 away leaves 260. hasFlag(260)
    // then asks for the two bits 256 and 4 together.
    EXPECT_EQ(eval("tile:setFlags(5) tile:setFlag(256) tile:remFlag(1) "
                   "return tile:getFlags() .. ',' .. tostring(tile:hasFlag(260)) .. ',' .. tostring(tile:hasFlag(1))"),
              "260,true,false");
    EXPECT_EQ(eval("tile:setText('Depot', {r = 0, g = 0, b = 255, a = 255}) return tile:getText()"), "Depot");
    // The log has to be listening before the refused call, or its warning would be missed.
    LogLines log;
    // One millisecond over the limit is not shortened to 300000: the timer stays at 0.
    EXPECT_EQ(eval("tile:setTimer(300001, {r = 255, g = 0, b = 0, a = 255}) return tile:getTimer()"), "0");
    EXPECT_THAT(log.lines(), ::testing::ElementsAre("WARNING: Max tile timer value is 300000 (300s)!"));
    EXPECT_EQ(eval("tile:setTimer(2000, {r = 255, g = 0, b = 0, a = 255}) return tile:getTimer()"), "2000");
    EXPECT_EQ(eval("return tostring(tile:canShoot(5)) .. ',' .. tostring(tile:getWidget()) .. ',' .. "
                   "tile:getDrawElevation()"),
              "false,nil,0");
    EXPECT_THAT(errorOf("g_map.getTile(nil)"), HasSubstr("attempt to cast a 'nil' lua value to 'Position'"));
}

TEST_F(TileApiTest, TheTilesScriptFieldsAreCalledOnlyWhenSwitchedOn)
{
    // The first add and removal come before the switch and must leave no trace. After it, "@1"
    // shows that onAddThing runs once the thing is already on the tile, and the last removal, of
    // an item no longer there, calls nothing.
    run(R"lua(
        heard = {}
        tile = g_map.createTile(here)
        tile.onAddThing = function(t, thing) heard[#heard + 1] = 'add ' .. thing:getId() .. '@' .. t:getThingCount() end
        tile.onRemoveThing = function(t, thing) heard[#heard + 1] = 'remove ' .. thing:getId() end
        plain = Item.create(Plain, 1)
        tile:addThing(plain, -1)
        tile:removeThing(plain)
        g_game.enableTileThingLuaCallback(true)
        tile:addThing(plain, -1)
        tile:removeThing(plain)
        tile:removeThing(plain)
    )lua");
    const std::string p = std::to_string(Plain);
    EXPECT_EQ(eval("return table.concat(heard, ' ')"), "add " + p + "@1 remove " + p);
}

// A missile a script laid on a stack is no item: a clean that keeps stacks and items for the next load
// once made it over as one, so the loaded square showed the missile in place of the file's item.
TEST_F(TileApiTest, AScriptsMissileOnAStackIsNeverLoadedAsAnItem)
{
    // The map is cleaned after each save, so each file holds a single square. The comparison pos
    // == here works because ipairs hands back the very table that "here" names.
    run(R"lua(
        there = {x = 60, y = 60, z = 7}
        for _, pos in ipairs({here, there}) do
            local tile = g_map.createTile(pos)
            tile:addThing(Item.create(Ground, 1), -1)
            tile:addThing(Item.create(Plain, 1), -1)
            g_map.saveKavm(pos == here and '/here.kavm' or '/there.kavm')
            g_map.clean()
        end
        function stack(pos)
            local out = {}
            for _, thing in ipairs(g_map.getTile(pos):getThings()) do out[#out + 1] = thing:getClassName() .. thing:getId() end
            return table.concat(out, ' ')
        end
    )lua");
    const std::string loaded = "Item" + std::to_string(Ground) + " Item" + std::to_string(Plain);
    // The missile is laid on "here" both times, so one round loads a file over the missile's own
    // square and the other loads a different square.
    for (const char* square : {"here", "there"}) {
        // Nothing but the tile holds the missile, as nothing holds the items a file's load renews.
        run("local tile = g_map.createTile(here) tile:addThing(Item.create(Ground, 1), -1) "
            "tile:addThing(Missile.create(), -1) tile = nil collectgarbage() collectgarbage() g_map.clean()");
        run(std::string("g_map.loadKavm('/") + square + ".kavm')");
        EXPECT_EQ(eval(std::string("return stack(") + square + ")"), loaded) << square;
        // Without this the first round's loaded square would still be on the map in the second.
        g_map.clean();
    }
}

// A script's point at the integers' edge: moved into a neighbouring square it once overflowed (a
// sanitizer build stopped there). It covers no creature, there or on the neighbours.
TEST_F(TileApiTest, APointAtTheIntegersEdgeCoversNoCreature)
{
    // The creatures stand diagonally at x 99 and x 101, so the x that name() prints tells which
    // square one came from. Only the creature lookup is guarded against nil; the look and use
    // lookups have the ground to fall back on.
    run(R"lua(
        tile = g_map.createTile(here)
        tile:addThing(Item.create(Ground, 1), -1)
        for _, d in ipairs({-1, 1}) do
            local creature = Creature.create()
            creature:setOutfit({type = 1})
            g_map.createTile({x = 100 + d, y = 100 + d, z = 7}):addThing(creature, -1)
        end
        function top(x, y)
            local p = {x = x, y = y}
            local creature = tile:getTopCreatureEx(p)
            local function name(thing)
                return thing:isCreature() and 'creature ' .. thing:getPosition().x or tostring(thing:getId())
            end
            return (creature and name(creature) or 'none') .. ',' .. name(tile:getTopLookThingEx(p)) .. ',' ..
                name(tile:getTopMultiUseThingEx(p))
        end
    )lua");
    const std::string g = std::to_string(Ground);
    EXPECT_EQ(eval("return top(40, 40)"), "creature 101,creature 101,creature 101")
        << "the creature on the square below and right";
    // The lowest and highest 32-bit values are tried together and mixed, so that x and y reach
    // their limits at the same and at opposite ends. With no creature covered, looking and using
    // both answer with the ground's id.
    for (const char* edge : {"-2147483648, -2147483648", "2147483647, 2147483647", "-2147483648, 2147483647"})
        EXPECT_EQ(eval(std::string("return top(") + edge + ")"), "none," + g + "," + g) << edge;
}

} // namespace
