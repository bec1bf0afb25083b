/*
 * Publishes the one registry of health and mana bar images to scripts as g_healthBars. Each health
 * function has a mana twin, so a function added for one kind of bar normally needs its counterpart
 * for the other.
 */
#include <client/data/HealthBars.h>
#include <client/luaapi/ClientLuaApi.h>

void clientapi::registerHealthBars()
{
    SingletonTable<HealthBars> table("g_healthBars", g_healthBars);
    table.bind(LUA_MEMBER(HealthBars, addHealthBackground));
    table.bind(LUA_MEMBER(HealthBars, addManaBackground));
    table.bind(LUA_MEMBER(HealthBars, getHealthBarPath));
    table.bind(LUA_MEMBER(HealthBars, getManaBarPath));
    table.bind(LUA_MEMBER(HealthBars, getHealthBarOffset));
    table.bind(LUA_MEMBER(HealthBars, getManaBarOffset));
    table.bind(LUA_MEMBER(HealthBars, getHealthBarOffsetBar));
    table.bind(LUA_MEMBER(HealthBars, getManaBarOffsetBar));
    table.bind(LUA_MEMBER(HealthBars, getHealthBarHeight));
    table.bind(LUA_MEMBER(HealthBars, getManaBarHeight));
}
