/*
 * Registers the event classes whose objects scripts can hold, to cancel an event or ask about its
 * state.
 */
#include <framework/core/Event.h>
#include <framework/core/ScheduledEvent.h>
#include <framework/luaapi/LuaApi.h>

void luaapi::registerEvent()
{
    ClassTable<Event, LuaObject> table;
    table.bind(LUA_MEMBER(Event, cancel));
    table.bind(LUA_MEMBER(Event, execute));
    table.bind(LUA_MEMBER(Event, isCanceled));
    table.bind(LUA_MEMBER(Event, isExecuted));
}

void luaapi::registerScheduledEvent()
{
    // Event is named as the base, so registerEvent must run first; its methods, such as cancel,
    // are not bound again here.
    ClassTable<ScheduledEvent, Event> table;
    table.bind(LUA_MEMBER(ScheduledEvent, nextCycle));
    table.bind(LUA_MEMBER(ScheduledEvent, ticks));
    table.bind(LUA_MEMBER(ScheduledEvent, remainingTicks));
    table.bind(LUA_MEMBER(ScheduledEvent, delay));
    table.bind(LUA_MEMBER(ScheduledEvent, cyclesExecuted));
    table.bind(LUA_MEMBER(ScheduledEvent, maxCycles));
}
