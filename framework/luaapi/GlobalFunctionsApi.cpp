/*
 * Binds the native helper functions as Lua globals, outside any table and without an object behind
 * them.
 */
#include <framework/luaapi/GlobalFunctions.h>
#include <framework/luaapi/LuaApi.h>

void luaapi::registerGlobalFunctions()
{
    // The names are written by hand because most differ from the native ones in case: toRect is
    // torect in Lua. Renaming a native function thus leaves scripts unaffected.
    g_lua.bindGlobalFunction("torect", &toRect);
    g_lua.bindGlobalFunction("topoint", &toPoint);
    g_lua.bindGlobalFunction("tocolor", &toColor);
    g_lua.bindGlobalFunction("tosize", &toSize);
    g_lua.bindGlobalFunction("recttostring", &rectToString);
    g_lua.bindGlobalFunction("pointtostring", &pointToString);
    g_lua.bindGlobalFunction("colortostring", &colorToString);
    g_lua.bindGlobalFunction("sizetostring", &sizeToString);
    g_lua.bindGlobalFunction("iptostring", &ipToString);
    g_lua.bindGlobalFunction("stringtoip", &stringToIp);
    g_lua.bindGlobalFunction("listSubnetAddresses", &listSubnetAddresses);
    g_lua.bindGlobalFunction("ucwords", &ucwords);
    g_lua.bindGlobalFunction("regexMatch", &regexMatch);
}
