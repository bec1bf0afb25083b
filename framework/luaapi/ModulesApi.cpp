/*
 * Fills the g_modules table with the same eight methods as registerModuleManager, written as a
 * single chained statement.
 */
#include <framework/core/ModuleManager.h>
#include <framework/luaapi/LuaApi.h>

void luaapi::registerModules()
{
    // The table is a temporary that lives until the final semicolon, so the whole chain must stay
    // one expression.
    SingletonTable<ModuleManager>("g_modules", g_modules)
        (LUA_MEMBER(ModuleManager, discoverModules))
        (LUA_MEMBER(ModuleManager, autoLoadModules))
        (LUA_MEMBER(ModuleManager, discoverModule))
        (LUA_MEMBER(ModuleManager, ensureModuleLoaded))
        (LUA_MEMBER(ModuleManager, unloadModules))
        (LUA_MEMBER(ModuleManager, reloadModules))
        (LUA_MEMBER(ModuleManager, getModule))
        (LUA_MEMBER(ModuleManager, getModules));
}
