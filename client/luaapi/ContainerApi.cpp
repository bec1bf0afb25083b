/*
 * Lets scripts look into a container but not build or change one. There is no create function and
 * no setter, so a script has to be handed a container by another call before these names are of
 * use.
 */
#include <client/luaapi/ClientLuaApi.h>
#include <client/world/Container.h>

void clientapi::registerContainer()
{
    ClassTable<Container, LuaObject> table;
    table.bind(LUA_MEMBER(Container, getItem));
    table.bind(LUA_MEMBER(Container, getItems));
    table.bind(LUA_MEMBER(Container, getItemsCount));
    table.bind(LUA_MEMBER(Container, getSlotPosition));
    table.bind(LUA_MEMBER(Container, getName));
    table.bind(LUA_MEMBER(Container, getId));
    table.bind(LUA_MEMBER(Container, getCapacity));
    table.bind(LUA_MEMBER(Container, getContainerItem));
    table.bind(LUA_MEMBER(Container, hasParent));
    table.bind(LUA_MEMBER(Container, isClosed));
    table.bind(LUA_MEMBER(Container, isUnlocked));
    table.bind(LUA_MEMBER(Container, hasPages));
    table.bind(LUA_MEMBER(Container, getSize));
    table.bind(LUA_MEMBER(Container, getFirstIndex));
}
