// A g_game callback with a trivial script handler, raised as every session handler raises it, beside
// the raw Lua calls that reach the same handler; the "ratio" counter is subject time / raw time.
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <client/session/GameCallbacks.h>
#include <framework/scripting/LuaInterface.h>
#include <lua.hpp>

namespace {

// The handler fetched from g_game, the answer pushed, a protected call, the table popped.
void rawCall(lua_State* L, int64 ping)
{
    lua_getglobal(L, "g_game");
    lua_getfield(L, -1, "onPingBack");
    lua_pushinteger(L, static_cast<lua_Integer>(ping));
    if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
    lua_pop(L, 1);
}

// g_game.onPingBack(ping) through Game::raiseCallback: the look-up, the statistics timer and the
// protected call with its traceback handler.
void BM_GameCallback(benchmark::State& state)
{
    g_lua.init();
    lua_State* L = g_lua.getState();
    g_lua.newGlobalTable("g_game");
    luaL_dostring(L, "last = 0 function g_game.onPingBack(ping) last = ping end");
    int64 ping = 0;
    compare(
        state, [&] { g_game.raiseCallback("onPingBack", ++ping); }, [&] { rawCall(L, ++ping); }, 1.5);
    g_lua.closeState();
}
BENCHMARK(BM_GameCallback);

} // namespace
