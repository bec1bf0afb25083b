/*
 * Publishes the global platform object to Lua as g_platform. Apart from openUrl and openDir, which
 * ask the system to open something, the names are queries about the process, the machine, the user
 * and files.
 */
#include <framework/luaapi/LuaApi.h>
#include <framework/platform/Platform.h>

void luaapi::registerPlatform()
{
    SingletonTable<Platform> table("g_platform", g_platform);
    table.bind(LUA_MEMBER(Platform, getProcessId));
    table.bind(LUA_MEMBER(Platform, isProcessRunning));
    table.bind(LUA_MEMBER(Platform, getTempPath));
    table.bind(LUA_MEMBER(Platform, openUrl));
    table.bind(LUA_MEMBER(Platform, openDir));
    table.bind(LUA_MEMBER(Platform, getCPUName));
    table.bind(LUA_MEMBER(Platform, getTotalSystemMemory));
    table.bind(LUA_MEMBER(Platform, getMemoryUsage));
    table.bind(LUA_MEMBER(Platform, getOSName));
    table.bind(LUA_MEMBER(Platform, getFileModificationTime));
    table.bind(LUA_MEMBER(Platform, getMacAddresses));
    table.bind(LUA_MEMBER(Platform, getUserName));
}
