/*
 * Publishes the global minimap object to scripts as the Lua table "g_minimap". No create function
 * is bound, since scripts share that one instance.
 */
#include <client/luaapi/ClientLuaApi.h>
#include <client/world/Minimap.h>

void clientapi::registerMinimap()
{
    SingletonTable<Minimap> table("g_minimap", g_minimap);
    table.bind(LUA_MEMBER(Minimap, clean));
    table.bind(LUA_MEMBER(Minimap, loadImage));
    table.bind(LUA_MEMBER(Minimap, saveImage));
    table.bind(LUA_MEMBER(Minimap, loadZumm));
    table.bind(LUA_MEMBER(Minimap, saveZumm));
    table.bind(LUA_MEMBER(Minimap, getDebugCounts));
}
