#include <framework/scripting/LuaLayout.h>

#include <cstring>

namespace lualayout {

bool g_usable = false;
const void* g_registry = nullptr;

namespace {

// Every kind of store on the table at index clears its mark: the API's and the virtual machine's.
bool storesClearTheMark(lua_State* L, int table)
{
    const void* t = lua_topointer(L, table);
    mark(t);
    lua_pushinteger(L, 1);
    lua_setfield(L, table, "k");
    bool ok = !unchanged(t);
    mark(t);
    lua_pushliteral(L, "k");
    lua_pushinteger(L, 2);
    lua_rawset(L, table); // an existing key
    ok = ok && !unchanged(t);
    mark(t);
    lua_pushinteger(L, 3);
    lua_rawseti(L, table, 1);
    ok = ok && !unchanged(t);
    mark(t);
    if (luaL_loadstring(L, "local t = ... t.f = t.k") != 0)
        return false;
    lua_pushvalue(L, table);
    ok = ok && lua_pcall(L, 1, 0, 0) == 0 && !unchanged(t);
    return ok;
}

// Raw reads by string key agree with the API's: keys present, removed and never there, in tables
// with and without nodes.
bool stringReads(lua_State* L)
{
    const int top = lua_gettop(L);
    if (luaL_loadstring(L, "local t, keys = {}, {} for i = 1, 40 do t['k' .. i] = i keys[i] = 'k' .. i end "
                           "for i = 1, 40, 3 do t['k' .. i] = nil end "
                           "keys[41] = 'absent' return {}, t, keys") != 0 ||
        lua_pcall(L, 0, 3, 0) != 0)
        return false;
    bool ok = true;
    for (int table = top + 1; table <= top + 2; ++table) {
        for (int i = 1; i <= 41; ++i) {
            lua_rawgeti(L, top + 3, i);
            const Value* read = rawGetString(lua_topointer(L, table), stackTop(L)[-1].gc);
            lua_rawget(L, table);
            const Value& api = stackTop(L)[-1];
            ok = ok && (read ? read->tt == api.tt && read->n == api.n : api.tt == LUA_TNIL);
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
    return ok;
}

// Raw reads by integer key agree with the API's, in and past the array part, and in the registry
// for a reference.
bool arrayReads(lua_State* L)
{
    const int top = lua_gettop(L);
    if (luaL_loadstring(L, "local t = {} for i = 1, 16 do t[i] = i * 2 end t[5] = nil t[40] = 1 return t") != 0 ||
        lua_pcall(L, 0, 1, 0) != 0)
        return false;
    bool ok = true;
    for (int n = -1; n <= 42; ++n) {
        const Value* read = rawGetArray(lua_topointer(L, top + 1), n);
        lua_rawgeti(L, top + 1, n);
        const Value& api = stackTop(L)[-1];
        ok = ok && (!read || (read->tt == api.tt && read->n == api.n));
        lua_pop(L, 1);
    }
    lua_newtable(L);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    const Value* read = rawGetArray(lua_topointer(L, LUA_REGISTRYINDEX), ref);
    ok = ok && (!read || (read->tt == LUA_TTABLE && read->gc == lua_topointer(L, -1)));
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    lua_settop(L, top);
    return ok;
}

bool tableReads(lua_State* L, int top)
{
    lua_newtable(L);
    const int table = top + 1;
    const void* t = lua_topointer(L, table);
    if (*(static_cast<const unsigned char*>(t) + sizeof(void*)) != LUA_TTABLE || metatableOf(t) != nullptr ||
        !storesClearTheMark(L, table))
        return false;
    lua_settop(L, table);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setmetatable(L, table);
    return metatableOf(t) == lua_topointer(L, -1) && stringReads(L) && arrayReads(L);
}

// The stack as the API sees it: a number, two equal strings (one string object), a userdata with
// its metatable.
bool stackReads(lua_State* L, int top)
{
    lua_pushnumber(L, 2.5);
    lua_pushstring(L, "layout");
    lua_pushstring(L, "layout");
    void* block = lua_newuserdata(L, 24);
    lua_newtable(L);
    lua_setmetatable(L, -2);
    lua_getmetatable(L, -1);
    const Value* base = stackBase(L);
    const Value* at = base + top;
    if (stackTop(L) != base + top + 5)
        return false;
    if (at[0].tt != LUA_TNUMBER || at[0].n != 2.5 || at[1].tt != LUA_TSTRING || at[1].gc != at[2].gc)
        return false;
    if (at[3].tt != LUA_TUSERDATA || userdataBlock(at[3]) != block || userdataSize(block) != 24 ||
        userdataMetatable(block) != lua_topointer(L, -1))
        return false;
    // A pushed copy reads back through the API.
    push(L, at[1]);
    const char* text = lua_tostring(L, -1);
    return lua_gettop(L) == top + 6 && text && std::strcmp(text, "layout") == 0;
}

// Called with one userdata upvalue: compares what the layout reads with what the API gives.
int upvalueProbe(lua_State* L)
{
    lua_pushboolean(L, upvalueBlock(L) == lua_touserdata(L, lua_upvalueindex(1)) && lua_gettop(L) == 2);
    return 1;
}

bool closureReads(lua_State* L)
{
    lua_newuserdata(L, 8);
    lua_pushcclosure(L, upvalueProbe, 1);
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    lua_call(L, 2, 1);
    return lua_toboolean(L, -1) != 0;
}

} // namespace

void checkLayout(lua_State* L)
{
    g_usable = false;
    g_registry = lua_topointer(L, LUA_REGISTRYINDEX);
    if (!lua_checkstack(L, 10))
        return;
    const int top = lua_gettop(L);
    bool ok = tableReads(L, top);
    lua_settop(L, top);
    ok = ok && stackReads(L, top);
    lua_settop(L, top);
    g_usable = ok; // the probe reads through the layout
    ok = ok && closureReads(L);
    lua_settop(L, top);
    g_usable = ok;
}

void setUsable(bool usable)
{
    g_usable = g_usable && usable;
}

} // namespace lualayout
