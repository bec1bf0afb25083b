/*
 * Publishes the global module manager to Lua as g_modules, so that scripts can discover, load,
 * unload, reload and look up modules. The table is built on the one existing C++ object, and no
 * way to create another is bound.
 */
#include <framework/core/ModuleManager.h>
#include <framework/luaapi/LuaApi.h>

void luaapi::registerModuleManager()
{
    SingletonTable<ModuleManager> table("g_modules", g_modules);
    table.bind(LUA_MEMBER(ModuleManager, discoverModules));
    table.bind(LUA_MEMBER(ModuleManager, autoLoadModules));
    table.bind(LUA_MEMBER(ModuleManager, discoverModule));
    table.bind(LUA_MEMBER(ModuleManager, ensureModuleLoaded));
    table.bind(LUA_MEMBER(ModuleManager, unloadModules));
    table.bind(LUA_MEMBER(ModuleManager, reloadModules));
    table.bind(LUA_MEMBER(ModuleManager, getModule));
    table.bind(LUA_MEMBER(ModuleManager, getModules));
}
