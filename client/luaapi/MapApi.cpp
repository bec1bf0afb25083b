#include <client/luaapi/ClientLuaApi.h>
#include <client/world/Map.h>
#include <client/world/Thing.h>
#include <client/world/Tile.h>

// The names of the map's operations that exist so far, at their places in the table's order.
void clientapi::registerMap()
{
    SingletonTable<Map> table("g_map", g_map);
    table.bind(LUA_MEMBER(Map, addThing));
    table.bind(LUA_MEMBER(Map, removeThing));
    table.bind(LUA_MEMBER(Map, clean));
    table.bind(LUA_MEMBER(Map, getTile));
    table.bind(LUA_MEMBER(Map, getOrCreateTile));
    table.bind(LUA_MEMBER(Map, createTile));
}
