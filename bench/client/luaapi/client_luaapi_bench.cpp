// The game records that scripts read and give back, Position and Outfit, pushed to Lua and read again
// beside the same tables built and read with the raw Lua API (goal: at most 1.3 times as long); and the
// client's whole registration pass into a fresh state beside a raw registration of the same names
// (the pass itself: under 5 ms).
#include <bench/support/Compare.h>
#include <bench/support/LuaRegistration.h>
#include <benchmark/benchmark.h>
#include <client/Client.h>
#include <client/session/Game.h>
#include <client/view/Outfit.h>
#include <client/world/Position.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/scripting/LuaInterface.h>
#include <lua.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// --- records -------------------------------------------------------------------------------

constexpr double kRecordGoal = 1.3;

// Every feature that adds an outfit key: the largest table.
void enableOutfitFeatures()
{
    // The features are set on the global g_game and outlive this call, so the benchmark that calls
    // it ends with resetFeatures().
    for (const auto feature : {Kav::GamePlayerAddons, Kav::GamePlayerMounts, Kav::GameWingsAuraBirds,
                               Kav::GameOutfitShaders, Kav::GameOutfitBars})
        g_game.enableFeature(feature);
}

// Expects the table on top of the stack and leaves it there: the field is pushed, read and popped
// again, so calls can follow one another. A missing key reads as 0, since lua_tointeger gives 0
// for nil.
int rawIntegerField(lua_State* L, const char* key)
{
    lua_getfield(L, -1, key);
    const auto value = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return value;
}

// The pushed value moves the table from -1 to -2, hence the index below; lua_setfield pops the
// value, so the table is on top again for the next field.
void rawSetInteger(lua_State* L, const char* key, lua_Integer value)
{
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}

void BM_PositionPushAndRead(benchmark::State& state)
{
    g_lua.init();
    lua_State* L = g_lua.getState();
    const Position pos(32000, 31000, 7);
    Position back;
    // Push and pop must balance, because the same state serves every repetition and a leftover
    // value would pile up on its stack.
    const auto subject = [&] {
        luavalue_push(pos);
        luavalue_cast(-1, back);
        g_lua.pop();
    };
    int x = 0, y = 0, z = 0;
    const auto yardstick = [&] {
        // Room for three keys is reserved up front, so the table does not grow while x, y and z
        // are set.
        lua_createtable(L, 0, 3);
        rawSetInteger(L, "x", pos.x);
        rawSetInteger(L, "y", pos.y);
        rawSetInteger(L, "z", pos.z);
        x = rawIntegerField(L, "x");
        y = rawIntegerField(L, "y");
        z = rawIntegerField(L, "z");
        lua_pop(L, 1);
    };
    compare(state, subject, yardstick, kRecordGoal);
    // Both results are handed to the optimiser barrier, so the reads that fill them cannot be
    // dropped as unused.
    benchmark::DoNotOptimize(back);
    benchmark::DoNotOptimize(x + y + z);
    g_lua.closeState();
}
BENCHMARK(BM_PositionPushAndRead)->MinTime(1.0);

void BM_OutfitPushAndRead(benchmark::State& state)
{
    g_lua.init();
    enableOutfitFeatures();
    lua_State* L = g_lua.getState();
    Outfit outfit;
    outfit.setId(130);
    outfit.setHead(78);
    outfit.setBody(69);
    outfit.setLegs(58);
    outfit.setFeet(76);
    outfit.setAddons(3);
    outfit.setMount(370);
    outfit.setShader("outfit_default");
    Outfit back;
    const auto subject = [&] {
        luavalue_push(outfit);
        luavalue_cast(-1, back);
        g_lua.pop();
    };
    int sum = 0;
    std::string shader;
    const auto yardstick = [&] {
        // 14 keys: thirteen integers and the shader string. A field added here needs the reserve
        // and the read loop below to follow.
        lua_createtable(L, 0, 14);
        rawSetInteger(L, "type", outfit.getId());
        rawSetInteger(L, "auxType", outfit.getAuxId());
        rawSetInteger(L, "addons", outfit.getAddons());
        rawSetInteger(L, "head", outfit.getHead());
        rawSetInteger(L, "body", outfit.getBody());
        rawSetInteger(L, "legs", outfit.getLegs());
        rawSetInteger(L, "feet", outfit.getFeet());
        rawSetInteger(L, "mount", outfit.getMount());
        rawSetInteger(L, "wings", outfit.getWings());
        rawSetInteger(L, "aura", outfit.getAura());
        rawSetInteger(L, "birds", outfit.getBirds());
        lua_pushlstring(L, outfit.getShader().data(), outfit.getShader().size());
        lua_setfield(L, -2, "shader");
        rawSetInteger(L, "healthBar", outfit.getHealthBar());
        rawSetInteger(L, "manaBar", outfit.getManaBar());
        // Restarted on each run, so the sum stays that of one outfit instead of growing with the
        // number of repetitions.
        sum = 0;
        for (const char* key : {"type", "auxType", "addons", "head", "body", "legs", "feet", "mount", "wings", "aura",
                                "birds", "healthBar", "manaBar"})
            sum += rawIntegerField(L, key);
        // The text is copied before the pop, as Lua guarantees the pointer only while the string
        // is on the stack. The final pop of 2 removes the string and the table under it.
        lua_getfield(L, -1, "shader");
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        shader.assign(text, length);
        lua_pop(L, 2);
    };
    compare(state, subject, yardstick, kRecordGoal);
    benchmark::DoNotOptimize(back);
    benchmark::DoNotOptimize(sum);
    g_game.resetFeatures();
    g_lua.closeState();
}
BENCHMARK(BM_OutfitPushAndRead)->MinTime(1.0);

// --- registration --------------------------------------------------------------------------

using luaregistration::Registered;

// The globals the client's pass adds, read back once from a registered state.
Registered clientNames()
{
    g_lua.init();
    luaapi::registerFramework();
    // The framework's names are already in the state when the callback runs, so only what the
    // client adds is collected.
    const Registered registered = luaregistration::namesAddedBy(g_lua.getState(), [] { Client::registerLuaFunctions(); });
    g_lua.closeState();
    return registered;
}

// A fresh state with the framework's names; only the client's pass is timed.
double registerClient()
{
    g_lua.init();
    luaapi::registerFramework();
    const double start = threadCpuSeconds();
    Client::registerLuaFunctions();
    const double seconds = threadCpuSeconds() - start;
    // The clock has been read by now, so tearing the state down is not counted.
    g_lua.closeState();
    return seconds;
}

void BM_RegisterClientNames(benchmark::State& state)
{
    // Static, because the library may enter this function several times while it settles on an
    // iteration count; the names are gathered once.
    static const Registered registered = clientNames();
    for (auto _ : state)
        state.SetIterationTime(registerClient());

    // At least 50 runs back the averages however few iterations the library chose: 12 iterations
    // still give 50 runs, 200 give 200.
    const int64_t runs = std::max<int64_t>(state.iterations(), 50);
    double ours = 0, raw = 0;
    // The two sides take turns, so a drift in machine speed falls on both alike.
    for (int64_t i = 0; i < runs; ++i) {
        ours += registerClient();
        raw += luaregistration::registerRaw(registered, &threadCpuSeconds);
    }
    reportRatio(state, ours / raw, 0);
    // Seconds in total become milliseconds per pass: 0.1 s over 50 runs is 2 ms, within the goal
    // of 5.
    reportTimeGoal(state, "pass_ms", ours / double(runs) * 1e3, 5, "ms");
    int names = 0;
    for (const auto& entry : registered)
        names += int(entry.second.size());
    state.counters["names"] = names;
}
// Manual time makes the library use the seconds given to SetIterationTime; its own clock would
// include opening the state and the framework's registration.
BENCHMARK(BM_RegisterClientNames)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
