/*
 * Registers missiles for scripts on top of the names they share with other things. Its create
 * function returns a new missile already held by a MissilePtr.
 */
#include <client/luaapi/ClientLuaApi.h>
#include <client/world/Missile.h>

void clientapi::registerMissile()
{
    ClassTable<Missile, Thing> table;
    table.staticFunction("create", [] { return MissilePtr(new Missile); });
    table.bind(LUA_MEMBER(Missile, setId)); // the missile's overrides: other things are refused here
    table.bind(LUA_MEMBER(Missile, getId));
    table.bind(LUA_MEMBER(Missile, getSource));
    table.bind(LUA_MEMBER(Missile, getDestination));
    table.bind(LUA_MEMBER(Missile, setPath));
}
