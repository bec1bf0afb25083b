#pragma once

// Script loops for benchmarks: compiled once into a registry reference, then run by reference.
#include <framework/scripting/LuaInterface.h>

#include <lua.hpp>

inline int loopRef(lua_State* L, const char* code)
{
    luaL_loadstring(L, code);
    return g_lua.ref();
}

inline void runChunk(lua_State* L, int ref)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_call(L, 0, 0);
}
