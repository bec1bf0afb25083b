#include <client/data/const.h>
#include <framework/scripting/LuaInterface.h>

namespace {

void setIntField(const char* key, int value)
{
    g_lua.pushInteger(value);
    g_lua.setField(key);
}

} // namespace

int luavalue_push(const MarketData& market)
{
    g_lua.checkStack(2);
    g_lua.createTable(0, 6);
    setIntField("category", market.category);
    g_lua.pushString(market.name);
    g_lua.setField("name");
    setIntField("requiredLevel", market.requiredLevel);
    setIntField("restrictVocation", market.restrictVocation);
    setIntField("showAs", market.showAs);
    setIntField("tradeAs", market.tradeAs);
    return 1;
}

int luavalue_push(const Light& light)
{
    g_lua.checkStack(2);
    g_lua.createTable(0, 2);
    setIntField("color", light.color);
    setIntField("intensity", light.intensity);
    return 1;
}
