/*
 * Creates the table g_logger for scripts. The logging calls and the setters for file and callback
 * act on the one native Logger, so what one script sets applies to the others too.
 */
#include <framework/luaapi/LuaApi.h>
#include <framework/scripting/LuaCallbacks.h>
#include <framework/stdext/Logger.h>

void luaapi::registerLogger()
{
    SingletonTable<Logger> table("g_logger", g_logger);
    table.bind(LUA_MEMBER(Logger, log));
    table.bind(LUA_MEMBER(Logger, fireOldMessages));
    table.bind(LUA_MEMBER(Logger, setLogFile));
    table.bind(LUA_MEMBER(Logger, setOnLog));
    table.bind(LUA_MEMBER(Logger, debug));
    table.bind(LUA_MEMBER(Logger, info));
    table.bind(LUA_MEMBER(Logger, warning));
    table.bind(LUA_MEMBER(Logger, error));
    table.bind(LUA_MEMBER(Logger, fatal));
    table.bind(LUA_MEMBER(Logger, getLastLog));
}
