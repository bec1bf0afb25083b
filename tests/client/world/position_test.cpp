// Positions crossing to and from Lua: the table {x, y, z} and the invalid position as nil.
#include <client/world/Position.h>
#include <framework/scripting/LuaException.h>
#include <framework/stdext/cast.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <support/LuaTest.h>

using ::testing::HasSubstr;

namespace {

using PositionTest = OpenLuaTest;

TEST_F(PositionTest, ArgumentsComeFromTablesOnly)
{
    const struct
    {
        // Lua source for the argument. An absent field reads as 0, and so do a table and NaN,
        // while the string '10' counts as the number 10. Fractions are cut towards zero, and large
        // numbers wrap to the field's width: 2^32 + 5 gives x = 5, and 65543 gives z = 7.
        std::string expr;
        Position expected;
    } cases[] = {
        {"{x = 1, y = 2}", Position(1, 2, 0)},
        {"{}", Position(0, 0, 0)},
        {"{x = 1, y = 2, z = 65536 + 7}", Position(1, 2, 7)},
        {"{x = 2^32 + 5, y = -1.5, z = -1}", Position(5, -1, -1)},
        {"{x = '10', y = {}, z = 0/0}", Position(10, 0, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(argOf<Position>(c.expr), c.expected) << c.expr;

    // The bound function does nothing, so the errors below come from converting the argument.
    g_lua.bindGlobal("pos", bindLambda([](const Position&) {}));
    EXPECT_THAT(errorOf("pos(nil)"), HasSubstr("attempt to cast a 'nil' lua value to 'Position'"));
    // A missing argument is reported in the same words as an explicit nil.
    EXPECT_THAT(errorOf("pos()"), HasSubstr("attempt to cast a 'nil' lua value to 'Position'"));
    EXPECT_THAT(errorOf("pos('1 2 3')"), HasSubstr("attempt to cast a 'string' lua value to 'Position'"));

    // Round trip, and the text form.
    g_lua.bindGlobal("same", bindLambda([](const Position& p) { return p; }));
    EXPECT_EQ(eval("local p = same({x = -5, y = 6, z = 7}) return p.x .. ',' .. p.y .. ',' .. p.z"), "-5,6,7");
    // The invalid triple is accepted as a table on the way in and comes back as nil.
    EXPECT_EQ(eval("return type(same({x = 65535, y = 65535, z = 255}))"), "nil");
}

TEST_F(PositionTest, ResultsBecomeNewTablesAndTheInvalidOneNil)
{
    // The invalid position still counts as one result: r.n is 1 although the value is nil.
    EXPECT_EQ(resultOf(Position(), "r.n .. type(v)"), "1nil");
    // Two coordinates of 65535 are not enough to make nil; z must be 255 as well.
    EXPECT_EQ(resultOf(Position(65535, 65535, 7), "v.x .. ',' .. v.y .. ',' .. v.z"), "65535,65535,7");
    EXPECT_EQ(resultOf(Position(-1, 2, -1), "v.x .. ',' .. v.y .. ',' .. v.z"), "-1,2,-1");
    EXPECT_EQ(resultOf(Position(0, 0, 0), "type(v) .. v.x .. ',' .. v.y .. ',' .. v.z"), "table0,0,0");

    // A referenced value is copied: every call gives a new table, and a script's change reaches neither.
    auto kept = std::make_shared<Position>(1, 2, 3);
    g_lua.bindGlobal("kept", bindLambda([kept]() -> const Position& { return *kept; }));
    // Changing a leaves b.x at 1, and the next check shows that the C++ object keeps its own 1.
    EXPECT_EQ(eval("local a, b = kept(), kept() a.x = 99 return tostring(a ~= b) .. b.x"), "true1");
    EXPECT_EQ(kept->x, 1);

    // A position key that reaches Lua as nil is left out instead of failing the call.
    const std::map<Position, LuaObjectPtr> found{{Position(), stdext::make_shared_object<LuaObject>()},
                                                 {Position(1, 2, 7), stdext::make_shared_object<LuaObject>()}};
    // n counts the entries and z is taken from the key seen, so "1:7" means that just the (1, 2,
    // 7) entry arrived.
    EXPECT_EQ(
        resultOf(found,
                 "(function() local n, z = 0 for k in pairs(v) do n, z = n + 1, k.z end return n .. ':' .. z end)()"),
        "1:7");
}

// Fields are read with Lua's normal lookup, so __index supplies the absent ones; a field the table
// holds itself, like x = 1, wins over it.
TEST_F(PositionTest, FieldsOfScriptMetatables)
{
    EXPECT_EQ(argOf<Position>("setmetatable({}, {__index = {x = 4, y = 5, z = 6}})"), Position(4, 5, 6));
    EXPECT_EQ(argOf<Position>("setmetatable({x = 1}, {__index = function(t, k) return 9 end})"), Position(1, 9, 9));

    // x is present, so the first lookup to reach __index, and to fail, is y.
    const std::string failing = "setmetatable({x = 1}, {__index = function(t, k) error('no ' .. k) end})";
    g_lua.bindGlobal("pos", bindLambda([](const Position& p) { return p.x; }));
    EXPECT_THAT(errorOf("pos(" + failing + ")"), HasSubstr("unable to read the field 'y' of a table: test:1: no y"));
    // A call after the failed one works, so the error left the Lua state usable.
    EXPECT_EQ(eval("return pos({x = 8})"), "8");

    run("bad = " + failing);
    g_lua.getGlobal("bad");
    // Reading straight from C++ raises the failure as a LuaException. The table pushed by
    // getGlobal is still to be popped afterwards.
    EXPECT_THROW(g_lua.readValue<Position>(-1), LuaException);
    g_lua.pop();
}

} // namespace
