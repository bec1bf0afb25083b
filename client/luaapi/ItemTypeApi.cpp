/*
 * Lets scripts read an item type's two ids and its writable flag, without creating or changing
 * one.
 */
#include <client/data/ItemType.h>
#include <client/luaapi/ClientLuaApi.h>

void clientapi::registerItemType()
{
    ClassTable<ItemType, LuaObject> table;
    table.bind(LUA_MEMBER(ItemType, getServerId));
    table.bind(LUA_MEMBER(ItemType, getClientId));
    table.bind(LUA_MEMBER(ItemType, isWritable));
}
