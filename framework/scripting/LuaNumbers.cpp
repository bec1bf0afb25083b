#include <framework/scripting/LuaNumbers.h>

#include <framework/scripting/LuaInterfaceInternal.h>

namespace luanumbers {

// Every number argument of every bound call passes here: straight on the state, numbers first.
bool read_number(LuaInterface& lua, int index, double& out)
{
    lua_State* L = lua.getState();
    const int type = lua_type(L, index);
    if (type == LUA_TNUMBER || (type == LUA_TSTRING && lua_isnumber(L, index))) {
        out = lua_tonumber(L, index);
        return true;
    }
    out = 0;
    return type == LUA_TNIL;
}

} // namespace luanumbers
