/*
 * Offers the texture atlas statistics to scripts as g_atlas.getStats.
 */
#include <framework/graphics/Atlas.h>
#include <framework/luaapi/LuaApi.h>

void luaapi::registerAtlas()
{
    SingletonTable<Atlas> table("g_atlas", g_atlas);
    table.bind(LUA_MEMBER(Atlas, getStats));
}
