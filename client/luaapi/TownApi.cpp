/*
 * Lets scripts create towns and read or change their id, name and position.
 */
#include <client/data/Town.h>
#include <client/luaapi/ClientLuaApi.h>

void clientapi::registerTown()
{
    ClassTable<Town, LuaObject> table;
    table.staticFunction("create", [] { return TownPtr(new Town); });
    table.bind(LUA_MEMBER(Town, setId));
    table.bind(LUA_MEMBER(Town, setName));
    table.bind(LUA_MEMBER(Town, setPos));
    table.bind("setTemplePos", &Town::setPos); // the temple position is the town's one position
    table.bind(LUA_MEMBER(Town, getId));
    table.bind(LUA_MEMBER(Town, getName));
    table.bind(LUA_MEMBER(Town, getPos));
    // The same member as getPos, so after a call of setPos or setTemplePos both getters give the
    // same position.
    table.bind("getTemplePos", &Town::getPos);
}
