/*
 * Publishes the global town manager to scripts as "g_towns", to find, add, remove, list and sort
 * towns. Each town's own values go through Town's names.
 */
#include <client/data/TownManager.h>
#include <client/luaapi/ClientLuaApi.h>

void clientapi::registerTowns()
{
    SingletonTable<TownManager> table("g_towns", g_towns);
    table.bind(LUA_MEMBER(TownManager, getTown));
    table.bind(LUA_MEMBER(TownManager, getTownByName));
    table.bind(LUA_MEMBER(TownManager, addTown));
    table.bind(LUA_MEMBER(TownManager, removeTown));
    table.bind(LUA_MEMBER(TownManager, getTowns));
    table.bind(LUA_MEMBER(TownManager, sort));
}
