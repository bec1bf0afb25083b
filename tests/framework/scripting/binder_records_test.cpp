// Game records as arguments (positions and outfits, read according to the game's features) and
// record fields of script tables whose metatables misbehave.
#include <support/LuaTest.h>
#include <client/view/Outfit.h>
#include <client/world/Position.h>
#include <framework/scripting/LuaBinder.h>
#include <framework/scripting/LuaException.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/color.h>
#include <framework/stdext/rect.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;

namespace {

class BinderRecordsTest : public LuaTest
{
protected:
    void SetUp() override { g_lua.init(); }
    void TearDown() override
    {
        Outfit::setFeatureQuery(nullptr);
        EXPECT_EQ(g_lua.stackSize(), 0);
        g_lua.closeState();
    }

    template<typename T>
    T argOf(const std::string& expr)
    {
        auto got = std::make_shared<T>();
        g_lua.bindGlobal("take", bindLambda([got](const T& v) { *got = v; }));
        run("take(" + expr + ")");
        return *got;
    }
    // The error of a call under pcall, "" when it succeeded.
    std::string errorOf(const std::string& call)
    {
        return eval("local ok, err = pcall(function() " + call + " end) return ok and '' or err");
    }
    static void enableFeatures(std::set<int> features)
    {
        Outfit::setFeatureQuery([features](int feature) { return features.count(feature) > 0; });
    }
};

TEST_F(BinderRecordsTest, PositionsFromTablesOnly)
{
    const struct
    {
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

    g_lua.bindGlobal("pos", bindLambda([](const Position&) {}));
    EXPECT_THAT(errorOf("pos(nil)"), HasSubstr("attempt to cast a 'nil' lua value to 'Position'"));
    EXPECT_THAT(errorOf("pos()"), HasSubstr("attempt to cast a 'nil' lua value to 'Position'"));
    EXPECT_THAT(errorOf("pos('1 2 3')"), HasSubstr("attempt to cast a 'string' lua value to 'Position'"));

    // Round trip, and the text form.
    g_lua.bindGlobal("same", bindLambda([](const Position& p) { return p; }));
    EXPECT_EQ(eval("local p = same({x = -5, y = 6, z = 7}) return p.x .. ',' .. p.y .. ',' .. p.z"), "-5,6,7");
    EXPECT_EQ(eval("return type(same({x = 65535, y = 65535, z = 255}))"), "nil");
    EXPECT_EQ(stdext::to_string(Position(100, 200, 7)), "100 200 7");
    EXPECT_EQ(stdext::from_string<Position>("-1 2 3"), Position(-1, 2, 3));
    Position out;
    EXPECT_FALSE(stdext::try_from_string("1 2 40000", out));
    EXPECT_FALSE(stdext::try_from_string("1 2", out));
}

TEST_F(BinderRecordsTest, OutfitsReadTheKeysTheirFeaturesAllow)
{
    const std::string all = "{type = 130, auxType = 2, addons = 3, head = 4, body = 5, legs = 6, feet = 7, mount = 8, "
                            "wings = 9, aura = 10, birds = 11, shader = 'glow', healthBar = 300, manaBar = -1}";
    Outfit plain = argOf<Outfit>(all);
    EXPECT_EQ(plain.getId(), 130);
    EXPECT_EQ(plain.getAuxId(), 2);
    EXPECT_EQ(plain.getFeet(), 7);
    EXPECT_EQ(plain.getShader(), "glow"); // read whatever the features say
    EXPECT_EQ(plain.getAddons(), 0);
    EXPECT_EQ(plain.getMount(), 0);
    EXPECT_EQ(plain.getWings() + plain.getAura() + plain.getBirds(), 0);
    EXPECT_EQ(plain.getHealthBar(), 0);
    EXPECT_EQ(plain.getCategory(), 1);

    enableFeatures({12, 44, 104, 113});
    Outfit full = argOf<Outfit>(all);
    EXPECT_EQ(full.getAddons(), 3);
    EXPECT_EQ(full.getMount(), 8);
    EXPECT_EQ(full.getBirds(), 11);
    EXPECT_EQ(full.getHealthBar(), 44); // low 8 bits
    EXPECT_EQ(full.getManaBar(), 255);

    enableFeatures({12});
    Outfit mounted = argOf<Outfit>("{type = 130, mount = 5}");
    EXPECT_EQ(mounted.getId(), 130);
    EXPECT_EQ(mounted.getAuxId(), 0);
    EXPECT_EQ(mounted.getMount(), 5);
    EXPECT_EQ(argOf<Outfit>("{}").getId(), 0); // a missing key reads 0

    g_lua.bindGlobal("outfit", bindLambda([](const Outfit&) {}));
    EXPECT_THAT(errorOf("outfit(nil)"), HasSubstr("attempt to cast a 'nil' lua value to 'Outfit'"));
    EXPECT_THAT(errorOf("outfit(128)"), HasSubstr("attempt to cast a 'number' lua value to 'Outfit'"));
}

TEST_F(BinderRecordsTest, RecordFieldsOfScriptMetatables)
{
    // Inherited fields still work through __index.
    EXPECT_EQ(argOf<Position>("setmetatable({}, {__index = {x = 4, y = 5, z = 6}})"), Position(4, 5, 6));
    EXPECT_EQ(argOf<Position>("setmetatable({x = 1}, {__index = function(t, k) return 9 end})"), Position(1, 9, 9));
    EXPECT_EQ(argOf<TSize<int>>("setmetatable({}, {__index = {width = 3, height = 4}})"), TSize<int>(3, 4));

    // A failing __index is a Lua error of this call; the binding keeps working.
    const std::string failing = "setmetatable({x = 1}, {__index = function(t, k) error('no ' .. k) end})";
    g_lua.bindGlobal("pos", bindLambda([](const Position& p) { return p.x; }));
    g_lua.bindGlobal("colour", bindLambda([](const Color& c) { return c.r(); }));
    g_lua.bindGlobal("rect", bindLambda([](const TRect<int>& r) { return r.width(); }));
    EXPECT_THAT(errorOf("pos(" + failing + ")"), HasSubstr("unable to read the field 'y' of a table: test:1: no y"));
    EXPECT_THAT(errorOf("colour(" + failing + ")"), HasSubstr("no r"));
    EXPECT_THAT(errorOf("rect(" + failing + ")"), HasSubstr("no y"));
    EXPECT_EQ(eval("return pos({x = 8})"), "8");

    // Outside any protected call (native code reading a script's value) it is an exception.
    run("bad = " + failing);
    g_lua.getGlobal("bad");
    EXPECT_THROW(g_lua.readValue<Position>(-1), LuaException);
    EXPECT_EQ(g_lua.stackSize(), 1);
    g_lua.pop();
}

} // namespace
