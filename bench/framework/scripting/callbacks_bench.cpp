// Bound setters and script callbacks, each beside a hand-written baseline; the "ratio" counter is
// subject time / baseline time over the same number of runs.
#include <bench/support/LuaChunks.h>
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <framework/scripting/LuaCallbacks.h>
#include <framework/scripting/LuaInterfaceInternal.h>
#include <framework/scripting/LuaRegistration.h>

#include <chrono>

// Bound classes live outside the anonymous namespace: their Lua names are their plain names.
class CbThing : public LuaObject
{
public:
    void setX(int x) { m_x = x; }
    int x() const { return m_x; }

private:
    int m_x = 0;
};

class CbSettings
{
public:
    void setValue(int value) { m_value = value; }

private:
    int m_value = 0;
};
namespace {

CbSettings s_settings;

struct LuaSession
{
    LuaSession()
    {
        g_lua.init();
        g_lua.bindClass<CbThing, LuaObject>();
    }
    ~LuaSession() { g_lua.closeState(); }
};

// The hand-written side does the same work as a binding: the stack fitted to the arity, the number
// checked, our object userdata of the class (or an error), the call.
int handSetX(lua_State* L)
{
    lua_settop(L, 2);
    if (!lua_isnumber(L, 2) && !lua_isnil(L, 2))
        return luaL_error(L, "bad number");
    auto* thing = dynamic_cast<CbThing*>(g_lua.toObjectRaw(1));
    if (!thing)
        return luaL_error(L, "nil object");
    thing->setX(static_cast<int>(lua_tointeger(L, 2)));
    return 0;
}

int handSetValue(lua_State* L)
{
    lua_settop(L, 1);
    if (!lua_isnumber(L, 1) && !lua_isnil(L, 1))
        return luaL_error(L, "bad number");
    s_settings.setValue(static_cast<int>(lua_tointeger(L, 1)));
    return 0;
}

// Compiles a loop of 100 calls; the chunk stays in the registry.
// thing.setX through the member binder vs the hand-written lua_CFunction, 100 calls per run.
void BM_MemberSetter(benchmark::State& state)
{
    LuaSession session;
    lua_State* L = g_lua.getState();
    auto thing = stdext::make_shared_object<CbThing>();
    g_lua.pushShared(thing);
    g_lua.setGlobal("thing");
    g_lua.bindMethod<CbThing>("setX", &CbThing::setX);
    lua_pushcfunction(L, handSetX);
    lua_setglobal(L, "handSetX");
    const int subject = loopRef(L, "local f, t = CbThing.setX, thing for i = 1, 100 do f(t, i) end");
    const int baseline = loopRef(L, "local f, t = handSetX, thing for i = 1, 100 do f(t, i) end");
    compare(
        state, [&] { runChunk(L, subject); }, [&] { runChunk(L, baseline); }, 1.3);
    state.SetItemsProcessed(state.iterations() * 100);
    benchmark::DoNotOptimize(thing->x());
}
BENCHMARK(BM_MemberSetter);

// g_settings.setValue through the singleton binder vs the hand-written lua_CFunction.
void BM_SingletonSetter(benchmark::State& state)
{
    LuaSession session;
    lua_State* L = g_lua.getState();
    g_lua.newGlobalTable("g_settings");
    g_lua.bindSingletonMethod("g_settings", "setValue", &CbSettings::setValue, &s_settings);
    lua_pushcfunction(L, handSetValue);
    lua_setglobal(L, "handSetValue");
    const int subject = loopRef(L, "local f = g_settings.setValue for i = 1, 100 do f(i) end");
    const int baseline = loopRef(L, "local f = handSetValue for i = 1, 100 do f(i) end");
    compare(
        state, [&] { runChunk(L, subject); }, [&] { runChunk(L, baseline); }, 1.3);
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_SingletonSetter);

// One native-to-script call of a converted callback vs lua_rawgeti + lua_pcall of a strong reference.
void BM_ScriptCallback(benchmark::State& state)
{
    LuaSession session;
    lua_State* L = g_lua.getState();
    luaL_dostring(L, "count = 0 function tick() count = count + 1 end");
    lua_getglobal(L, "tick");
    std::function<void()> callback;
    luavalue_cast(-1, callback);
    const int ref = g_lua.ref();
    compare(
        state, [&] { callback(); },
        [&] {
            lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
            if (lua_pcall(L, 0, 0, 0) != 0)
                lua_pop(L, 1);
        });
}
BENCHMARK(BM_ScriptCallback);

} // namespace
