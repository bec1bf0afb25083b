/*
 * Opens the extras to scripts as g_extras, to set, read, describe and list them.
 */
#include <framework/core/Extras.h>
#include <framework/luaapi/LuaApi.h>

void luaapi::registerExtras()
{
    SingletonTable<Extras> table("g_extras", g_extras);
    table.bind(LUA_MEMBER(Extras, set));
    table.bind(LUA_MEMBER(Extras, get));
    table.bind(LUA_MEMBER(Extras, getDescription));
    table.bind(LUA_MEMBER(Extras, getAll));
}
