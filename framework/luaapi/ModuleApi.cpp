#include <framework/core/Module.h>
#include <framework/luaapi/LuaApi.h>

void luaapi::registerModule()
{
    ClassTable<Module, LuaObject>()
        (LUA_MEMBER(Module, load))
        (LUA_MEMBER(Module, unload))
        (LUA_MEMBER(Module, reload))
        (LUA_MEMBER(Module, canReload))
        (LUA_MEMBER(Module, canUnload))
        (LUA_MEMBER(Module, isLoaded))
        ("isReloadble", &Module::isReloadable) // the spelling scripts use
        (LUA_MEMBER(Module, isSandboxed))
        (LUA_MEMBER(Module, getDescription))
        (LUA_MEMBER(Module, getName))
        (LUA_MEMBER(Module, getAuthor))
        (LUA_MEMBER(Module, getWebsite))
        (LUA_MEMBER(Module, getVersion))
        (LUA_MEMBER(Module, getSandbox)) // pushes the table itself; a nil module never reaches it
        (LUA_MEMBER(Module, isAutoLoad))
        (LUA_MEMBER(Module, getAutoLoadPriority));
}
