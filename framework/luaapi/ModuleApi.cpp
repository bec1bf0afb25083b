/*
 * Exposes Module objects to Lua: their loading operations, their state queries and their
 * descriptive fields. No create function is bound, so a script cannot make a Module through this
 * class table.
 */
#include <framework/core/Module.h>
#include <framework/luaapi/LuaApi.h>

void luaapi::registerModule()
{
    ClassTable<Module, LuaObject> table;
    table.bind(LUA_MEMBER(Module, load));
    table.bind(LUA_MEMBER(Module, unload));
    table.bind(LUA_MEMBER(Module, reload));
    table.bind(LUA_MEMBER(Module, canReload));
    table.bind(LUA_MEMBER(Module, canUnload));
    table.bind(LUA_MEMBER(Module, isLoaded));
    // The Lua name is passed as a string because it differs from the method's, while LUA_MEMBER
    // takes one name for both sides.
    table.bind("isReloadble", &Module::isReloadable); // the spelling scripts use
    table.bind(LUA_MEMBER(Module, isSandboxed));
    table.bind(LUA_MEMBER(Module, getDescription));
    table.bind(LUA_MEMBER(Module, getName));
    table.bind(LUA_MEMBER(Module, getAuthor));
    table.bind(LUA_MEMBER(Module, getWebsite));
    table.bind(LUA_MEMBER(Module, getVersion));
    table.bind(LUA_MEMBER(Module, getSandbox)); // pushes the table itself; a nil module never reaches it
    table.bind(LUA_MEMBER(Module, isAutoLoad));
    table.bind(LUA_MEMBER(Module, getAutoLoadPriority));
}
