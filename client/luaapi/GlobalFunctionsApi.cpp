/*
 * Publishes three helper functions as plain Lua globals; getOutfitColor is the one whose C++ name
 * differs, paletteColor.
 */
#include <client/luaapi/ClientLuaApi.h>
#include <client/view/Outfit.h>
#include <client/world/Position.h>

void clientapi::registerGlobalFunctions()
{
    g_lua.bindGlobalFunction("getOutfitColor", &Outfit::paletteColor);
    g_lua.bindGlobalFunction("getAngleFromPos", &Position::getAngleFromPos);
    g_lua.bindGlobalFunction("getDirectionFromPos", &Position::getDirectionFromPos);
}
