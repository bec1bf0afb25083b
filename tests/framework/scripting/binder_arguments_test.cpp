// How one Lua value becomes one argument of a bound call: what each type accepts, what nil gives,
// and the cast error of a refusal, with the type names the platform's demangler gives.
#include <support/LuaTest.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/scripting/LuaBinder.h>
#include <framework/scripting/LuaException.h>
#include <framework/scripting/LuaObject.h>
#include <framework/stdext/color.h>
#include <framework/stdext/rect.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Declared outside the unnamed namespace because the refusal tests compare demangled names, and
// "(anonymous namespace)::" would otherwise become part of them.
class BaItem : public LuaObject
{};
class BaCreature : public LuaObject
{};

namespace BaGame {
// The fixed underlying type makes any int a valid value of the enum, so the conversion of 99 below
// is well defined.
enum Direction : int { North, East, South, West };
}

namespace {

using BaItemPtr = stdext::shared_object_ptr<BaItem>;

class BinderArgumentsTest : public LuaTest
{
protected:
    // The item is shared between m_item and the Lua global, while the creature is handed over as a
    // temporary and has no owner on the fixture's side.
    void SetUp() override
    {
        g_lua.init();
        g_lua.bindClass<BaItem, LuaObject>();
        g_lua.bindClass<BaCreature, LuaObject>();
        g_lua.pushShared(m_item);
        g_lua.setGlobal("item");
        g_lua.pushShared(stdext::make_shared_object<BaCreature>());
        g_lua.setGlobal("creature");
    }
    void TearDown() override
    {
        // Every test has to leave the Lua stack balanced; this is checked while the state still
        // exists.
        EXPECT_EQ(g_lua.stackSize(), 0);
        g_lua.closeState();
    }

    // The cast message of a refused argument ("" when the call succeeded).
    template<typename T>
    std::string refusalOf(const std::string& expr)
    {
        // Rebinds the same global for each T, so the call on the next line always reaches the
        // conversion for the type just asked for.
        g_lua.bindGlobal("take", bindLambda([](const T&) {}));
        const std::string error =
            eval("local ok, err = pcall(function() take(" + expr + ") end) return ok and '' or err");
        // Cuts away the prefix before the cast message and whatever follows its line. Without a
        // line break the length is huge and substr stops at the end. An error of another kind is
        // returned whole, so it shows up in the failed comparison.
        const size_t begin = error.find("attempt to cast");
        return begin == std::string::npos ? error : error.substr(begin, error.find('\n', begin) - begin);
    }

    BaItemPtr m_item = stdext::make_shared_object<BaItem>();
};

// One case of a conversion table: a Lua expression and the native value it must arrive as.
template<typename T>
struct Row
{
    std::string expr;
    T expected;
};

TEST_F(BinderArgumentsTest, IntegersTakeTheIntegerRouteAndTheirLowBits)
{
    // Fractions are cut towards zero, and what does not fit keeps its low bits: 2147483648 is
    // 2^31, which as a 32-bit int is INT_MIN.
    for (const Row<int>& row : std::vector<Row<int>>{
             {"3.9", 3}, {"-3.9", -3}, {"'12'", 12}, {"nil", 0}, {"", 0}, {"2147483648", INT_MIN}, {"0/0", 0}})
        EXPECT_EQ(argOf<int>(row.expr), row.expected) << row.expr;
    // 300 - 256 = 44, and -1 has all bits set, which gives 255.
    for (const Row<unsigned char>& row : std::vector<Row<unsigned char>>{{"300", 44}, {"-1", 255}, {"nil", 0}})
        EXPECT_EQ(argOf<unsigned char>(row.expr), row.expected) << row.expr;
    for (const Row<unsigned short>& row : std::vector<Row<unsigned short>>{{"65536", 0}, {"-1", 65535}})
        EXPECT_EQ(argOf<unsigned short>(row.expr), row.expected) << row.expr;
    // 200 - 256 = -56.
    EXPECT_EQ(argOf<signed char>("200"), -56);
    // Enums are not checked against their enumerators, so 99 passes through.
    EXPECT_EQ(argOf<BaGame::Direction>("99"), 99);
    EXPECT_EQ(argOf<BaGame::Direction>("nil"), BaGame::North);
}

TEST_F(BinderArgumentsTest, WideIntegersAndRealsTakeTheNumberRouteWithoutUndefinedResults)
{
    for (const Row<unsigned int>& row :
         std::vector<Row<unsigned int>>{{"4294967295", 4294967295u}, {"-1", 4294967295u}, {"2.9", 2u}, {"0/0", 0u}})
        EXPECT_EQ(argOf<unsigned int>(row.expr), row.expected) << row.expr;
    // Near 2^63 doubles lie 2^11 apart, so the second row is the next value after 2^63 and shows
    // that the upper half is not rounded off. -1 wraps round to ULLONG_MAX, while 2^64 and
    // infinity are clamped to it.
    for (const Row<unsigned long long>& row : std::vector<Row<unsigned long long>>{
             {"2^63", 1ULL << 63}, {"2^63 + 2^11", (1ULL << 63) + 2048}, {"-1", ULLONG_MAX}, {"2^64", ULLONG_MAX},
             {"1/0", ULLONG_MAX}, {"0/0", 0}})
        EXPECT_EQ(argOf<unsigned long long>(row.expr), row.expected) << row.expr;
    EXPECT_EQ(argOf<float>("0.1"), 0.1f);
    // Too large for a float: the result is the largest finite one, not infinity.
    EXPECT_EQ(argOf<float>("1e300"), FLT_MAX);
    EXPECT_EQ(argOf<double>("'1e3'"), 1000.0);
    // NaN is unequal even to itself, so EXPECT_EQ could not be used.
    EXPECT_TRUE(std::isnan(argOf<double>("0/0")));
    // Beyond the 64-bit range every integer target still receives a defined value.
    for (const char* huge : {"1/0", "-1/0", "1e300", "-1e300"}) {
        // The results are not compared. In C++ an out-of-range cast from double to an integer is
        // undefined, so a build that traps undefined behaviour is where these calls tell most.
        argOf<int>(huge);
        argOf<unsigned char>(huge);
        argOf<long long>(huge);
    }
}

TEST_F(BinderArgumentsTest, TruthAndTextAcceptEverything)
{
    // Lua's own rule of truth: only nil and false are false, so 0, the empty string and an empty
    // table all count as true.
    for (const Row<bool>& row : std::vector<Row<bool>>{{"0", true}, {"''", true}, {"{}", true}, {"nil", false}, {"false", false}})
        EXPECT_EQ(argOf<bool>(row.expr), row.expected) << row.expr;
    // Numbers turn into their text, whereas tables and booleans give "" without an error. The last
    // row keeps all three bytes, including the zero in the middle.
    for (const Row<std::string>& row : std::vector<Row<std::string>>{
             {"12", "12"}, {"{}", ""}, {"true", ""}, {"nil", ""}, {"'a\\0b'", std::string("a\0b", 3)}})
        EXPECT_EQ(argOf<std::string>(row.expr), row.expected) << row.expr;
}

TEST_F(BinderArgumentsTest, ColoursAndGeometryFromTablesTextsOrNil)
{
    const Color red = argOf<Color>("{r = 255, g = 0, b = 0, a = 255}");
    // A channel of 255 reads back slightly below 1, unlike the red of the nil colour, which is
    // exactly 1.
    EXPECT_FLOAT_EQ(red.rF(), 0.999855f);
    EXPECT_FLOAT_EQ(red.aF(), 0.999855f);
    EXPECT_EQ(argOf<Color>("{r = 255}").aF(), 0.0f); // a missing alpha is 0
    EXPECT_EQ(argOf<Color>("nil").rF(), 1.0f);
    EXPECT_EQ(argOf<Color>("'#ff000080'").rgba(), Color::fromRGBA8(255, 0, 0, 128).rgba());

    // Tables and texts give position and size, but the corners are inclusive: 10 + 5 - 1 = 14 and
    // 20 + 6 - 1 = 25. Likewise '1 2 3 4' ends at 1 + 3 - 1 = 3 and 2 + 4 - 1 = 5.
    for (const Row<TRect<int>>& row : std::vector<Row<TRect<int>>>{
             {"{x = 10, y = 20, width = 5, height = 6}", TRect<int>::fromCorners(10, 20, 14, 25)},
             {"nil", TRect<int>()},
             {"{}", TRect<int>()},
             {"'1 2 3 4'", TRect<int>::fromCorners(1, 2, 3, 5)}})
        EXPECT_EQ(argOf<TRect<int>>(row.expr), row.expected) << row.expr;
    // A size from nil is (-1, -1), unlike a point, which becomes (0, 0).
    EXPECT_EQ(argOf<TSize<int>>("nil"), TSize<int>(-1, -1));
    EXPECT_EQ(argOf<TPoint<int>>("nil"), TPoint<int>(0, 0));
    EXPECT_EQ(argOf<TPoint<int>>("'3 4'"), TPoint<int>(3, 4));
}

TEST_F(BinderArgumentsTest, ObjectsOfTheBoundClassOrNull)
{
    const int refs = m_item->ref_count();
    int duringCall = 0;
    // The parameter is a reference and adds no count itself, so the one extra reference seen
    // during the call is the converted argument. It must be gone once the call returns.
    g_lua.bindGlobal("hold", bindLambda([&duringCall](const BaItemPtr& held) { duringCall = held ? held->ref_count() : 0; }));
    run("hold(item)");
    EXPECT_EQ(duringCall, refs + 1);
    EXPECT_EQ(m_item->ref_count(), refs);

    EXPECT_EQ(argOf<BaItemPtr>("item"), m_item);
    EXPECT_EQ(argOf<BaItemPtr>("creature"), nullptr); // another class: null, no error
    EXPECT_EQ(argOf<BaItemPtr>("nil"), nullptr);
    // Asking for the base class accepts a derived object and keeps its real class.
    EXPECT_EQ(argOf<LuaObjectPtr>("creature")->getClassName(), "BaCreature");
}

TEST_F(BinderArgumentsTest, ContainersFromTablesOnly)
{
    EXPECT_THAT(argOf<std::vector<std::string>>("{'a', 5}"), ElementsAre("a", "5"));
    // The set sorts the values and merges the repeated 'b'.
    EXPECT_THAT(argOf<std::set<std::string>>("{'b', 'a', 'b'}"), ElementsAre("a", "b"));
    // The array part takes part too, with its indices 1 and 2 converted to text keys.
    const auto map = argOf<std::map<std::string, std::string>>("{1, 2, k = 'v'}");
    EXPECT_EQ(map, (std::map<std::string, std::string>{{"1", "1"}, {"2", "2"}, {"k", "v"}}));
    // An element that cannot be converted is skipped and does not fail the call: 'x' vanishes,
    // leaving 1 and 3.
    EXPECT_THAT(argOf<std::vector<BaGame::Direction>>("{1, 'x', 3}"), ElementsAre(BaGame::East, BaGame::West));
    // Three elements give two: 5 is refused and skipped, but the creature converts to null without
    // an error and keeps its place.
    EXPECT_THAT(argOf<std::vector<BaItemPtr>>("{item, 5, creature}"), ElementsAre(m_item, nullptr));

    const ZUMLNodePtr node = argOf<ZUMLNodePtr>("{name = 'sword', count = 3}");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->valueAt("name"), "sword");
}

TEST_F(BinderArgumentsTest, CallbacksFromFunctionsOrNil)
{
    EXPECT_FALSE(argOf<std::function<void()>>("nil"));
    run("keep = function() called = true end");
    // The callback outlives the call that converted it, so it has to keep the Lua function
    // reachable by itself. As a local it is destroyed before TearDown closes the state.
    const auto callback = argOf<std::function<void()>>("keep");
    ASSERT_TRUE(callback);
    callback();
    EXPECT_EQ(eval("return called"), "true");
}

TEST_F(BinderArgumentsTest, RefusalsNameTheLuaTypeAndTheNativeType)
{
    const std::string pointer = "stdext::shared_object_ptr<BaItem>";
    // All refusals are collected while the array is initialised; the loop afterwards only compares
    // texts. The names are exact, so a change of demangler or standard library can alter them.
    const struct
    {
        std::string got;
        std::string luaType;
        std::string nativeType;
    } cases[] = {
        {refusalOf<int>("true"), "boolean", "int"},
        {refusalOf<int>("'abc'"), "string", "int"},
        {refusalOf<unsigned char>("{}"), "table", "unsigned char"},
        {refusalOf<unsigned short>("print"), "function", "unsigned short"},
        {refusalOf<signed char>("coroutine.create(function() end)"), "thread", "signed char"},
        {refusalOf<unsigned long long>("{}"), "table", "unsigned long long"},
        {refusalOf<double>("true"), "boolean", "double"},
        {refusalOf<BaGame::Direction>("{}"), "table", "BaGame::Direction"},
        {refusalOf<Color>("5"), "number", "Color"},
        {refusalOf<Color>("'nocolour'"), "string", "Color"},
        {refusalOf<TRect<int>>("'1 2 3'"), "string", "TRect<int>"},
        {refusalOf<TRect<int>>("true"), "boolean", "TRect<int>"},
        {refusalOf<BaItemPtr>("5"), "number", pointer},
        {refusalOf<BaItemPtr>("io.stdout"), "userdata", pointer}, // a foreign userdata is no object
        {refusalOf<ZUMLNodePtr>("nil"), "nil", "stdext::shared_object_ptr<ZUMLNode>"},
        {refusalOf<std::function<void()>>("5"), "number", "std::function<void ()>"},
        {refusalOf<std::function<void()>>("setmetatable({}, {__call = print})"), "table", "std::function<void ()>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, "attempt to cast a '" + c.luaType + "' lua value to '" + c.nativeType + "'");

    // Containers refuse nil and name their full library type.
    EXPECT_THAT(refusalOf<std::vector<std::string>>("nil"), HasSubstr("'nil' lua value to 'std::vector<std::__cxx11::basic_string<char"));
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_THAT((refusalOf<std::map<std::string, std::string>>("'x'")), HasSubstr("'string' lua value to 'std::map<"));
}

// Index 5 lies beyond the single value pushed. Types that accept everything treat it like nil,
// while a rectangle, which does accept nil, refuses it as 'no value'.
TEST_F(BinderArgumentsTest, ReadsAboveTheTopSeeNoValue)
{
    g_lua.pushInteger(1);
    try {
        g_lua.readValue<TRect<int>>(5);
        ADD_FAILURE() << "no exception";
    } catch (const LuaBadValueCastException& e) {
        EXPECT_THAT(e.what(), HasSubstr("attempt to cast a 'no value' lua value to 'TRect<int>'"));
    }
    EXPECT_FALSE(g_lua.readValue<bool>(5));
    EXPECT_EQ(g_lua.readValue<std::string>(5), "");

    // popValue pops only what it could read.
    g_lua.pushBoolean(true);
    // The boolean is refused as an int and stays on top of the 1, so two values remain. The reads
    // that follow must take them in that order, bool first, to empty the stack for TearDown.
    EXPECT_THROW(g_lua.popValue<int>(), LuaBadValueCastException);
    EXPECT_EQ(g_lua.stackSize(), 2);
    EXPECT_TRUE(g_lua.popValue<bool>());
    EXPECT_EQ(g_lua.popValue<int>(), 1);
    EXPECT_EQ(g_lua.stackSize(), 0);
}

} // namespace
