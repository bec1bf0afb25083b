/*
 * Gives scripts the table g_adaptiveRenderer, through which they read and set the level and fetch
 * debug information.
 */
#include <framework/app/AdaptiveRenderer.h>
#include <framework/luaapi/LuaApi.h>

void luaapi::registerAdaptiveRenderer()
{
    SingletonTable<AdaptiveRenderer> table("g_adaptiveRenderer", g_adaptiveRenderer);
    table.bind(LUA_MEMBER(AdaptiveRenderer, getLevel));
    table.bind(LUA_MEMBER(AdaptiveRenderer, setLevel));
    table.bind(LUA_MEMBER(AdaptiveRenderer, getDebugInfo));
}
