/*
 * Publishes the global thing type manager to scripts as "g_things". Scripts use it to load and
 * save the type data, to ask what is loaded and to look types up. The single objects in the world
 * are a separate matter, registered with Thing.
 */
#include <client/data/ThingTypeManager.h>
#include <client/luaapi/ClientLuaApi.h>

void clientapi::registerThings()
{
    SingletonTable<ThingTypeManager> table("g_things", g_things);
    table.bind(LUA_MEMBER(ThingTypeManager, loadDat));
    table.bind(LUA_MEMBER(ThingTypeManager, saveDat));
    table.bind(LUA_MEMBER(ThingTypeManager, dumpTextures));
    table.bind(LUA_MEMBER(ThingTypeManager, replaceTextures));
    table.bind(LUA_MEMBER(ThingTypeManager, loadZub));
    table.bind(LUA_MEMBER(ThingTypeManager, loadXml));
    table.bind(LUA_MEMBER(ThingTypeManager, loadZuml));
    // The dat and the zub data have separate loaded queries, so a script has to ask about the one
    // it depends on.
    table.bind(LUA_MEMBER(ThingTypeManager, isDatLoaded));
    table.bind(LUA_MEMBER(ThingTypeManager, isZubLoaded));
    table.bind(LUA_MEMBER(ThingTypeManager, getDatSignature));
    table.bind(LUA_MEMBER(ThingTypeManager, getContentRevision));
    table.bind(LUA_MEMBER(ThingTypeManager, getThingType));
    table.bind(LUA_MEMBER(ThingTypeManager, getItemType));
    table.bind(LUA_MEMBER(ThingTypeManager, getThingTypes));
    // Lua finds a function by its name alone, so each way of searching is bound under a name of
    // its own.
    table.bind(LUA_MEMBER(ThingTypeManager, findItemTypeByClientId));
    table.bind(LUA_MEMBER(ThingTypeManager, findItemTypeByName));
    table.bind(LUA_MEMBER(ThingTypeManager, findItemTypesByName));
    table.bind(LUA_MEMBER(ThingTypeManager, findItemTypesByString));
    table.bind(LUA_MEMBER(ThingTypeManager, findItemTypeByCategory));
    table.bind(LUA_MEMBER(ThingTypeManager, findThingTypeByAttr));
    table.bind(LUA_MEMBER(ThingTypeManager, getMarketCategories));
}
