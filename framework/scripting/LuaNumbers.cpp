#include <framework/scripting/LuaNumbers.h>

#include <framework/scripting/LuaInterfaceInternal.h>
#include <framework/scripting/LuaLayout.h>

namespace luanumbers {

namespace {

// Every number argument of every bound call passes here: straight on the state. lua_tonumber gives 0
// for anything that is not a number or a numeric string, so any other result settles it in one call
// (NaN included); a zero, -0 included, is settled by the type.
inline bool readNumber(lua_State* L, int index, double& out, bool noneIsNil)
{
    out = lua_tonumber(L, index);
    if (out != 0) [[likely]]
        return true;
    const int type = lua_type(L, index);
    return type == LUA_TNUMBER || type == LUA_TNIL || (noneIsNil && type == LUA_TNONE) ||
           (type == LUA_TSTRING && lua_isnumber(L, index));
}

} // namespace

bool read_number(LuaInterface& lua, int index, double& out)
{
    return readNumber(lua.getState(), index, out, false);
}

namespace {
[[gnu::noinline]] bool readNumberArgumentByApi(lua_State* L, int index, double& out)
{
    return readNumber(L, index, out, true);
}
} // namespace

bool read_number_argument(LuaInterface& lua, int index, double& out)
{
    lua_State* L = lua.getState();
    if (!lualayout::usable() || index <= 0) [[unlikely]]
        return readNumberArgumentByApi(L, index, out);
    // Every number argument of every bound call: read off the stack, strings through the API.
    const lualayout::Value* base = lualayout::stackBase(L);
    if (index > lualayout::stackTop(L) - base) {
        out = 0;
        return true;
    }
    const lualayout::Value& value = base[index - 1];
    if (value.tt != LUA_TNUMBER) [[unlikely]]
        return readNumberArgumentByApi(L, index, out);
    out = value.n;
    return true;
}

} // namespace luanumbers
