// What a script receives from a bound call: the count of values, numbers of every width exactly,
// texts with zero bytes, records, objects of their dynamic class, containers and the two values of
// a path search.
#include <support/LuaTest.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/scripting/LuaBinder.h>
#include <framework/scripting/LuaObject.h>
#include <framework/stdext/color.h>
#include <framework/stdext/rect.h>

#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <list>

// Exercises the path from a native return value to what a Lua script sees. Each test returns a
// value from a bound function, evaluates a Lua expression on the outcome and compares the
// resulting text. In those expressions v is the first value received, r holds them all and r.n is
// their count, so a missing result can be told from a nil one. The fixture opens a fresh state per
// test and binds a small class tree, which lets a result typed as the base be checked for its
// dynamic class.
class BrThing : public LuaObject
{};
class BrCreature : public BrThing
{};
class BrItem : public BrThing
{};

namespace {

using BrThingPtr = stdext::shared_object_ptr<BrThing>;

// 200 does not fit a signed char: read as signed it would arrive as -56.
enum class BrSmallEnum : unsigned char { Last = 200 };
enum BrDirection : int { BrNorth, BrEast, BrSouth };
enum BrPathResult : int { BrPathOk = 0, BrPathNoWay = 3 };

class BinderResultsTest : public LuaTest
{
protected:
    void SetUp() override
    {
        g_lua.init();
        g_lua.bindClass<BrThing, LuaObject>();
        g_lua.bindClass<BrCreature, BrThing>();
        g_lua.bindClass<BrItem, BrThing>();
    }
    void TearDown() override
    {
        // Checked while the state is still open: a value left on the stack by the test body fails
        // here.
        EXPECT_EQ(g_lua.stackSize(), 0);
        g_lua.closeState();
    }
};

TEST_F(BinderResultsTest, ScalarsArriveExactlyAsOneValue)
{
    // Doubles hold whole numbers exactly up to 2^53, so 2^53 + 1 is expected to round to 2^53 and
    // ULLONG_MAX (2^64 - 1) to 2^64. 0.1f shows its single-precision digits once widened. The text
    // with a zero byte is built with an explicit length, since the constructor would otherwise
    // stop at the zero.
    const struct
    {
        std::string got;
        std::string expected;
    } cases[] = {
        {resultOf(true, "r.n .. type(v) .. tostring(v)"), "1booleantrue"},
        {resultOf(false, "r.n .. type(v) .. tostring(v)"), "1booleanfalse"},
        {resultOf(-5, "v"), "-5"},
        {resultOf(static_cast<signed char>(-1), "v"), "-1"},
        {resultOf(static_cast<unsigned char>(255), "v"), "255"},
        {resultOf(static_cast<unsigned short>(65535), "v"), "65535"},
        {resultOf(4294967295u, "string.format('%.0f', v)"), "4294967295"},
        {resultOf(1LL << 53, "v == 2^53"), "true"},
        {resultOf(-(1LL << 53), "v == -2^53"), "true"},
        {resultOf(ULLONG_MAX, "v == 2^64"), "true"},
        {resultOf((1ULL << 53) + 1, "v == 2^53"), "true"},
        {resultOf(1ULL << 63, "v == 2^63"), "true"},
        {resultOf(0.1f, "string.format('%.17g', v)"), "0.10000000149011612"},
        {resultOf(2.5, "v"), "2.5"},
        {resultOf(BrSmallEnum::Last, "v"), "200"},
        {resultOf(BrEast, "v"), "1"},
        {resultOf(std::string("a\0b", 3), "#v .. tostring(v == 'a\\0b')"), "3true"},
        {resultOf(std::string(), "r.n .. type(v) .. #v"), "1string0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);

    // select('#', ...) counts the values themselves, so 0 proves that nothing was returned, not
    // even a nil.
    g_lua.bindGlobal("nothing", bindLambda([]() {}));
    EXPECT_EQ(eval("return select('#', nothing())"), "0");
}

TEST_F(BinderResultsTest, RecordsBecomeNewTables)
{
    // Half of 255 is 127.5 and 127 is expected: the fraction is dropped, not rounded.
    EXPECT_EQ(resultOf(Color(1.0f, 0.0f, 0.5f, 1.0f), "v.r .. ',' .. v.g .. ',' .. v.b .. ',' .. v.a"), "255,0,127,255");
    // Both corners belong to the rectangle, so the width is 19 - 10 + 1 = 10. The leading "1020"
    // is x and y joined without a separator.
    EXPECT_EQ(resultOf(TRect<int>::fromCorners(10, 20, 19, 29), "v.x .. v.y .. ',' .. v.width .. ',' .. v.height"),
              "1020,10,10");
    EXPECT_EQ(resultOf(TPoint<int>(-3, 4), "v.x .. ',' .. v.y"), "-3,4");
    EXPECT_EQ(resultOf(TSize<int>(-1, -1), "v.width .. ',' .. v.height"), "-1,-1");

    // A referenced value is copied: every call gives a new table, and a script's change reaches neither.
    auto kept = std::make_shared<TPoint<int>>(1, 2);
    // The explicit return type keeps the reference; without it the lambda itself would return a
    // copy. The captured pointer keeps the point alive as long as the binding.
    g_lua.bindGlobal("kept", bindLambda([kept]() -> const TPoint<int>& { return *kept; }));
    EXPECT_EQ(eval("local a, b = kept(), kept() a.x = 99 return tostring(a ~= b) .. b.x"), "true1");
    EXPECT_EQ(kept->x, 1);
}

TEST_F(BinderResultsTest, ObjectsCarryTheirDynamicClassAndNullIsOneNil)
{
    EXPECT_EQ(resultOf(BrThingPtr(), "r.n .. type(v)"), "1nil");
    // The pointer's static type is the base, yet the metatable must be that of the created class.
    EXPECT_EQ(resultOf(BrThingPtr(stdext::make_shared_object<BrCreature>()), "tostring(getmetatable(v) == BrCreature_mt)"),
              "true");

    // An object that only the result holds ends up owned by Lua.
    g_lua.bindGlobal("make", bindLambda([]() -> BrThingPtr { return stdext::make_shared_object<BrItem>(); }));
    // The global keeps the userdata reachable, so its reference still counts below.
    run("made = make()");
    g_lua.getGlobal("made");
    LuaObjectPtr made = g_lua.toObject();
    g_lua.pop();
    EXPECT_EQ(made->ref_count(), 2); // the userdata's and ours
    EXPECT_EQ(made->getClassName(), "BrItem");

    EXPECT_EQ(resultOf(ZUMLNodePtr(), "r.n .. type(v)"), "1nil");
    ZUMLNodePtr node = ZUMLNode::create();
    node->writeAt("name", "sword");
    EXPECT_EQ(resultOf(node, "v.name"), "sword");
}

TEST_F(BinderResultsTest, ContainersBecomeArraysAndKeyedTables)
{
    // next returns nil for a table without entries, so "tablenil" means an empty table rather than
    // a nil result.
    const std::string empty = "type(v) .. tostring(next(v))";
    EXPECT_EQ(resultOf(std::vector<int>(), empty), "tablenil");
    EXPECT_EQ(resultOf(std::list<std::string>(), empty), "tablenil");
    EXPECT_EQ(resultOf(std::deque<BrThingPtr>(), empty), "tablenil");
    EXPECT_EQ(resultOf(std::set<int>(), empty), "tablenil");
    EXPECT_EQ(resultOf(std::map<std::string, std::string>(), empty), "tablenil");

    // The set iterates in ascending order, whatever the order of the initialiser.
    EXPECT_EQ(resultOf(std::set<int>{3, -1, 2}, "table.concat(v, ',')"), "-1,2,3");
    EXPECT_EQ(resultOf(std::vector<unsigned char>{255, 0}, "table.concat(v, ',')"), "255,0");
    EXPECT_EQ(resultOf(std::vector<unsigned int>{4294967295u}, "string.format('%.0f', v[1])"), "4294967295");

    // A null element leaves its index empty; later elements keep theirs.
    const std::vector<BrThingPtr> things{stdext::make_shared_object<BrItem>(), nullptr, stdext::make_shared_object<BrCreature>()};
    // Indexes are read one by one because # is not reliable on an array with a hole.
    EXPECT_EQ(resultOf(things, "type(v[1]) .. type(v[2]) .. v[3]:getClassName()"), "userdatanilBrCreature");

    const std::map<std::string, std::tuple<int, int, int, std::string>> paths{{"north", {1, 2, 3, "x"}}};
    EXPECT_EQ(resultOf(paths, "#v.north .. ':' .. table.concat(v.north, ',')"), "4:1,2,3,x");
    const std::map<int, std::tuple<std::string, unsigned int, std::string, int, bool>> vips{{7, {"a", 4294967295u, "b", -2, true}}};
    // The boolean is read separately through tostring; format ignores the fifth value that unpack
    // passes.
    EXPECT_EQ(resultOf(vips, "string.format('%s %.0f %s %d ', unpack(v[7])) .. tostring(v[7][5])"), "a 4294967295 b -2 true");
}

TEST_F(BinderResultsTest, PathSearchYieldsDirectionsAndResultCode)
{
    using Path = std::tuple<std::vector<BrDirection>, BrPathResult>;
    // A tuple returned directly spreads into separate results, unlike one inside a map, which
    // becomes an array. South is 2 and east is 1, hence "2,1", followed by the code 0.
    EXPECT_EQ(resultOf(Path({BrSouth, BrEast}, BrPathOk), "r.n .. ':' .. table.concat(v, ',') .. ':' .. r[2]"), "2:2,1:0");
    // With no directions the first result is still a table, so the code 3 stays in second place.
    EXPECT_EQ(resultOf(Path(std::vector<BrDirection>(), BrPathNoWay), "r.n .. ':' .. type(v) .. #v .. ':' .. r[2]"), "2:table0:3");
}

} // namespace
