// Towns, houses, creature types and spawns as scripts reach them after the client's registration: the
// create functions, the temple position's two names, g_towns' null town, the loaders' failures as Lua
// errors or log lines, and spawns placed from a script.
#include <client/Client.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/Files.h>
#include <support/GameDataXml.h>
#include <support/LogLines.h>
#include <support/LuaTest.h>
#include <support/WriteDirSandbox.h>

using ::testing::StartsWith;

namespace {

// The managers as the program starts them.
void restartManagers()
{
    // Runs before and after each test of the fixture, so towns, houses, creature types and spawns
    // left by one test do not reach the next.
    gamexml::restartGameData();
}

class HousesCreaturesApiTest : public LuaTest
{
protected:
    // Does the whole start itself: the sandbox is checked first, the managers are restarted, and
    // the Lua state is opened before the framework's and then the client's names are registered in
    // it.
    void SetUp() override
    {
        ASSERT_TRUE(m_sandbox.ok());
        restartManagers();
        g_lua.init();
        luaapi::registerFramework();
        Client::registerLuaFunctions();
    }
    void TearDown() override
    {
        // Each script call must leave the Lua stack as it found it; a value left behind by a test
        // shows up here.
        EXPECT_EQ(g_lua.stackSize(), 0);
        // Closing the state releases the objects that script globals such as t, h and s still
        // hold, and this happens before the managers are restarted.
        g_lua.closeState();
        restartManagers();
    }

    // The name is relative to the write directory: "monsters/rat.xml" here is '/monsters/rat.xml'
    // to a script.
    void put(const std::string& name, const std::string& text) { writeFile(m_sandbox.writeDir() / name, text); }

    WriteDirSandbox m_sandbox{"houses-creatures-api"};
};

TEST_F(HousesCreaturesApiTest, CreateIgnoresArgumentsAndTheTemplePositionHasTwoNames)
{
    // The name stays empty and the id 0 although arguments were passed, and a position that was
    // not set reaches Lua as nil.
    EXPECT_EQ(eval("local t = Town.create('Thais', 7) return t:getName() .. '|' .. t:getId() .. '|' .. "
                   "tostring(t:getPos())"),
              "|0|nil");
    EXPECT_EQ(eval("local h = House.create(5) return h:getId() .. '|' .. h:getName() .. '|' .. tostring(h:getEntry())"),
              "0||nil");
    EXPECT_EQ(eval("local s = Spawn.create() return s:getRadius() .. '|' .. tostring(s:getCenterPos())"), "0|nil");
    EXPECT_EQ(eval("local c = CreatureType.create() return c:getName() .. '|' .. c:getSpawnTime() .. '|' .. "
                   "c:getOutfit().type"),
              "|0|128");
    EXPECT_EQ(eval("return Town.create() == Town.create()"), "false");

    // Each name writes once and the other reads it back, so both must work on the same position.
    run("t = Town.create() t:setTemplePos({x = 100, y = 200, z = 7})");
    EXPECT_EQ(eval("local p = t:getPos() return p.x .. ',' .. p.y .. ',' .. p.z"), "100,200,7");
    run("t:setPos({x = 1, y = 2, z = 3})");
    EXPECT_EQ(eval("local p = t:getTemplePos() return p.x .. ',' .. p.y .. ',' .. p.z"), "1,2,3");

    // g_towns: lookups fall back to the null town until the map's clean drops it, which also empties
    // g_houses and the spawns.
    run("t:setId(4) t:setName('Carlin') g_towns.addTown(t) "
        "local b = Town.create() b:setId(9) b:setName('Ab Dendriel') g_towns.addTown(b) g_towns.sort()");
    // Id 77 is unknown and gives the null town with id 0. Ab Dendriel was added second and has the
    // higher id, 9 against 4, so finding it first shows that the sort goes by name.
    EXPECT_EQ(eval("return g_towns.getTownByName('Carlin'):getId() .. '|' .. g_towns.getTown(77):getId() .. '|' .. "
                   "g_towns.getTowns()[1]:getName()"),
              "4|0|Ab Dendriel");
    run("local h = House.create() h:setId(3) g_houses.addHouse(h) g_creatures.addSpawn({x = 10, y = 10, z = 7}, 1)");
    run("g_map.clean()");
    EXPECT_EQ(eval("return tostring(g_towns.getTown(77)) .. '|' .. tostring(g_towns.getTownByName('Carlin')) .. '|' "
                   ".. #g_towns.getTowns() .. #g_houses.getHouseList() .. #g_creatures.getSpawns()"),
              "nil|nil|000");
}

TEST_F(HousesCreaturesApiTest, HousesFromTheirFileAndTheDoorOverflowAsALuaError)
{
    // House 7 has no name in the file and is given one made from its id. It also stands before
    // house 2, and the list keeps that order.
    put("houses.xml", "<houses><house houseid=\"7\"/><house houseid=\"2\" name=\"Villa\" townid=\"3\"/></houses>");
    run("g_houses.load('/houses.xml')");
    EXPECT_EQ(eval("return g_houses.getHouse(7):getName()"), "Unnamed house #7");
    // The answer is three parts run together: 2 houses, the name "Unnamed house #7", and 1 house
    // in town 3.
    EXPECT_EQ(eval("local l = g_houses.getHouseList() return #l .. l[1]:getName() .. #g_houses.filterHouses(3)"),
              "2Unnamed house #71");
    // House names are matched with case: 'villa' does not find "Villa".
    EXPECT_EQ(eval("return tostring(g_houses.getHouse(8)) .. tostring(g_houses.getHouseByName('villa'))"), "nilnil");

    run("h = g_houses.getHouseByName('Villa') h:addDoor(Item.create()) h:addDoor(Item.create())");
    // With two doors, id 2 is already past the end, while id 1 is accepted below.
    EXPECT_THAT(errorOf("h:removeDoorById(2)"),
                StartsWith("C++ call failed: Failed to remove door of id 2 (would overflow), max id: 2\n"));
    EXPECT_EQ(errorOf("h:removeDoorById(1)"), "ok");

    LogLines log;
    // A missing house file gives one log line and no Lua error, unlike the missing monster file in
    // the next test.
    run("g_houses.load('/none.xml')");
    EXPECT_EQ(log.lines().size(), 1u);
    run("g_houses.removeHouse(7) g_houses.clear()");
    EXPECT_EQ(eval("return #g_houses.getHouseList()"), "0");
}

TEST_F(HousesCreaturesApiTest, CreatureTypesAndSpawnsFromScripts)
{
    put("monsters/rat.xml", gamexml::creatureFile("rat", R"(type="21" head="3")"));
    put("monsters/monsters.xml", gamexml::monstersIndex({"rat"}));
    EXPECT_THAT(errorOf("g_creatures.loadNpcs('/npcs')"),
                StartsWith("C++ call failed: NPCs folder '/npcs' was not found.\n"));
    EXPECT_THAT(errorOf("g_creatures.loadMonsters('/monsters/none.xml')"),
                StartsWith("C++ call failed: unable to open file '/monsters/none.xml'"));
    run("g_creatures.loadMonsters('/monsters/monsters.xml')");
    EXPECT_EQ(eval("return tostring(g_creatures.isLoaded()) .. #g_creatures.getCreatures()"), "true1");

    // Creature names are found whatever their case, and the stored name starts with a capital
    // although the file was made with "rat".
    run("rat = g_creatures.getCreatureByName('RAT')");
    // "Rat213" is the name followed by look type 21 and head 3.
    EXPECT_EQ(eval("return rat:getName() .. rat:getOutfit().type .. rat:getOutfit().head"), "Rat213");
    EXPECT_EQ(eval("return g_creatures.getCreatureByLook(21) == rat"), "true");

    run("s = g_creatures.addSpawn({x = 100, y = 100, z = 7}, 2) s:addCreature({x = 101, y = 99, z = 7}, rat)");
    EXPECT_EQ(eval("local c = s:getCreatures() return #c .. tostring(c[1] == rat)"), "1true");
    // The position is 2 squares from the centre on both axes, so the area is a square and its
    // corner counts. The floor is not compared: z is 1 here and 7 at the centre.
    EXPECT_EQ(eval("return g_creatures.getSpawnForPlacePos({x = 102, y = 102, z = 1}) == s"), "true");
    // This lookup wants the exact centre, floor included, so z 6 instead of 7 finds nothing.
    EXPECT_EQ(eval("return tostring(g_creatures.getSpawn({x = 100, y = 100, z = 6}))"), "nil");
    EXPECT_NE(errorOf("g_creatures.getSpawn(nil)"), "ok");

    LogLines log;
    run("g_creatures.loadSpawns('/none.xml')");
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "ERROR: Failed to load '/none.xml': unable to open file '/none.xml': not found"});
    run("g_creatures.deleteSpawn(s) g_creatures.clearSpawns() g_creatures.clear()");
    EXPECT_EQ(
        eval("return #g_creatures.getSpawns() .. #g_creatures.getCreatures() .. tostring(g_creatures.isSpawnLoaded())"),
        "00false");
}

// A script told of a spawned creature's arrival may empty g_creatures: the spawn being read still
// enters the type it placed, not what was freed with the name table.
TEST_F(HousesCreaturesApiTest, ASpawnKeepsItsTypeWhenAnArrivalEmptiesTheCreatureTypes)
{
    put("monsters/rat.xml", gamexml::creatureFile("rat", R"(type="21")"));
    put("monsters/monsters.xml", gamexml::monstersIndex({"rat"}));
    put("spawns.xml", gamexml::spawnsFile({gamexml::spawnElement(
                          R"(centerx="100" centery="100" centerz="7" radius="2")",
                          {{"monster", "rat", R"(x="1" y="1" z="7" spawntime="60")"}})}));
    // The types must be loaded before the spawns, because the spawn file refers to the monster by
    // its name.
    run("g_creatures.loadMonsters('/monsters/monsters.xml')");
    // The hook runs while loadSpawns is still placing the creature, so the type table is emptied
    // in the middle of the load.
    run("Creature.onAppear = function() g_creatures.clear() end");
    run("g_creatures.loadSpawns('/spawns.xml')");
    run("Creature.onAppear = nil");
    // The type is still readable through the spawn after g_creatures was cleared, with the 60 from
    // the spawn file as its spawn time.
    EXPECT_EQ(eval("local c = g_creatures.getSpawn({x = 100, y = 100, z = 7}):getCreatures() "
                   "return #c .. '|' .. c[1]:getName() .. '|' .. c[1]:getSpawnTime()"),
              "1|Rat|60");
}

} // namespace
