/*
 * Publishes the global proxy manager to Lua as g_proxy. Scripts can add, remove and clear proxies,
 * limit how many are active, and read back the list, debug information and ping.
 */
#include <framework/luaapi/LuaApi.h>
#include <framework/net/ProxyManager.h>

void luaapi::registerProxy()
{
    SingletonTable<ProxyManager> table("g_proxy", g_proxy);
    table.bind(LUA_MEMBER(ProxyManager, addProxy));
    table.bind(LUA_MEMBER(ProxyManager, removeProxy));
    table.bind(LUA_MEMBER(ProxyManager, clear));
    table.bind(LUA_MEMBER(ProxyManager, setMaxActiveProxies));
    table.bind(LUA_MEMBER(ProxyManager, getProxies));
    table.bind(LUA_MEMBER(ProxyManager, getProxiesDebugInfo));
    table.bind(LUA_MEMBER(ProxyManager, getPing));
}
