// The Lua names of things, items and containers and the three global functions, registered the way the
// program registers them (the framework's pass, then the client's) over a small set of loaded item
// types: what scripts get back, the casts of positions, the virtual names and the refusals.
#include <client/Client.h>
#include <client/world/Container.h>
#include <client/world/Item.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/LuaTest.h>
#include <support/WorldItems.h>

using namespace worlditems;
using ::testing::HasSubstr;

namespace {

// Items, containers and the global functions are driven from Lua and judged by the strings or
// errors that come back. This fixture brings up the script state itself: the state first, then the
// framework's names, the client's names, the item types, and last the type ids as Lua globals.
// Teardown goes the other way, unloading the types while the state still exists. Most tests are
// tables of script text and expected result, run in a loop that names the failing script.
class WorldApiTest : public LuaTest
{
protected:
    void SetUp() override
    {
        // A failed assertion here ends SetUp and keeps the test body from running, but TearDown
        // still runs.
        ASSERT_TRUE(m_sandbox.ok());
        g_lua.init();
        luaapi::registerFramework();
        Client::registerLuaFunctions();
        ASSERT_TRUE(load(m_sandbox));
        run("Plain, Coins, Fluid, Box, Board = " + std::to_string(Plain) + ", " + std::to_string(Coins) + ", " +
            std::to_string(Fluid) + ", " + std::to_string(Box) + ", " + std::to_string(Board));
    }
    void TearDown() override
    {
        unload();
        // A value left on the Lua stack by a test shows up here, so this has to come before the
        // state is closed. It is an EXPECT so that the state gets closed even when the check
        // fails.
        EXPECT_EQ(g_lua.stackSize(), 0);
        g_lua.closeState();
    }

    // As a member, the sandbox outlives TearDown and is there for the whole test.
    WriteDirSandbox m_sandbox{"worldapi"};
};

TEST_F(WorldApiTest, ItemsAndDirectionsAsAnInitScriptSeesThem)
{
    EXPECT_EQ(eval("return Item.create(Coins, 5):getCount()"), "5");
    // The plain item doesn't take the count of 5 that the coins took: it reads 1.
    EXPECT_EQ(eval("return Item.create(Plain, 5):getCount()"), "1");
    // From (100, 100) to (99, 101) is one step left and one down, as y grows downwards.
    EXPECT_EQ(eval("return getDirectionFromPos({x = 100, y = 100, z = 7}, {x = 99, y = 101, z = 7})"), "6");
    // Without arguments: id 0, count 0; extra arguments are dropped.
    EXPECT_EQ(eval("local i = Item.create() return i:getId() .. ',' .. i:getCountOrSubType()"), "0,0");
    EXPECT_EQ(eval("return Item.create(Coins, 2, 'extra'):getServerId()"), std::to_string(serverId(Coins)));
    // createZub takes the server id, while getId answers with the client id, so the two numbers
    // name the same type.
    EXPECT_EQ(eval("return Item.createZub(" + std::to_string(serverId(Box)) + "):getId()"), std::to_string(Box));
    EXPECT_EQ(eval("return Item.create(Coins, 1):getName()"), "item 106");
}

TEST_F(WorldApiTest, GlobalFunctionsTakePositionTablesOnly)
{
    // Positions that differ only in z have no direction in the plane: the angle is then -1 and the
    // direction 1. One square up, y 100 to 99, gives a quarter turn, 1.5708. Fields left out of a
    // position read as 0. The colour cases wrap the call in a function so that one expression can
    // read four fields of a single result.
    const struct
    {
        std::string call;
        std::string result;
    } cases[] = {
        {"getAngleFromPos({x = 100, y = 100, z = 7}, {x = 100, y = 100, z = 3})", "-1"},
        {"getDirectionFromPos({x = 100, y = 100, z = 7}, {x = 100, y = 100, z = 3})", "1"},
        {"getAngleFromPos({x = 100, y = 100, z = 7}, {x = 101, y = 100, z = 7})", "0"},
        {"getDirectionFromPos({x = 100, y = 100, z = 7}, {x = 101, y = 99, z = 7})", "4"},
        {"getDirectionFromPos({x = 100, y = 100, z = 7}, {x = 100, y = 101, z = 7})", "2"},
        {"string.format('%.4f', getAngleFromPos({x = 100, y = 100}, {x = 100, y = 99}))", "1.5708"},
        {"getDirectionFromPos({}, {x = 2^40 + 1})", "1"}, // the low 32 bits
        {"(function(c) return c.r .. ',' .. c.g .. ',' .. c.b .. ',' .. c.a end)(getOutfitColor(200))",
         "255,255,255,255"},
        {"(function(c) return c.r .. ',' .. c.g .. ',' .. c.b .. ',' .. c.a end)(getOutfitColor(133))",
         "255,255,255,255"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval("return " + c.call), c.result) << c.call;

    // A missing second argument is refused like an explicit nil, and an empty table passes as a
    // position where a string or a number does not.
    for (const char* bad : {"getAngleFromPos(nil, {})", "getDirectionFromPos({})", "getAngleFromPos({}, 'x')",
                            "getDirectionFromPos(5, {})"})
        EXPECT_THAT(errorOf(bad), HasSubstr("lua value to 'Position'")) << bad;
}

TEST_F(WorldApiTest, ThingNamesRunTheObjectsOwnOperations)
{
    // A bare Thing, which is no Item, stands beside the item to show which names belong to the
    // base and which answers change in the subclass.
    setGlobalObject("thing", stdext::make_shared_object<Thing>());
    run("item = Item.create(Box, 1)");
    // The cases run in order on the same item, so the one that expects a nil position must come
    // before those that set one. At x 65535 the stack place is read from z, where 65536 + 3 comes
    // out as 3. The later position keeps its x of -5 and gets 0 for the z it leaves out. "box500"
    // is the name box, category 5, level 0 and trade id 0.
    const struct
    {
        std::string body;
        std::string result;
    } cases[] = {
        {"return Thing.getId(item) == item:getId() and item:getId() == Box", "true"},
        {"return Thing.isItem(item) and not thing:isItem() and not item:isCreature()", "true"},
        {"return thing:getId() .. ',' .. thing:getStackPriority() .. ',' .. thing:getAnimationPhases()", "0,5,0"},
        // Names that scripts reach only through Item.
        {"return tostring(thing.isFluidContainer) .. ',' .. tostring(thing.getClothSlot)", "nil,nil"},
        {"return item:getClothSlot() .. ',' .. tostring(item:isFluidContainer()) .. ',' .. "
         "tostring(item:isContainer())",
         "8,false,true"},
        {"return Item.isGround == Thing.isGround and Item.getPosition == Thing.getPosition", "true"},
        {"return (function(m) return m.name .. m.category .. m.requiredLevel .. m.tradeAs end)(item:getMarketData())",
         "box500"},
        {"return thing:getMarketData().name == '' and not thing:isMarketable()", "true"},
        {"return tostring(item:getPosition()) .. ',' .. tostring(item:getTile()) .. ',' .. "
         "tostring(item:getParentContainer())",
         "nil,nil,nil"},
        {"item:setPosition({x = 65535, y = 0x41, z = 65536 + 3}) return item:getStackPos()", "3"},
        {"item:setPosition({x = -5, y = 12}) local p = item:getPosition() return p.x .. ',' .. p.y .. ',' .. p.z",
         "-5,12,0"},
        {"item:setMarked('red') item:hide() return tostring(item:isHidden())", "true"},
        {"item:setHidden(false) return tostring(item:isHidden())", "false"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.body), c.result) << c.body;

    // An object of another class is nil to a name declared on a subclass; a base name runs the override.
    EXPECT_THAT(errorOf("Item.getId(thing)"),
                HasSubstr("failed to call a member function because the passed object is nil"));
    // An explicit nil meets the same refusal as an object of the wrong class.
    EXPECT_THAT(errorOf("Item.clone(nil)"), HasSubstr("passed object is nil"));
    // Called through the base, setId still runs the item's own version: the server id read next
    // has changed to that of the coins.
    EXPECT_EQ(errorOf("Thing.setId(item, Coins)"), "ok");
    EXPECT_EQ(eval("return item:getServerId()"), std::to_string(serverId(Coins)));
    EXPECT_THAT(errorOf("item:setPosition(nil)"), HasSubstr("attempt to cast a 'nil' lua value to 'Position'"));
    // A string is not parsed into a position, even when it lists three numbers.
    EXPECT_THAT(errorOf("item:setPosition('1,2,3')"), HasSubstr("attempt to cast a 'string' lua value to 'Position'"));
}

TEST_F(WorldApiTest, ItemValuesListsAndClonesFromScripts)
{
    // These cases make their own local items, so they don't depend on one another. An action id
    // keeps 16 bits: 70000 - 65536 = 4464. A custom attribute holds 2^40 whole. Removing the box's
    // item 0 leaves that place nil and the second item stays at index 1; list[1] is index 0, as
    // Lua lists count from one. The clone's text changes without touching the original's.
    const struct
    {
        std::string body;
        std::string result;
    } cases[] = {
        {"local i = Item.create(Board, 1) i:setText('hi') i:setDescription('d') return i:getText() .. "
         "i:getDescription()",
         "hid"},
        {"local i = Item.create(Plain, 1) i:setActionId(70000) i:setUniqueId(3) return i:getActionId() .. ',' .. "
         "i:getUniqueId()",
         "4464,3"},
        {"return tostring(Item.create(Plain, 1):getTeleportDestination())", "nil"},
        {"local i = Item.create(Plain, 1) i:setTeleportDestination({x = 1, y = 2, z = 3}) "
         "local p = i:getTeleportDestination() return p.x + p.y + p.z",
         "6"},
        {"local i = Item.create(Plain, 1) i:setCustomAttribute(65535, 2^40) return i:getCustomAttribute(65535) == 2^40",
         "true"},
        {"local i = Item.create(Plain, 1) i:setTooltip('t') i:setShader('s') i:setQuickLootFlags(5) i:setRarityId(6) "
         "return i:getTooltip() .. i:getShader() .. i:getQuickLootFlags() .. i:getRarityId()",
         "ts56"},
        {"local i = Item.create(Coins, 3) i:setCount(9) return i:getCount() .. ',' .. Item.create(Fluid, "
         "4):getSubType()",
         "9,4"},
        {"local box, a, b = Item.create(Box, 1), Item.create(Coins, 1), Item.create(Coins, 2) "
         "box:addContainerItem(a) box:addContainerItem(b) box:removeContainerItem(0) box:addContainerItemIndexed(a, 5) "
         "local list = box:getContainerItems() "
         "return #box:getContainerItems() .. tostring(list[1]) .. tostring(box:getContainerItem(-1)) .. "
         "box:getContainerItem(1):getCount()",
         "2nilnil2"},
        {"local i = Item.create(Box, 1) i:setText('x') local c = i:clone() c:setText('y') "
         "return i:getText() .. c:getText() .. tostring(c ~= i) .. c:getId()",
         "xytrue" + std::to_string(Box)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.body), c.result) << c.body;
}

TEST_F(WorldApiTest, ContainerNames)
{
    // The arguments come back through the getters below: id 5, capacity 20, name, the box item,
    // has a parent, not unlocked, has pages, size 9, first index 0. Run together, the name and
    // numbers read "bag52090".
    const ContainerPtr bag(new Container(5, 20, "bag", Item::create(Box, 1), true, false, true, 9, 0));
    // The counts 1 and 2 tell the items apart by their place.
    bag->onAddItems({Item::create(Coins, 1), Item::create(Coins, 2)});
    setGlobalObject("bag", bag);
    // getItem counts from 0 and gives nil outside the list, while getItems returns a Lua list
    // counted from 1. The size stays the 9 it was given although two items are held. A slot's
    // position is x 65535, y 64 plus the container id, here 64 + 5 = 69, and the slot as z.
    const struct
    {
        std::string expr;
        std::string result;
    } cases[] = {
        {"bag:getItem(1):getCount() .. ',' .. tostring(bag:getItem(-1)) .. ',' .. tostring(bag:getItem(2))",
         "2,nil,nil"},
        {"#bag:getItems() .. ',' .. bag:getItemsCount() .. ',' .. bag:getItems()[1]:getCount()", "2,2,1"},
        {"(function(p) return p.x .. ',' .. p.y .. ',' .. p.z end)(bag:getSlotPosition(3))", "65535,69,3"},
        {"bag:getName() .. bag:getId() .. bag:getCapacity() .. bag:getSize() .. bag:getFirstIndex()", "bag52090"},
        {"bag:getContainerItem():getId() == Box", "true"},
        {"tostring(bag:hasParent()) .. tostring(bag:isClosed()) .. tostring(bag:isUnlocked()) .. "
         "tostring(bag:hasPages())",
         "truefalsefalsetrue"},
        {"bag:getItem(0):getStackPos() .. ',' .. tostring(bag:getItem(0):getParentContainer())", "0,nil"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval("return " + c.expr), c.result) << c.expr;
}

TEST_F(WorldApiTest, ClassesHoldTheirNamesAndResolveTheRestInTheirBase)
{
    const std::string count = "local n = 0 for _ in pairs(%s) do n = n + 1 end return n";
    // Counting with pairs sees a class's own names, so the 41 of Item leave out what it takes from
    // Thing.
    for (const auto& [table, names] : {std::pair{"Thing", 46}, {"Item", 41}, {"Container", 14}}) {
        std::string body = count;
        body.replace(body.find("%s"), 2, table);
        EXPECT_EQ(eval(body), std::to_string(names)) << table;
    }
    // Both sides must be the same function, which shows that Item finds the name in its base and
    // holds no copy under a different value.
    EXPECT_EQ(eval("return tostring(Item.getUseCount == LuaObject.getUseCount and Container.getClassName ~= nil)"),
              "true");
    // getClassName is inherited, yet it answers with the class of the object it is called on.
    EXPECT_EQ(eval("return Item.create(Plain, 1):getClassName()"), "Item");
}

} // namespace
