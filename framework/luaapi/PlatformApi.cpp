#include <framework/luaapi/LuaApi.h>
#include <framework/platform/Platform.h>

void luaapi::registerPlatform()
{
    SingletonTable<Platform>("g_platform", g_platform)
        (LUA_MEMBER(Platform, getProcessId))
        (LUA_MEMBER(Platform, isProcessRunning))
        (LUA_MEMBER(Platform, getTempPath))
        (LUA_MEMBER(Platform, openUrl))
        (LUA_MEMBER(Platform, openDir))
        (LUA_MEMBER(Platform, getCPUName))
        (LUA_MEMBER(Platform, getTotalSystemMemory))
        (LUA_MEMBER(Platform, getMemoryUsage))
        (LUA_MEMBER(Platform, getOSName))
        (LUA_MEMBER(Platform, getFileModificationTime))
        (LUA_MEMBER(Platform, getMacAddresses))
        (LUA_MEMBER(Platform, getUserName));
}
