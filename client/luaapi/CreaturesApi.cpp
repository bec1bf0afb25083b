/*
 * Publishes the one creature manager to scripts as the g_creatures table, which covers both
 * creature types and spawns. The table works on the global object itself, so what one script loads
 * or clears is changed for other scripts and for the C++ code too.
 */
#include <client/data/CreatureManager.h>
#include <client/luaapi/ClientLuaApi.h>

void clientapi::registerCreatures()
{
    SingletonTable<CreatureManager> table("g_creatures", g_creatures);
    table.bind(LUA_MEMBER(CreatureManager, getCreatures));
    table.bind(LUA_MEMBER(CreatureManager, getCreatureByName));
    table.bind(LUA_MEMBER(CreatureManager, getCreatureByLook));
    table.bind(LUA_MEMBER(CreatureManager, getSpawn));
    table.bind(LUA_MEMBER(CreatureManager, getSpawnForPlacePos));
    table.bind(LUA_MEMBER(CreatureManager, addSpawn));
    table.bind(LUA_MEMBER(CreatureManager, loadMonsters));
    table.bind(LUA_MEMBER(CreatureManager, loadNpcs));
    table.bind(LUA_MEMBER(CreatureManager, loadSingleCreature));
    table.bind(LUA_MEMBER(CreatureManager, loadSpawns));
    table.bind(LUA_MEMBER(CreatureManager, saveSpawns));
    // Creatures and spawns have separate loaded tests, so a script that needs both must ask both.
    table.bind(LUA_MEMBER(CreatureManager, isLoaded));
    table.bind(LUA_MEMBER(CreatureManager, isSpawnLoaded));
    table.bind(LUA_MEMBER(CreatureManager, clear));
    table.bind(LUA_MEMBER(CreatureManager, clearSpawns));
    table.bind(LUA_MEMBER(CreatureManager, getSpawns));
    table.bind(LUA_MEMBER(CreatureManager, deleteSpawn));
}
