// Record fields of script tables whose metatables misbehave. The game's records have their own tests
// (tests/client).
#include <support/LuaTest.h>
#include <framework/scripting/LuaBinder.h>
#include <framework/scripting/LuaException.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/color.h>
#include <framework/stdext/rect.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;

namespace {

using BinderRecordsTest = OpenLuaTest;

TEST_F(BinderRecordsTest, RecordFieldsOfScriptMetatables)
{
    // Inherited fields still work through __index.
    EXPECT_EQ(argOf<TPoint<int>>("setmetatable({}, {__index = {x = 4, y = 5}})"), TPoint<int>(4, 5));
    EXPECT_EQ(argOf<TPoint<int>>("setmetatable({x = 1}, {__index = function(t, k) return 9 end})"), TPoint<int>(1, 9));
    EXPECT_EQ(argOf<TSize<int>>("setmetatable({}, {__index = {width = 3, height = 4}})"), TSize<int>(3, 4));

    // A failing __index is a Lua error of this call; the binding keeps working.
    const std::string failing = "setmetatable({x = 1}, {__index = function(t, k) error('no ' .. k) end})";
    g_lua.bindGlobal("point", bindLambda([](const TPoint<int>& p) { return p.x; }));
    g_lua.bindGlobal("colour", bindLambda([](const Color& c) { return c.r(); }));
    g_lua.bindGlobal("rect", bindLambda([](const TRect<int>& r) { return r.width(); }));
    EXPECT_THAT(errorOf("point(" + failing + ")"), HasSubstr("unable to read the field 'y' of a table: test:1: no y"));
    EXPECT_THAT(errorOf("colour(" + failing + ")"), HasSubstr("no r"));
    EXPECT_THAT(errorOf("rect(" + failing + ")"), HasSubstr("no y"));
    EXPECT_EQ(eval("return point({x = 8})"), "8");

    // Outside any protected call (native code reading a script's value) it is an exception.
    run("bad = " + failing);
    g_lua.getGlobal("bad");
    EXPECT_THROW(g_lua.readValue<TPoint<int>>(-1), LuaException);
    EXPECT_EQ(g_lua.stackSize(), 1);
    g_lua.pop();
}

} // namespace
