/*
 * Exposes the native clock as g_clock, with separate names for the plain and the real readings.
 */
#include <framework/core/Clock.h>
#include <framework/luaapi/LuaApi.h>

void luaapi::registerClock()
{
    SingletonTable<Clock> table("g_clock", g_clock);
    table.bind(LUA_MEMBER(Clock, micros));
    table.bind(LUA_MEMBER(Clock, millis));
    table.bind(LUA_MEMBER(Clock, seconds));
    table.bind(LUA_MEMBER(Clock, realMillis));
    table.bind(LUA_MEMBER(Clock, realMicros));
}
