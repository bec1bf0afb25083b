#include <framework/core/ExtraOptions.h>
#include <framework/luaapi/LuaApi.h>

void luaapi::registerExtras()
{
    SingletonTable<Extras>("g_extras", g_extras)
        (LUA_MEMBER(Extras, set))
        (LUA_MEMBER(Extras, get))
        (LUA_MEMBER(Extras, getDescription))
        (LUA_MEMBER(Extras, getAll));
}
