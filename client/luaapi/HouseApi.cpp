/*
 * Publishes a single house to scripts as a class, while the g_houses table covers the collection
 * of them. Scripts can create a house, fill it in through the setters and read the values back.
 */
#include <client/data/House.h>
#include <client/luaapi/ClientLuaApi.h>
#include <client/world/Item.h>
#include <client/world/Tile.h>

void clientapi::registerHouse()
{
    ClassTable<House, LuaObject> table;
    // Creating a house here does not add it to g_houses; that takes a separate addHouse call.
    table.staticFunction("create", [] { return HousePtr(new House); });
    table.bind(LUA_MEMBER(House, setId));
    table.bind(LUA_MEMBER(House, getId));
    table.bind(LUA_MEMBER(House, setName));
    table.bind(LUA_MEMBER(House, getName));
    table.bind(LUA_MEMBER(House, setTownId));
    table.bind(LUA_MEMBER(House, getTownId));
    table.bind(LUA_MEMBER(House, setTile));
    table.bind(LUA_MEMBER(House, getTile));
    table.bind(LUA_MEMBER(House, setEntry));
    table.bind(LUA_MEMBER(House, getEntry));
    table.bind(LUA_MEMBER(House, addDoor));
    table.bind(LUA_MEMBER(House, removeDoor));
    // Has its own name because one Lua key cannot hold two forms of removeDoor.
    table.bind(LUA_MEMBER(House, removeDoorById));
    table.bind(LUA_MEMBER(House, setSize));
    table.bind(LUA_MEMBER(House, getSize));
    table.bind(LUA_MEMBER(House, setRent));
    table.bind(LUA_MEMBER(House, getRent));
}
