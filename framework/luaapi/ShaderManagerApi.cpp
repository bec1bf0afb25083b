/*
 * Publishes the global shader manager to Lua as g_shaders, for creating shaders and outfit shaders
 * and adding textures to them.
 */
#include <framework/graphics/ShaderManager.h>
#include <framework/luaapi/LuaApi.h>

void luaapi::registerShaders()
{
    SingletonTable<ShaderManager> table("g_shaders", g_shaders);
    table.bind(LUA_MEMBER(ShaderManager, createShader));
    table.bind(LUA_MEMBER(ShaderManager, createOutfitShader));
    table.bind(LUA_MEMBER(ShaderManager, addTexture));
}
