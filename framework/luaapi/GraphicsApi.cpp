#include <framework/graphics/Graphics.h>
#include <framework/luaapi/LuaApi.h>

void luaapi::registerGraphics()
{
    SingletonTable<Graphics>("g_graphics", g_graphics)
        (LUA_MEMBER(Graphics, getVendor))
        (LUA_MEMBER(Graphics, getRenderer))
        (LUA_MEMBER(Graphics, getVersion))
        (LUA_MEMBER(Graphics, getExtensions));
}
