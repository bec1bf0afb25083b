#include <framework/core/Stats.h>
#include <framework/luaapi/LuaApi.h>

void luaapi::registerStats()
{
    // The overload that reports from the profiler's own root widget.
    using WidgetsInfo = std::string (Stats::*)(int, bool);

    SingletonTable<Stats>("g_stats", g_stats)
        (LUA_MEMBER(Stats, types))
        (LUA_MEMBER(Stats, get))
        (LUA_MEMBER(Stats, clear))
        (LUA_MEMBER(Stats, clearAll))
        (LUA_MEMBER(Stats, getSlow))
        (LUA_MEMBER(Stats, clearSlow))
        (LUA_MEMBER(Stats, getSleepTime))
        (LUA_MEMBER(Stats, resetSleepTime))
        ("getWidgetsInfo", static_cast<WidgetsInfo>(&Stats::getWidgetsInfo));
}
