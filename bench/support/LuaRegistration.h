#pragma once

// A registration pass beside a raw Lua registration of the same names: the names a pass adds to the
// globals (its functions under "", its tables and class tables with their functions), read back once
// from a registered state, and the raw registration of them (plain C functions stored with
// lua_setfield, classes as plain tables), timed by the caller's clock.
#include <functional>
#include <lua.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace luaregistration {

using Registered = std::vector<std::pair<std::string, std::vector<std::string>>>;

inline std::set<std::string> globalNames(lua_State* L)
{
    std::set<std::string> names;
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX)) {
        if (lua_type(L, -2) == LUA_TSTRING) names.insert(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
    return names;
}

// What registerPass adds to L's globals.
inline Registered namesAddedBy(lua_State* L, const std::function<void()>& registerPass)
{
    const std::set<std::string> before = globalNames(L);
    registerPass();
    Registered registered{{"", {}}};
    for (const std::string& global : globalNames(L)) {
        if (before.count(global)) continue;
        lua_getglobal(L, global.c_str());
        if (lua_iscfunction(L, -1)) {
            registered.front().second.push_back(global);
        } else if (lua_istable(L, -1)) {
            std::vector<std::string> names;
            lua_pushnil(L);
            while (lua_next(L, -2)) {
                if (lua_type(L, -2) == LUA_TSTRING && lua_iscfunction(L, -1)) names.emplace_back(lua_tostring(L, -2));
                lua_pop(L, 1);
            }
            registered.emplace_back(global, std::move(names));
        }
        lua_pop(L, 1);
    }
    return registered;
}

inline int nothing(lua_State*)
{
    return 0;
}

// Seconds the raw registration of the names takes into a fresh state, by seconds().
inline double registerRaw(const Registered& registered, double (*seconds)())
{
    lua_State* L = luaL_newstate();
    const double start = seconds();
    for (const auto& [table, names] : registered) {
        if (table.empty()) {
            for (const std::string& name : names) {
                lua_pushcfunction(L, &nothing);
                lua_setglobal(L, name.c_str());
            }
            continue;
        }
        lua_newtable(L);
        for (const std::string& name : names) {
            lua_pushcfunction(L, &nothing);
            lua_setfield(L, -2, name.c_str());
        }
        lua_setglobal(L, table.c_str());
    }
    const double elapsed = seconds() - start;
    lua_close(L);
    return elapsed;
}

} // namespace luaregistration
