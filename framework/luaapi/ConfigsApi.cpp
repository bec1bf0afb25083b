/*
 * Lists six ConfigManager methods for the table g_configs in one chained expression on a temporary
 * SingletonTable, each under its C++ name.
 */
#include <framework/core/Config.h>
#include <framework/core/ConfigManager.h>
#include <framework/luaapi/LuaApi.h>

void luaapi::registerConfigs()
{
    SingletonTable<ConfigManager>("g_configs", g_configs)
        (LUA_MEMBER(ConfigManager, getSettings))
        (LUA_MEMBER(ConfigManager, get))
        (LUA_MEMBER(ConfigManager, loadSettings))
        (LUA_MEMBER(ConfigManager, load))
        (LUA_MEMBER(ConfigManager, unload))
        (LUA_MEMBER(ConfigManager, create));
}
