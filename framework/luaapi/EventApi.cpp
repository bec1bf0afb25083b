#include <framework/core/Event.h>
#include <framework/core/ScheduledEvent.h>
#include <framework/luaapi/LuaApi.h>

void luaapi::registerEvent()
{
    ClassTable<Event, LuaObject>()
        (LUA_MEMBER(Event, cancel))
        (LUA_MEMBER(Event, execute))
        (LUA_MEMBER(Event, isCanceled))
        (LUA_MEMBER(Event, isExecuted));
}

void luaapi::registerScheduledEvent()
{
    ClassTable<ScheduledEvent, Event>()
        (LUA_MEMBER(ScheduledEvent, nextCycle))
        (LUA_MEMBER(ScheduledEvent, ticks))
        (LUA_MEMBER(ScheduledEvent, remainingTicks))
        (LUA_MEMBER(ScheduledEvent, delay))
        (LUA_MEMBER(ScheduledEvent, cyclesExecuted))
        (LUA_MEMBER(ScheduledEvent, maxCycles));
}
