#include <framework/core/AdaptiveRenderer.h>
#include <framework/luaapi/LuaApi.h>

void luaapi::registerAdaptiveRenderer()
{
    SingletonTable<AdaptiveRenderer>("g_adaptiveRenderer", g_adaptiveRenderer)
        (LUA_MEMBER(AdaptiveRenderer, getLevel))
        (LUA_MEMBER(AdaptiveRenderer, setLevel))
        (LUA_MEMBER(AdaptiveRenderer, getDebugInfo));
}
