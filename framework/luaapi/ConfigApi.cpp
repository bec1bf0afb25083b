#include <framework/core/Config.h>
#include <framework/luaapi/LuaApi.h>
#include <framework/markup/ZUMLNode.h>

void luaapi::registerConfig()
{
    ClassTable<Config, LuaObject>()
        (LUA_MEMBER(Config, save))
        (LUA_MEMBER(Config, setValue))
        (LUA_MEMBER(Config, setList))
        (LUA_MEMBER(Config, getValue))
        (LUA_MEMBER(Config, getList))
        (LUA_MEMBER(Config, exists))
        (LUA_MEMBER(Config, remove))
        (LUA_MEMBER(Config, setNode))
        (LUA_MEMBER(Config, getNode))
        (LUA_MEMBER(Config, getNodeSize))
        (LUA_MEMBER(Config, mergeNode))
        (LUA_MEMBER(Config, getFileName));
}
