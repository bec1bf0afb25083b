/*
 * Lets scripts queue work through g_dispatcher. Binding pushes no event object, so the event
 * classes may be registered later.
 */
#include <framework/core/EventDispatcher.h>
#include <framework/core/ScheduledEvent.h>
#include <framework/luaapi/LuaApi.h>
#include <framework/scripting/LuaCallbacks.h>

void luaapi::registerDispatcher()
{
    SingletonTable<EventDispatcher> table("g_dispatcher", g_dispatcher);
    table.bind(LUA_MEMBER(EventDispatcher, addEvent));
    table.bind(LUA_MEMBER(EventDispatcher, scheduleEvent));
    table.bind(LUA_MEMBER(EventDispatcher, cycleEvent));
}
