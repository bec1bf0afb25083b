#include <framework/core/EventDispatcher.h>
#include <framework/core/ScheduledEvent.h>
#include <framework/luaapi/LuaApi.h>
#include <framework/scripting/LuaCallbacks.h>

void luaapi::registerDispatcher()
{
    SingletonTable<EventDispatcher>("g_dispatcher", g_dispatcher)
        (LUA_MEMBER(EventDispatcher, addEvent))
        (LUA_MEMBER(EventDispatcher, scheduleEvent))
        (LUA_MEMBER(EventDispatcher, cycleEvent));
}
