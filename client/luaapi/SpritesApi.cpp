/*
 * Publishes the global sprite manager to scripts as "g_sprites", so they work on the same sprites
 * as the client.
 */
#include <client/data/SpriteManager.h>
#include <client/luaapi/ClientLuaApi.h>

void clientapi::registerSprites()
{
    SingletonTable<SpriteManager> table("g_sprites", g_sprites);
    // The Lua name comes from the member's own, so renaming the method renames it for scripts.
    table.bind(LUA_MEMBER(SpriteManager, loadSpr));
    table.bind(LUA_MEMBER(SpriteManager, saveSpr));
    table.bind(LUA_MEMBER(SpriteManager, saveSpr64));
    table.bind(LUA_MEMBER(SpriteManager, dumpSprites));
    table.bind(LUA_MEMBER(SpriteManager, encryptSprites));
    table.bind(LUA_MEMBER(SpriteManager, unload));
    table.bind(LUA_MEMBER(SpriteManager, isLoaded));
    table.bind(LUA_MEMBER(SpriteManager, getSprSignature));
    table.bind(LUA_MEMBER(SpriteManager, getSpritesCount));
}
