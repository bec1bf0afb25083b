// g_map from scripts, registered as the program registers it, over the small world of thing types: the
// values that take a table form (positions as keys, sizes, colours, lists) and the refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/MapWorld.h>

using namespace worldtiles;
using namespace mapworld;
using ::testing::HasSubstr;

namespace {

// Scripts run here against the real map global and hand their results back as one string, so a
// whole table can be checked with a single comparison. The fixture builds on MapTest, then
// initialises g_map and publishes two type ids as Lua globals, which lets the Lua text name them.
// Lua globals last from one run or eval to the next within a test, so helpers must be defined, and
// items laid, before the lines that use them.
class MapApiTest : public MapTest
{
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        g_map.init();
        run("Plain, Ground = " + std::to_string(Plain) + ", " + std::to_string(Ground));
    }
};

TEST_F(MapApiTest, ItemsByIdAreKeyedByPositionTables)
{
    // Three items go onto two squares, two of them sharing x 10. The position keys are tables,
    // which Lua compares by identity, so a fresh {x = 10, ...} would find nothing; squares() walks
    // the pairs instead and sorts, since pairs promises no order.
    run(R"lua(
        for _, p in ipairs({{x = 11, y = 10, z = 7}, {x = 10, y = 10, z = 7}, {x = 10, y = 10, z = 7}}) do
            g_map.addThing(Item.create(Plain, 1), p, -1)
        end
        function squares(max)
            local out = {}
            for pos, item in pairs(g_map.findItemsById(Plain, max)) do
                out[#out + 1] = pos.x .. ',' .. pos.y .. ',' .. pos.z .. '=' .. item:getId()
            end
            table.sort(out)
            return table.concat(out, ' ')
        end
    )lua");
    const std::string p = std::to_string(Plain);
    EXPECT_EQ(eval("return squares(10)"), "10,10,7=" + p + " 11,10,7=" + p);
    // A limit of 0 still yields one square.
    EXPECT_EQ(eval("return squares(0)"), "10,10,7=" + p);
    // 2147483648 is one more than a signed 32-bit integer holds, yet it doesn't cut the result
    // short as 0 does.
    EXPECT_EQ(eval("return squares(2147483648)"), "10,10,7=" + p + " 11,10,7=" + p);
    EXPECT_EQ(eval("return #g_map.getTiles(7) .. ',' .. #g_map.getTiles(-1) .. ',' .. #g_map.getTiles(16)"), "2,2,0");
    // Two items shared this square, so after the one at place 0 is removed the other answers at
    // place 0.
    EXPECT_EQ(eval("return tostring(g_map.removeThingByPos({x = 10, y = 10, z = 7}, 0)) .. ',' .. "
                   "g_map.getThing({x = 10, y = 10, z = 7}, 0):getId()"),
              "true," + p);
}

TEST_F(MapApiTest, SizesColoursAndSwitchesInTheirTableForms)
{
    EXPECT_EQ(eval("local r = g_map.getAwareRange() return r.width .. 'x' .. r.height"), "22x18");
    EXPECT_EQ(eval("g_map.setWidth(300) local s = g_map.getSize() return s.width .. 'x' .. s.height"), "300x0");
    // The doubled backslash leaves \n for Lua to read; the description comes back split at it.
    EXPECT_EQ(eval("g_map.setDescription('one\\ntwo') local d = g_map.getDescriptions() return #d .. d[2]"), "2two");
    EXPECT_EQ(eval("g_map.setShowZone(4, true) g_map.setZoneColor(4, {r = 255, g = 0, b = 0, a = 255}) "
                   "local c = g_map.getZoneColor(4) return tostring(c.r > 250) .. ',' .. c.g .. ',' .. tostring(c.a > "
                   "250) .. ',' .. "
                   "tostring(g_map.showZone(4)) .. ',' .. tostring(g_map.showZones())"),
              "true,0,true,true,true");
    EXPECT_EQ(eval("g_map.setForceShowAnimations(false) "
                   "return tostring(g_map.isForcingAnimations()) .. ',' .. tostring(g_map.isShowingAnimations())"),
              "true,true");
    // The old value is turned to text before the call that sets the position, so it shows nil for
    // a centre not yet set.
    EXPECT_EQ(
        eval("local before = tostring(g_map.getCentralPosition()) g_map.setCentralPosition({x = 5, y = 6, z = 7}) "
             "local c = g_map.getCentralPosition() return before .. ',' .. c.x .. ',' .. c.y .. ',' .. c.z"),
        "nil,5,6,7");
    EXPECT_EQ(
        eval("return tostring(g_map.getCreatureById(1)) .. ',' .. tostring(g_map.getTile({x = 1, y = 1, z = 16}))"),
        "nil,nil");
    // An absent square gives nil, but an argument that is no position raises an error.
    EXPECT_THAT(errorOf("g_map.getTile(nil)"), HasSubstr("attempt to cast a 'nil' lua value to 'Position'"));
    EXPECT_THAT(errorOf("g_map.findItemsById('many', 1)"), HasSubstr("attempt to cast"));
}

} // namespace
