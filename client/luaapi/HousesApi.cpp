/*
 * Publishes the one house manager to scripts as g_houses, for loading, saving, finding and
 * ordering houses. The houses themselves are used through the class set up by registerHouse.
 */
#include <client/data/HouseManager.h>
#include <client/luaapi/ClientLuaApi.h>

void clientapi::registerHouses()
{
    SingletonTable<HouseManager> table("g_houses", g_houses);
    table.bind(LUA_MEMBER(HouseManager, clear));
    table.bind(LUA_MEMBER(HouseManager, load));
    table.bind(LUA_MEMBER(HouseManager, save));
    table.bind(LUA_MEMBER(HouseManager, getHouse));
    table.bind(LUA_MEMBER(HouseManager, getHouseByName));
    table.bind(LUA_MEMBER(HouseManager, addHouse));
    table.bind(LUA_MEMBER(HouseManager, removeHouse));
    table.bind(LUA_MEMBER(HouseManager, getHouseList));
    table.bind(LUA_MEMBER(HouseManager, filterHouses));
    table.bind(LUA_MEMBER(HouseManager, sort));
}
