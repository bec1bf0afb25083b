/*
 * Registers the Config class for Lua, with LuaObject as its base. The ClassTable constructor
 * registers the class before the methods are added, and no instance is bound: each call works on
 * the Config object the script holds.
 */
#include <framework/core/Config.h>
#include <framework/luaapi/LuaApi.h>
#include <framework/markup/ZUMLNode.h>

void luaapi::registerConfig()
{
    ClassTable<Config, LuaObject> table;
    table.bind(LUA_MEMBER(Config, save));
    table.bind(LUA_MEMBER(Config, setValue));
    table.bind(LUA_MEMBER(Config, setList));
    table.bind(LUA_MEMBER(Config, getValue));
    table.bind(LUA_MEMBER(Config, getList));
    table.bind(LUA_MEMBER(Config, exists));
    table.bind(LUA_MEMBER(Config, remove));
    table.bind(LUA_MEMBER(Config, setNode));
    table.bind(LUA_MEMBER(Config, getNode));
    table.bind(LUA_MEMBER(Config, getNodeSize));
    table.bind(LUA_MEMBER(Config, mergeNode));
    table.bind(LUA_MEMBER(Config, getFileName));
}
