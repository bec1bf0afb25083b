/*
 * Publishes creature types to scripts as a class of their own, with LuaObject as the base, so the
 * methods of Thing are not available on them. Scripts can create a type and then fill it in
 * through the setters.
 */
#include <client/data/CreatureType.h>
#include <client/luaapi/ClientLuaApi.h>
#include <client/world/Creature.h>

void clientapi::registerCreatureType()
{
    ClassTable<CreatureType, LuaObject> table;
    table.staticFunction("create", [] { return CreatureTypePtr(new CreatureType); });
    table.bind(LUA_MEMBER(CreatureType, setName));
    table.bind(LUA_MEMBER(CreatureType, setOutfit));
    table.bind(LUA_MEMBER(CreatureType, setSpawnTime));
    table.bind(LUA_MEMBER(CreatureType, getName));
    table.bind(LUA_MEMBER(CreatureType, getOutfit));
    table.bind(LUA_MEMBER(CreatureType, getSpawnTime));
    table.bind(LUA_MEMBER(CreatureType, cast));
}
