// Conversions between native values and Lua values: numbers at their limits, colours and
// geometry, markup nodes, weakly held callbacks, objects and containers.
#include <support/LogLines.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/scripting/LuaContainerCasts.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/color.h>
#include <framework/stdext/rect.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>

using ::testing::HasSubstr;

// Unrelated to VcCreature, so a cast between the two has to come out null, while VcLocalPlayer
// derives from VcCreature for the casts that must work. The classes stand outside the unnamed
// namespace, so their qualified names are the plain ones, as getClassName is expected to report.
class VcWidget : public LuaObject
{};
class VcCreature : public LuaObject
{};
class VcLocalPlayer : public VcCreature
{};

namespace {

// cast takes the value of a Lua expression to a native one; pushAndEval takes a native value to
// Lua and judges it with a Lua expression. Both go through globals, so a value stays reachable
// after it has left the stack.
class ValueCastsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_lua.init();
        g_lua.bindClass<VcWidget, LuaObject>();
        g_lua.bindClass<VcCreature, LuaObject>();
        g_lua.bindClass<VcLocalPlayer, VcCreature>();
        m_log = LogLines();
    }
    void TearDown() override
    {
        // The helpers pop what they push, so anything left here comes from a conversion or from a
        // test that pushed by hand.
        EXPECT_EQ(g_lua.stackSize(), 0);
        g_lua.closeState();
    }

    void run(const std::string& code) { g_lua.executeBuffer(code, "=test"); }
    // Pushes the value of a Lua expression.
    void push(const std::string& expr)
    {
        // The global keeps the value reachable after the cast has popped it, until the next push
        // replaces it. That matters for functions, which callbacks hold weakly.
        run("__value = " + expr);
        g_lua.getGlobal("__value");
    }
    // Casts the value of a Lua expression; the stack must be as the cast found it.
    template<typename T>
    std::pair<bool, T> cast(const std::string& expr, T out = T())
    {
        push(expr);
        // Temporaries a conversion pushes must be gone on success and on failure alike, or the pop
        // below would remove the wrong value.
        const int size = g_lua.stackSize();
        const bool ok = luavalue_cast(-1, out);
        EXPECT_EQ(g_lua.stackSize(), size) << expr;
        g_lua.pop();
        // out starts from the given value, so the pair shows both whether the cast succeeded and
        // whether a failed one left its target alone.
        return {ok, out};
    }
    // Pushes a native value as global "v" and evaluates a Lua expression about it.
    template<typename T>
    std::string pushAndEval(const T& value, const std::string& expr)
    {
        EXPECT_EQ(luavalue_push(value), 1);
        g_lua.setGlobal("v");
        run("__result = tostring(" + expr + ")");
        g_lua.getGlobal("__result");
        return g_lua.popString();
    }

    LogLines m_log;
};

template<typename T>
std::pair<bool, T> result(bool ok, T value)
{
    // T follows the argument, so narrow types are passed with a static_cast: result(true, 44)
    // would be a pair of bool and int, not of bool and unsigned char.
    return {ok, value};
}

} // namespace

TEST_F(ValueCastsTest, IntegersTruncateTakeLowBitsAndNeverMisbehave)
{
    // Fractions are cut towards zero, on both sides of it.
    EXPECT_EQ(cast<int>("3.9"), result(true, 3));
    EXPECT_EQ(cast<int>("-3.9"), result(true, -3));
    EXPECT_EQ(cast<int>("'12'"), result(true, 12));
    // nil is a success that gives 0 and not the 5 the target held; booleans, tables and texts that
    // are no numbers are failures.
    EXPECT_EQ(cast<int>("nil", 5), result(true, 0));
    EXPECT_FALSE(cast<int>("true").first);
    EXPECT_FALSE(cast<int>("'abc'").first);
    EXPECT_FALSE(cast<int>("{}").first);
    // 2^31 does not fit an int; its low 32 bits are the sign bit alone, which reads as INT_MIN.
    EXPECT_EQ(cast<int>("2147483648"), result(true, INT_MIN));
    EXPECT_EQ(cast<int>("0/0"), result(true, 0));
    // Beyond 64 bits the number stops at the end of the range, and narrower types take the low
    // bits of that. LLONG_MAX has its low 32 bits all set, so 1e300 as an int gives -1.
    EXPECT_EQ(cast<long long>("1e300"), result(true, LLONG_MAX));
    EXPECT_EQ(cast<long long>("-1/0"), result(true, LLONG_MIN));
    EXPECT_EQ(cast<int>("1e300"), result(true, -1)); // low 32 bits of the saturated value
    EXPECT_EQ(cast<unsigned int>("4294967295"), result(true, 4294967295u));
    EXPECT_EQ(cast<unsigned int>("-1"), result(true, 4294967295u));
    // The low byte of 300 is 300 - 256 = 44; for the signed type below, 200 becomes 200 - 256 =
    // -56.
    EXPECT_EQ(cast<unsigned char>("300"), result(true, static_cast<unsigned char>(44)));
    EXPECT_EQ(cast<unsigned char>("-1"), result(true, static_cast<unsigned char>(255)));
    EXPECT_EQ(cast<unsigned short>("65536"), result(true, static_cast<unsigned short>(0)));
    EXPECT_EQ(cast<signed char>("200"), result(true, static_cast<signed char>(-56)));
    // The unsigned 64-bit type cannot go through a signed one: 2^63 is past LLONG_MAX yet must
    // come out exact. 2^64 stops at ULLONG_MAX, and -1 wraps round to the same value.
    EXPECT_EQ(cast<unsigned long long>("2^64"), result(true, ULLONG_MAX));
    EXPECT_EQ(cast<unsigned long long>("2^63"), result(true, 1ull << 63));
    EXPECT_EQ(cast<unsigned long long>("-1"), result(true, ULLONG_MAX));
    EXPECT_EQ(cast<Fw::LogLevel>("3"), result(true, Fw::LogError));
}

TEST_F(ValueCastsTest, NumbersTextsAndTruth)
{
    EXPECT_EQ(cast<double>("'1e3'"), result(true, 1000.0));
    EXPECT_EQ(cast<double>("nil", 2.0), result(true, 0.0));
    EXPECT_FALSE(cast<double>("{}").first);
    // Stops at the largest float instead of turning into infinity.
    EXPECT_EQ(cast<float>("1e300"), result(true, FLT_MAX));
    EXPECT_EQ(cast<float>("0.1"), result(true, 0.1f));

    EXPECT_EQ(cast<std::string>("42"), result(true, std::string("42")));
    EXPECT_EQ(cast<std::string>("nil", std::string("x")), result(true, std::string()));
    // A table gives an empty string and still counts as a success, so success alone does not prove
    // that there was text.
    EXPECT_EQ(cast<std::string>("{}"), result(true, std::string()));
    // The length has to come from Lua and not from the first zero byte.
    EXPECT_EQ(cast<std::string>("'a\\0b'").second.size(), 3u);
    // Lua's own truth applies: 0 is true, nil is false.
    EXPECT_EQ(cast<bool>("0"), result(true, true));
    EXPECT_EQ(cast<bool>("nil", true), result(true, false));

    // Reading a number as text leaves the Lua value a number.
    push("42");
    std::string text;
    // Lua's string conversion changes a number in place, so the cast has to work around that;
    // otherwise a caller would find a string where its number was.
    luavalue_cast(-1, text);
    EXPECT_EQ(g_lua.typeName(), "number");
    g_lua.pop();

    EXPECT_EQ(pushAndEval(4294967295u, "v"), "4294967295");
    // ULLONG_MAX has no exact double; the nearest one is 2^64.
    EXPECT_EQ(pushAndEval(ULLONG_MAX, "v == 2^64"), "true");
    EXPECT_EQ(pushAndEval(-1, "v"), "-1");
    // The float widened to a double shows its own digits; the double 0.1 would print as
    // 0.10000000000000001.
    EXPECT_EQ(pushAndEval(0.1f, "string.format('%.17g', v)"), "0.10000000149011612");
    EXPECT_EQ(pushAndEval(false, "type(v)"), "boolean");
    EXPECT_EQ(pushAndEval(static_cast<const char*>(nullptr), "type(v)"), "nil");
    EXPECT_EQ(pushAndEval(std::string("a\0b", 3), "#v"), "3");
}

TEST_F(ValueCastsTest, ColoursAreTablesOfBytes)
{
    // Channels are scaled by 255 and cut, so 0.5 gives 127.5 and then 127.
    EXPECT_EQ(pushAndEval(Color(1.0f, 0.5f, 0.0f, 1.0f), "v.r .. ',' .. v.g .. ',' .. v.b .. ',' .. v.a"), "255,127,0,255");
    // Channels out of range keep their low byte instead of being clamped: 1.5 gives 382, and 382 -
    // 256 = 126; -0.5 gives -127, and 256 - 127 = 129.
    EXPECT_EQ(pushAndEval(Color(1.5f, -0.5f, 0.0f, 1.0f), "v.r .. ',' .. v.g"), "126,129");

    const auto [ok, red] = cast<Color>("{r = 255, g = 0, b = 0}");
    EXPECT_TRUE(ok);
    // A byte is multiplied by 0.003921, a little less than 1/255, so 255 gives 0.999855. On the
    // way back 0.999855 * 255 = 254.96 is cut to 254. The missing a reads as 0.
    EXPECT_FLOAT_EQ(red.rF(), 0.999855f);
    EXPECT_FLOAT_EQ(red.aF(), 0.0f);
    EXPECT_EQ(pushAndEval(red, "v.r"), "254"); // 255 comes back as 254
    EXPECT_FLOAT_EQ(cast<Color>("{r = 510}").second.rF(), 510 * 0.003921f); // no clamping
    // nil gives white, whatever the target held before.
    EXPECT_EQ(cast<Color>("nil", Color::black), result(true, Color::white));
    // Texts show the same loss: ff comes back as fe, and an alpha left out counts as ff before the
    // scaling.
    EXPECT_EQ(cast<Color>("'#ff0000'").second.toHexString(), "#fe0000fe");
    EXPECT_EQ(cast<Color>("'red'"), result(true, Color::red));
    EXPECT_FALSE(cast<Color>("'nocolor'").first);
    EXPECT_FALSE(cast<Color>("5").first);
    EXPECT_FALSE(cast<Color>("true").first);

    // A table below the top of the stack.
    push("{r = 0, g = 255, b = 0, a = 255}");
    g_lua.pushInteger(1);
    Color green;
    // Fetching a field pushes a value above the table, so a relative index has to be settled
    // before the first one; otherwise -2 would soon mean another slot.
    EXPECT_TRUE(luavalue_cast(-2, green));
    EXPECT_FLOAT_EQ(green.gF(), 0.999855f);
    g_lua.pop(2);
}

TEST_F(ValueCastsTest, RectanglesPointsAndSizes)
{
    // Corners are inclusive: from 10 to 19 the width is 19 - 10 + 1 = 10.
    EXPECT_EQ(pushAndEval(TRect<int>::fromCorners(10, 20, 19, 29), "v.x .. ',' .. v.y .. ',' .. v.width .. ',' .. v.height"),
              "10,20,10,10");
    const auto corners = [](const TRect<int>& r) { return std::vector<int>{r.left(), r.top(), r.right(), r.bottom()}; };
    // right = 10 + 5 - 1 = 14 and bottom = 20 + 6 - 1 = 25; the unknown key is ignored.
    EXPECT_EQ(corners(cast<TRect<int>>("{x = 10, y = 20, width = 5, height = 6, extra = 1}").second),
              (std::vector<int>{10, 20, 14, 25}));
    // Missing fields count as 0, and a zero size puts right and bottom one before left and top, at
    // -1. nil overwrites the target with the same empty rectangle.
    EXPECT_EQ(corners(cast<TRect<int>>("{}").second), (std::vector<int>{0, 0, -1, -1}));
    EXPECT_EQ(corners(cast<TRect<int>>("nil", TRect<int>(1, 1, 5, 5)).second), (std::vector<int>{0, 0, -1, -1}));
    // The text lists x, y, width and height, hence right = 1 + 3 - 1 = 3 and bottom = 2 + 4 - 1 =
    // 5. Fewer than four numbers are refused.
    EXPECT_EQ(corners(cast<TRect<int>>("'1 2 3 4'").second), (std::vector<int>{1, 2, 3, 5}));
    EXPECT_FALSE(cast<TRect<int>>("'1 2 3'").first);

    EXPECT_EQ(pushAndEval(TPoint<int>(3, -4), "v.x .. ',' .. v.y"), "3,-4");
    EXPECT_EQ(cast<TPoint<int>>("nil", TPoint<int>(7, 7)).second, TPoint<int>(0, 0));
    EXPECT_EQ(cast<TPoint<int>>("{x = 2}").second, TPoint<int>(2, 0));
    EXPECT_EQ(pushAndEval(TSize<int>(8, 9), "v.width .. ',' .. v.height"), "8,9");
    // nil gives a size of -1 by -1, whereas for a point it gives 0,0.
    EXPECT_EQ(cast<TSize<int>>("nil").second, TSize<int>(-1, -1));
    EXPECT_EQ(cast<TSize<int>>("'10 20'").second, TSize<int>(10, 20));
    EXPECT_FALSE(cast<TSize<int>>("5").first);
    EXPECT_FALSE(cast<TSize<int>>("false").first);
}

TEST_F(ValueCastsTest, RectangleTablesReachingPastTheIntRangeStopAtItsEnd)
{
    // The far corner has to be worked out in a wider type and then limited. In the first case
    // right would be 100 + 2147483647 - 1 and stops at INT_MAX, while bottom, -100 + 2147483647 -
    // 1 = INT_MAX - 101, is in range and stays exact. In the second, right is -2147483648 +
    // 2147483647 - 1 = -2.
    const struct
    {
        const char* table;
        TRect<int> expected;
    } cases[] = {
        {"{x = 100, y = -100, width = 2147483647, height = 2147483647}", TRect<int>::fromCorners(100, -100, INT_MAX, INT_MAX - 101)},
        {"{x = -2147483648, y = 2147483647, width = 2147483647, height = 2}", TRect<int>::fromCorners(INT_MIN, INT_MAX, -2, INT_MAX)},
        {"{x = -10, y = 0, width = -2147483648, height = 1}", TRect<int>::fromCorners(-10, 0, INT_MIN, 0)},
        {"{x = 0, y = 0, width = 2^40, height = -2^40}", TRect<int>::fromCorners(0, 0, INT_MAX, INT_MIN)},
        {"{x = 10, y = 20, width = 30, height = 40}", TRect<int>(10, 20, 30, 40)},
    };
    for (const auto& c : cases) {
        const auto [ok, rect] = cast<TRect<int>>(c.table);
        EXPECT_TRUE(ok) << c.table;
        EXPECT_EQ(rect, c.expected) << c.table;
    }

    // The whole int range goes out 2^32 wide and comes back as it went.
    const TRect<int> everything = TRect<int>::fromCorners(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    // The width is INT_MAX - INT_MIN + 1 = 2^32, which an int cannot hold, so both directions need
    // a wider type for it.
    luavalue_push(everything);
    TRect<int> back;
    EXPECT_TRUE(luavalue_cast(-1, back));
    g_lua.pop();
    EXPECT_EQ(back, everything);
}

TEST_F(ValueCastsTest, NodesReachLuaAsTablesOfTypedValues)
{
    const ZUMLNodePtr node = ZUMLNode::create();
    const std::pair<const char*, const char*> children[] = {
        {"a", "1"}, {"b", "2.5"}, {"c", "yes"}, {"d", "true"}, {"e", "-"}, {"f", "1.2.3"}, {"g", "99999999999"}, {"h", "\"q\""}};
    for (const auto& [tag, value] : children)
        node->writeAt(tag, std::string(value));
    // The values are stored as text and get their types when pushed: "1.2.3" stays a string
    // because it is no number as a whole, a lone "-" reads as 0, and the quotes around q remain.
    EXPECT_EQ(pushAndEval(node, "(type(v.a) .. v.a .. type(v.b) .. v.b .. type(v.c) .. v.c .."
                                " type(v.d) .. tostring(v.d) .. v.e .. type(v.f) .. v.f .. ' ' .. v.g .. ' ' .. v.h)"),
              "number1number2.5stringyesbooleantrue0string1.2.3 99999999999 \"q\"");

    // Untagged items: at the top every item takes an index; deeper down empty ones are skipped.
    const ZUMLNodePtr list = ZUMLNode::create();
    for (const char* value : {"x", "", "z"})
        list->writeIn(value);
    // The empty item uses up index 2, so z stays at 3.
    EXPECT_EQ(pushAndEval(list, "tostring(v[1]) .. tostring(v[2]) .. tostring(v[3])"), "xnilz");
    const ZUMLNodePtr outer = ZUMLNode::create();
    outer->addChild(list->clone());
    // In the nested copy the empty item takes no index, so z moves up from 3 to 2.
    EXPECT_EQ(pushAndEval(outer, "v[1][1] .. v[1][2] .. tostring(v[1][3])"), "xznil");

    // A nested node that yields nothing is nil; a null node is nil.
    const ZUMLNodePtr empty = ZUMLNode::create("empty", true);
    empty->writeIn("");
    const ZUMLNodePtr holder = ZUMLNode::create();
    holder->addChild(empty);
    EXPECT_EQ(pushAndEval(holder, "type(v.empty)"), "nil");
    EXPECT_EQ(pushAndEval(ZUMLNodePtr(), "type(v)"), "nil");
}

TEST_F(ValueCastsTest, NodeWholeNumbersKeepTheirValueBeyondTheIntRange)
{
    // Expected values are what a double can hold: 9007199254740993 is 2^53 + 1 and rounds to 2^53.
    // A minus before zero and leading zeros do not survive the conversion.
    const struct
    {
        const char* text;
        const char* expected; // string.format('%.17g') of the Lua value
    } cases[] = {
        {"2147483647", "2147483647"},      {"2147483648", "2147483648"},
        {"-2147483648", "-2147483648"},    {"-2147483649", "-2147483649"},
        {"4294967296", "4294967296"},      {"1734500000000", "1734500000000"},
        {"9007199254740993", "9007199254740992"}, // the nearest number
        {"-0", "0"},                       {"007", "7"},
    };
    for (const auto& c : cases) {
        const ZUMLNodePtr node = ZUMLNode::create();
        node->writeAt("n", std::string(c.text));
        EXPECT_EQ(pushAndEval(node, "type(v.n) .. ' ' .. string.format('%.17g', v.n)"), std::string("number ") + c.expected)
            << c.text;
    }

    // A script's number stored as a node comes back as it went.
    const ZUMLNodePtr stored = cast<ZUMLNodePtr>("{lastSeen = 1734500000000, below = -3000000000}").second;
    // The trip goes from number to text to number, so the text in the node must carry all digits
    // of both values, which lie outside the int range.
    EXPECT_EQ(pushAndEval(stored, "v.lastSeen == 1734500000000 and v.below == -3000000000"), "true");
}

TEST_F(ValueCastsTest, NodeTagsWithZeroBytesStayWholeKeys)
{
    // Tags that differ only after a zero byte, as a table with such keys becomes a node.
    const ZUMLNodePtr node = cast<ZUMLNodePtr>("{['a\\0b'] = 1, ['a\\0c'] = 2, inner = {['x\\0y'] = 3}}").second;
    ASSERT_TRUE(node);
    // The key lengths add up to 3 + 3 + 5 = 11, so no key was cut at its zero byte. A cut would
    // have merged the two tags into one "a", and v.a would not be nil.
    EXPECT_EQ(pushAndEval(node, "(function() local s = 0 for k in pairs(v) do s = s + #k end return s end)() .. ' ' .."
                                " tostring(v['a\\0b']) .. tostring(v['a\\0c']) .. tostring(v.a) .. tostring(v.inner['x\\0y'])"),
              "11 12nil3");
}

TEST_F(ValueCastsTest, TablesBecomeUniqueNodes)
{
    // The positional 5 has the key 1. Tags are texts, so array entries become children tagged "1",
    // "2" and so on, reached with at("1").
    const auto [ok, node] = cast<ZUMLNodePtr>("{a = 1, b = {c = true}, 5, list = {'x', 'y'}}");
    ASSERT_TRUE(ok);
    EXPECT_EQ(node->tag(), "");
    EXPECT_TRUE(node->isUnique());
    EXPECT_EQ(node->at("a")->rawValue(), "1");
    EXPECT_TRUE(node->at("a")->isUnique());
    EXPECT_EQ(node->at("b")->at("c")->rawValue(), "true");
    EXPECT_EQ(node->at("1")->rawValue(), "5");
    EXPECT_EQ(node->at("list")->at("2")->rawValue(), "y");

    // Unlike numbers, texts and geometry, a node has no default for nil: it must come from a
    // table.
    EXPECT_FALSE(cast<ZUMLNodePtr>("nil").first);
    EXPECT_FALSE(cast<ZUMLNodePtr>("'text'").first);

    // A table reached twice is fine; a table inside itself or nesting without end is not.
    EXPECT_TRUE(cast<ZUMLNodePtr>("(function() local s = {k = 1} return {a = s, b = s} end)()").first);
    // Without a check for the cycle the walk through t.self would not end.
    EXPECT_FALSE(cast<ZUMLNodePtr>("(function() local t = {x = 1} t.self = t return t end)()").first);
    // The limit on depth lies between this case and the next: 1000 levels are refused, 100 are
    // accepted.
    EXPECT_FALSE(cast<ZUMLNodePtr>("(function() local t = {} for i = 1, 1000 do t = {t} end return t end)()").first);
    EXPECT_TRUE(cast<ZUMLNodePtr>("(function() local t = {} for i = 1, 100 do t = {t} end return t end)()").first);
    // A table shared at every level would be copied 2^20 times over.
    EXPECT_FALSE(
        cast<ZUMLNodePtr>("(function() local t = {} for i = 1, 20 do t = {a = t, b = t} end return t end)()").first);

    // There and back.
    EXPECT_EQ(pushAndEval(node, "v.a + v['1'] .. tostring(v.b.c) .. v.list['1']"), "6truex");
}

TEST_F(ValueCastsTest, CallbacksHoldTheirFunctionWeakly)
{
    // The global name keeps this function alive for the callbacks. It records one entry per call,
    // its arguments joined with commas.
    run("calls = {} function kept(...) calls[#calls + 1] = table.concat({...}, ',') end");
    auto [ok, callback] = cast<std::function<void()>>("kept");
    ASSERT_TRUE(ok);
    callback();
    callback();
    LuaLogCallback onLog;
    push("kept");
    ASSERT_TRUE(luavalue_cast(-1, onLog));
    g_lua.pop();
    // The callback hands over level, message and time as three arguments, the level as its number
    // 2. It makes the third entry, after the two calls without arguments.
    onLog(Fw::LogWarning, "careful", 1234567890123ll);
    run("__result = #calls .. ':' .. calls[3]");
    g_lua.getGlobal("__result");
    EXPECT_EQ(g_lua.popString(), "3:2,careful,1234567890123");

    // nil succeeds and replaces the target's function with an empty one, so it clears a callback.
    const auto [nilOk, none] = cast<std::function<void()>>("nil", [] {});
    EXPECT_TRUE(nilOk);
    EXPECT_FALSE(none);
    EXPECT_FALSE(cast<std::function<void()>>("5").first);
    // Being callable is not enough: a table with __call is refused.
    EXPECT_FALSE(cast<std::function<void()>>("setmetatable({}, {__call = kept})").first);

    callback = cast<std::function<void()>>("function() error('broken') end").second;
    // Drops the last strong reference, the one push left in __value. Without this and the
    // collection the function would still run and raise its own error.
    run("__value = nil");
    g_lua.fullGarbageCollect(); // nothing else holds the function now
    // An expired callback logs and returns; nothing is thrown into the native code that calls it.
    callback();
    // The global keep holds this function, so it does run, and its Lua error is logged instead of
    // reaching the caller.
    callback = cast<std::function<void()>>("(function() local f = function() error('broken') end; keep = f; return f end)()").second;
    callback();
    const auto lines = m_log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ERROR: attempt to call an expired lua function from C++, did you forget to hold a reference "
                        "for that function?");
    EXPECT_THAT(lines[1], HasSubstr("ERROR: lua function callback failed: "));
    EXPECT_THAT(lines[1], HasSubstr("broken"));
}

TEST_F(ValueCastsTest, ObjectsAreUserdataOrNil)
{
    const stdext::shared_object_ptr<VcLocalPlayer> player(new VcLocalPlayer);
    const stdext::shared_object_ptr<VcWidget> widget(new VcWidget);
    luavalue_push(player);
    g_lua.setGlobal("player");
    luavalue_push(widget);
    g_lua.setGlobal("widget");

    // Three outcomes to keep apart: nil and an object of an unrelated class succeed with a null
    // pointer, a plain value such as 5 fails, and foreign userdata fails without touching the
    // target.
    EXPECT_EQ(cast<stdext::shared_object_ptr<VcWidget>>("nil", widget), result(true, stdext::shared_object_ptr<VcWidget>()));
    EXPECT_FALSE(cast<stdext::shared_object_ptr<VcWidget>>("5", widget).first);
    EXPECT_EQ(cast<stdext::shared_object_ptr<VcWidget>>("player", widget), result(true, stdext::shared_object_ptr<VcWidget>()));
    // A cast to a base class leads to the very object that was pushed, not to a copy.
    EXPECT_EQ(cast<stdext::shared_object_ptr<VcCreature>>("player").second.get(), player.get());
    EXPECT_EQ(cast<LuaObjectPtr>("widget").second.get(), widget.get());
    // Foreign userdata is refused and leaves the pointer as it was.
    EXPECT_EQ(cast<stdext::shared_object_ptr<VcWidget>>("io.stdout", widget), result(false, widget));

    EXPECT_EQ(pushAndEval(stdext::shared_object_ptr<VcCreature>(), "type(v)"), "nil");
    // The use count lives in the object, so a second owner may be made from the raw pointer.
    // Pushed as a VcCreature, the object still reports its real class.
    EXPECT_EQ(pushAndEval(stdext::shared_object_ptr<VcCreature>(player.get()), "v:getClassName()"), "VcLocalPlayer");
}

TEST_F(ValueCastsTest, ContainersBecomeArraysAndKeyedTables)
{
    const stdext::shared_object_ptr<VcCreature> a(new VcCreature);
    const stdext::shared_object_ptr<VcCreature> c(new VcCreature);
    const std::vector<stdext::shared_object_ptr<VcCreature>> creatures{a, nullptr, c};
    // The null element leaves a hole instead of closing the gap, so c keeps index 3.
    EXPECT_EQ(pushAndEval(creatures, "type(v[1]) .. type(v[2]) .. type(v[3])"), "userdataniluserdata");
    EXPECT_EQ(pushAndEval(std::vector<unsigned int>{4294967295u}, "v[1]"), "4294967295");
    // A tuple becomes an array of its own, here with three entries of different types.
    EXPECT_EQ(pushAndEval(std::vector<std::tuple<int, std::string, bool>>{{7, "s", true}}, "#v[1] .. v[1][1] .. v[1][2] .. tostring(v[1][3])"),
              "37strue");
    EXPECT_EQ(pushAndEval(std::map<std::string, std::tuple<int, int, int, std::string>>{{"k", {1, 2, 3, "x"}}}, "v.k[3] .. v.k[4]"), "3x");
    // A std::set is walked in sorted order, so the array is sorted whatever the order of
    // insertion.
    EXPECT_EQ(pushAndEval(std::set<int>{3, 1, 2}, "v[1] .. v[2] .. v[3]"), "123");
    // Keys that cannot index a table are left out instead of raising a Lua error.
    EXPECT_EQ(pushAndEval(std::map<stdext::shared_object_ptr<VcCreature>, int>{{nullptr, 1}, {a, 2}},
                          "(function() local n = 0 for k, x in pairs(v) do n = n + x end return n end)()"),
              "2");
    // NaN cannot be a table key in Lua any more than nil can, so the entry is dropped and the
    // table stays empty.
    EXPECT_EQ(pushAndEval(std::map<double, int>{{std::nan(""), 1}}, "tostring(next(v))"), "nil");
    EXPECT_EQ(pushAndEval(std::deque<std::string>{}, "type(v) .. #v"), "table0");
    EXPECT_EQ(pushAndEval(std::list<std::string>{"x", "y"}, "v[2]"), "y");

    const stdext::shared_object_ptr<VcWidget> w1(new VcWidget);
    const stdext::shared_object_ptr<VcWidget> w2(new VcWidget);
    luavalue_push(w1);
    g_lua.setGlobal("w1");
    luavalue_push(w2);
    g_lua.setGlobal("w2");
    luavalue_push(a);
    g_lua.setGlobal("creature");
    using Widgets = std::vector<stdext::shared_object_ptr<VcWidget>>;
    // An element that cannot be cast is skipped and the rest close up, so indexes in the result
    // may differ from those in the table.
    EXPECT_EQ(cast<Widgets>("{w1, 5, w2}").second, (Widgets{w1, w2}));
    // The creature casts successfully, to a null widget, and therefore keeps its place.
    EXPECT_EQ(cast<Widgets>("{w1, creature}").second, (Widgets{w1, nullptr}));

    using Map = std::map<std::string, std::string>;
    // The keys 1 and 2 become texts. They have to be converted from a copy: turning a key into a
    // string in place would confuse lua_next, which needs the original key to go on.
    EXPECT_EQ(cast<Map>("{10, 20, x = 'y'}").second, (Map{{"1", "10"}, {"2", "20"}, {"x", "y"}}));
    EXPECT_EQ(cast<std::set<std::string>>("{'b', 'a', 'b'}").second, (std::set<std::string>{"a", "b"}));
    // 5 has a text form and is kept; in the next line 'x' has no number for the enum and is
    // skipped.
    EXPECT_EQ(cast<std::vector<std::string>>("{'a', 5}").second, (std::vector<std::string>{"a", "5"}));
    EXPECT_EQ(cast<std::vector<Fw::LogLevel>>("{1, 'x', 3}").second, (std::vector<Fw::LogLevel>{Fw::LogInfo, Fw::LogError}));
    // nil does not count as an empty container: the cast fails and the target keeps its element.
    EXPECT_EQ(cast<std::vector<std::string>>("nil", {"kept"}), result(false, std::vector<std::string>{"kept"}));
}
