/*
 * Turns market data and light into Lua tables for scripts. Each overload leaves one new table on
 * the Lua stack and returns 1, the number of values pushed; the table has no link back to the C++
 * value.
 */
#include <client/data/const.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/scripting/LuaRecordFields.h>

int luavalue_push(const MarketData& market)
{
    g_lua.checkStack(2);
    // No array part and six named fields, one for each call below; keep the count in step when a
    // field is added.
    g_lua.createTable(0, 6);
    luarecord::setIntegerField("category", market.category);
    luarecord::setStringField("name", market.name);
    luarecord::setIntegerField("requiredLevel", market.requiredLevel);
    luarecord::setIntegerField("restrictVocation", market.restrictVocation);
    luarecord::setIntegerField("showAs", market.showAs);
    luarecord::setIntegerField("tradeAs", market.tradeAs);
    return 1;
}

int luavalue_push(const Light& light)
{
    g_lua.checkStack(2);
    g_lua.createTable(0, 2);
    luarecord::setIntegerField("color", light.color);
    luarecord::setIntegerField("intensity", light.intensity);
    return 1;
}
