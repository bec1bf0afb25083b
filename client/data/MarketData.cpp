/*
 * Turns a market record into a Lua table of six named fields, left on top of the stack.
 */
#include <client/data/const.h>
#include <framework/scripting/LuaInterface.h>

int luavalue_push(const MarketData& market)
{
    // Two slots: the table and the one value waiting to become its field.
    g_lua.checkStack(2);
    g_lua.createTable(0, 6);
    g_lua.pushInteger(market.category);
    g_lua.setField("category");
    g_lua.pushString(market.name);
    g_lua.setField("name");
    g_lua.pushInteger(market.requiredLevel);
    g_lua.setField("requiredLevel");
    g_lua.pushInteger(market.restrictVocation);
    g_lua.setField("restrictVocation");
    g_lua.pushInteger(market.showAs);
    g_lua.setField("showAs");
    g_lua.pushInteger(market.tradeAs);
    g_lua.setField("tradeAs");
    return 1;
}
