/*
 * Lets scripts create spawns and edit their radius, centre position and creatures.
 */
#include <client/data/CreatureType.h>
#include <client/data/Spawn.h>
#include <client/luaapi/ClientLuaApi.h>

void clientapi::registerSpawn()
{
    // With LuaObject as the base, a spawn gets none of the names registered for Thing.
    ClassTable<Spawn, LuaObject> table;
    table.staticFunction("create", [] { return SpawnPtr(new Spawn); });
    table.bind(LUA_MEMBER(Spawn, setRadius));
    table.bind(LUA_MEMBER(Spawn, getRadius));
    table.bind(LUA_MEMBER(Spawn, setCenterPos));
    table.bind(LUA_MEMBER(Spawn, getCenterPos));
    table.bind(LUA_MEMBER(Spawn, addCreature));
    table.bind(LUA_MEMBER(Spawn, removeCreature));
    table.bind(LUA_MEMBER(Spawn, getCreatures));
}
