/*
 * Lets scripts create static texts, fill them with messages and set their text, font and colour.
 */
#include <client/luaapi/ClientLuaApi.h>
#include <client/world/StaticText.h>

void clientapi::registerStaticText()
{
    // Thing as the base lets scripts also use the shared names, such as setPosition.
    ClassTable<StaticText, Thing> table;
    table.staticFunction("create", [] { return StaticTextPtr(new StaticText); });
    table.bind(LUA_MEMBER(StaticText, addMessage));
    table.bind(LUA_MEMBER(StaticText, addColoredMessage));
    table.bind(LUA_MEMBER(StaticText, setText));
    table.bind(LUA_MEMBER(StaticText, setFont));
    table.bind(LUA_MEMBER(StaticText, setColor));
    table.bind(LUA_MEMBER(StaticText, getColor));
    table.bind(LUA_MEMBER(StaticText, getText));
}
