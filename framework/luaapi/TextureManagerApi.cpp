/*
 * Publishes the global texture manager to Lua as g_textures, with preloading, clearing of the
 * cache and reloading as its operations.
 */
#include <framework/graphics/TextureManager.h>
#include <framework/luaapi/LuaApi.h>

void luaapi::registerTextures()
{
    SingletonTable<TextureManager> table("g_textures", g_textures);
    table.bind(LUA_MEMBER(TextureManager, preload));
    table.bind(LUA_MEMBER(TextureManager, clearCache));
    table.bind(LUA_MEMBER(TextureManager, reload));
}
