/*
 * Publishes the global statistics object to Lua as g_stats, for reading and clearing what it has
 * collected.
 */
#include <framework/luaapi/LuaApi.h>
#include <framework/stdext/Stats.h>

void luaapi::registerStats()
{
    // The overload that reports from the profiler's own root widget.
    using WidgetsInfo = std::string (Stats::*)(int, bool);

    SingletonTable<Stats> table("g_stats", g_stats);
    table.bind(LUA_MEMBER(Stats, types));
    table.bind(LUA_MEMBER(Stats, get));
    table.bind(LUA_MEMBER(Stats, clear));
    table.bind(LUA_MEMBER(Stats, clearAll));
    table.bind(LUA_MEMBER(Stats, getSlow));
    table.bind(LUA_MEMBER(Stats, clearSlow));
    table.bind(LUA_MEMBER(Stats, getSleepTime));
    table.bind(LUA_MEMBER(Stats, resetSleepTime));
    // The method is overloaded, so its bare address would be ambiguous; the cast selects the
    // version taking an int and a bool.
    table.bind("getWidgetsInfo", static_cast<WidgetsInfo>(&Stats::getWidgetsInfo));
}
