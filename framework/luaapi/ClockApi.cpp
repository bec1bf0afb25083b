#include <framework/core/Clock.h>
#include <framework/luaapi/LuaApi.h>

void luaapi::registerClock()
{
    SingletonTable<Clock>("g_clock", g_clock)
        (LUA_MEMBER(Clock, micros))
        (LUA_MEMBER(Clock, millis))
        (LUA_MEMBER(Clock, seconds))
        (LUA_MEMBER(Clock, realMillis))
        (LUA_MEMBER(Clock, realMicros));
}
