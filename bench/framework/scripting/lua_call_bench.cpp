// Costs of the Lua boundary, each beside a hand-written baseline; the "ratio" counter is
// subject time / baseline time over the same number of runs.
#include <bench/support/LuaChunks.h>
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <framework/scripting/LuaInterfaceInternal.h>
#include <framework/scripting/LuaObject.h>

namespace {

class BenchObject : public LuaObject
{
};

struct LuaSession
{
    LuaSession()
    {
        g_lua.init();
        g_lua.bindClass<BenchObject, LuaObject>();
    }
    ~LuaSession() { g_lua.closeState(); }
};

int emptyCFunction(lua_State*)
{
    return 0;
}

// A script loop of 100 calls of an empty native function: trampoline vs raw lua_CFunction.
void BM_TrampolineCall(benchmark::State& state)
{
    LuaSession session;
    lua_State* L = g_lua.getState();
    g_lua.bindGlobal("viaTrampoline", [](LuaInterface*) { return 0; });
    lua_pushcfunction(L, emptyCFunction);
    lua_setglobal(L, "raw");
    const int subject = loopRef(L, "local f = viaTrampoline for i = 1, 100 do f() end");
    const int baseline = loopRef(L, "local f = raw for i = 1, 100 do f() end");
    compare(
        state, [&] { runChunk(L, subject); }, [&] { runChunk(L, baseline); });
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_TrampolineCall);

// Raising an event whose handler is not set, as a field call does it (push the object, look the
// field up through __index, find nil, pop) vs a bare lua_getfield on the field table.
void BM_EventWithoutHandler(benchmark::State& state)
{
    LuaSession session;
    lua_State* L = g_lua.getState();
    LuaObjectPtr object = stdext::make_shared_object<BenchObject>();
    g_lua.pushInteger(1);
    object->setField("other"); // the object has a field table, only not this field
    int fieldsRef = object->getFieldsTableRef();
    compare(
        state,
        [&] {
            g_lua.pushShared(object);
            g_lua.getField("onClick", -1);
            if (g_lua.isNil()) g_lua.pop(2);
        },
        [&] {
            lua_rawgeti(L, LUA_REGISTRYINDEX, fieldsRef);
            lua_getfield(L, -1, "onClick");
            lua_pop(L, 2);
        });
}
BENCHMARK(BM_EventWithoutHandler);

// callHandlers on a nil handler with one argument vs popping the two values by hand.
void BM_CallHandlersNil(benchmark::State& state)
{
    LuaSession session;
    lua_State* L = g_lua.getState();
    compare(
        state,
        [&] {
            lua_pushnil(L);
            lua_pushboolean(L, 1);
            g_lua.callHandlers(1, 0);
        },
        [&] {
            lua_pushnil(L);
            lua_pushboolean(L, 1);
            if (lua_isnil(L, -2)) lua_pop(L, 2);
        });
}
BENCHMARK(BM_CallHandlersNil);

// Pushing an object (userdata, reference, class metatable) vs a raw pointer-sized userdata.
void BM_ObjectPush(benchmark::State& state)
{
    LuaSession session;
    lua_State* L = g_lua.getState();
    LuaObjectPtr object = stdext::make_shared_object<BenchObject>();
    compare(
        state,
        [&] {
            g_lua.pushShared(object);
            lua_pop(L, 1);
        },
        [&] {
            *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = object.get();
            lua_pop(L, 1);
        });
}
BENCHMARK(BM_ObjectPush);

// A method call from a script on an object: __index lookup through the trampoline, then the call.
void BM_ObjectMethodCall(benchmark::State& state)
{
    LuaSession session;
    lua_State* L = g_lua.getState();
    g_lua.addMemberFunction<BenchObject>("ping", [](LuaInterface*) { return 0; });
    g_lua.pushShared(stdext::make_shared_object<BenchObject>());
    g_lua.setGlobal("obj");
    lua_newtable(L);
    lua_pushcfunction(L, emptyCFunction);
    lua_setfield(L, -2, "ping");
    lua_setglobal(L, "plain");
    const int subject = loopRef(L, "local o = obj for i = 1, 100 do o:ping() end");
    const int baseline = loopRef(L, "local o = plain for i = 1, 100 do o:ping() end");
    compare(
        state, [&] { runChunk(L, subject); }, [&] { runChunk(L, baseline); });
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_ObjectMethodCall);

} // namespace
