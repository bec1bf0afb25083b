#include <framework/core/Logger.h>
#include <framework/luaapi/LuaApi.h>
#include <framework/scripting/LuaCallbacks.h>

void luaapi::registerLogger()
{
    SingletonTable<Logger>("g_logger", g_logger)
        (LUA_MEMBER(Logger, log))
        (LUA_MEMBER(Logger, fireOldMessages))
        (LUA_MEMBER(Logger, setLogFile))
        (LUA_MEMBER(Logger, setOnLog))
        (LUA_MEMBER(Logger, debug))
        (LUA_MEMBER(Logger, info))
        (LUA_MEMBER(Logger, warning))
        (LUA_MEMBER(Logger, error))
        (LUA_MEMBER(Logger, fatal))
        (LUA_MEMBER(Logger, getLastLog));
}
