/*
 * Creates the table g_configs over the one ConfigManager object. Only functions are bound and no
 * Config is pushed, so the Config class may be registered afterwards.
 */
#include <framework/core/Config.h>
#include <framework/core/ConfigManager.h>
#include <framework/luaapi/LuaApi.h>

void luaapi::registerConfigManager()
{
    SingletonTable<ConfigManager> table("g_configs", g_configs);
    table.bind(LUA_MEMBER(ConfigManager, getSettings));
    table.bind(LUA_MEMBER(ConfigManager, get));
    table.bind(LUA_MEMBER(ConfigManager, loadSettings));
    table.bind(LUA_MEMBER(ConfigManager, load));
    table.bind(LUA_MEMBER(ConfigManager, unload));
    table.bind(LUA_MEMBER(ConfigManager, create));
}
