/*
 * Lets scripts ask g_graphics for the vendor, renderer, version and extensions, through getters
 * under their C++ names.
 */
#include <framework/graphics/Graphics.h>
#include <framework/luaapi/LuaApi.h>

void luaapi::registerGraphics()
{
    SingletonTable<Graphics> table("g_graphics", g_graphics);
    table.bind(LUA_MEMBER(Graphics, getVendor));
    table.bind(LUA_MEMBER(Graphics, getRenderer));
    table.bind(LUA_MEMBER(Graphics, getVersion));
    table.bind(LUA_MEMBER(Graphics, getExtensions));
}
