// Record tables pushed in one go (RecordKeys::pushIntegers) against tables filled key by key
// (setInteger): the same keys, values and types, in a fresh state, a state opened again, and after a
// script put something else in the registry slots of the interned names (the pushes run outside any
// call from Lua, as those of engine events do).
#include <support/LuaTest.h>
#include <framework/scripting/LuaRecordFields.h>

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

using RecordKeysTest = LuaTest;

// The table in a global as sorted "key=value:type" pairs, and "+mt" when it has a metatable.
std::string describe(const std::string& global)
{
    g_lua.executeBuffer("function __describe(t) local out = {} "
                        "for k, v in pairs(t) do out[#out + 1] = tostring(k) .. '=' .. string.format('%.17g', v) "
                        ".. ':' .. type(v) end table.sort(out) "
                        "return table.concat(out, ',') .. (getmetatable(t) and '+mt' or '') end "
                        "__described = __describe(" + global + ")",
                        "=describe");
    g_lua.getGlobal("__described");
    return g_lua.popString();
}

// The values as the braced list a pusher writes.
void pushAll(luarecord::RecordKeys& keys, const std::vector<long long>& v)
{
    switch (v.size()) {
    case 0: keys.pushIntegers({}); break;
    case 2: keys.pushIntegers({v[0], v[1]}); break;
    default: keys.pushIntegers({v[0], v[1], v[2]}); break;
    }
}

TEST_F(RecordKeysTest, ATablePushedInOneGoHoldsWhatOneFilledKeyByKeyHolds)
{
    struct Case
    {
        const char* name;
        std::vector<long long> values;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a position", {1000, 1001, 7}, "x=1000:number,y=1001:number,z=7:number"},
        {"zeros", {0, 0, 0}, "x=0:number,y=0:number,z=0:number"},
        {"negatives", {-1, -65536, -32768}, "x=-1:number,y=-65536:number,z=-32768:number"},
        {"32-bit limits", {INT_MAX, INT_MIN, 65535}, "x=2147483647:number,y=-2147483648:number,z=65535:number"},
        {"past 53 bits", {(1LL << 53) + 1, -(1LL << 40), 1}, "x=9007199254740992:number,y=-1099511627776:number,z=1:number"},
        {"fewer values than keys", {5, 6}, "x=5:number,y=6:number"},
        {"no values", {}, ""},
    };
    // How the interned names are disturbed before each case.
    enum class Registry
    {
        Fresh,      // a new state
        Reopened,   // the state closed and opened again: the names are interned anew
        Overwritten, // a script put other values in the names' registry slots
        Cleared      // a script put values that cannot be keys there (nil, NaN)
    };
    for (const Registry registry : {Registry::Fresh, Registry::Reopened, Registry::Overwritten, Registry::Cleared}) {
        luarecord::RecordKeys keys{"x", "y", "z"};
        g_lua.init();
        if (registry != Registry::Fresh) {
            g_lua.createTable(0, 0);
            keys.setInteger(0, 1); // interns the names in this state
            g_lua.pop();
        }
        if (registry == Registry::Reopened) {
            g_lua.closeState();
            g_lua.init();
        }
        if (registry == Registry::Overwritten)
            run("local names = {x = 'left', y = 2} local reg = debug.getregistry() "
                "for k, v in pairs(reg) do if type(k) == 'number' and names[v] ~= nil then reg[k] = names[v] end end");
        if (registry == Registry::Cleared)
            run("local names = {x = true, z = true} local reg = debug.getregistry() "
                "for k, v in pairs(reg) do if type(k) == 'number' then "
                "if names[v] then reg[k] = nil elseif v == 'y' then reg[k] = 0 / 0 end end end");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", registry " + std::to_string(int(registry)));
            pushAll(keys, c.values);
            EXPECT_EQ(g_lua.stackSize(), 1);
            g_lua.setGlobal("fast");
            g_lua.createTable(0, static_cast<int>(c.values.size()));
            for (size_t i = 0; i < c.values.size(); ++i)
                keys.setInteger(static_cast<int>(i), c.values[i]);
            g_lua.setGlobal("plain");
            const std::string fast = describe("fast");
            EXPECT_EQ(fast, describe("plain"));
            if (registry != Registry::Overwritten) {
                EXPECT_EQ(fast, c.expected);
            }
        }
        EXPECT_EQ(g_lua.stackSize(), 0);
        g_lua.closeState();
    }
}

} // namespace
