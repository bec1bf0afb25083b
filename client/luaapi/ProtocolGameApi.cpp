/*
 * Lets scripts create a game protocol object and log in through it, with Protocol as its base.
 */
#include <client/luaapi/ClientLuaApi.h>
#include <client/session/ProtocolGame.h>

void clientapi::registerProtocolGame()
{
    ClassTable<ProtocolGame, Protocol> table;
    table.staticFunction("create", [] { return ProtocolGamePtr(new ProtocolGame); });
    table.bind(LUA_MEMBER(ProtocolGame, login));
}
