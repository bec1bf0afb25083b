#include <client/luaapi/ClientLuaApi.h>
#include <client/session/ProtocolGame.h>
#include <framework/net/OutputMessage.h>

void clientapi::registerProtocolGame()
{
    ClassTable<ProtocolGame, Protocol> table;
    table.staticFunction("create", [] { return ProtocolGamePtr(new ProtocolGame); });
    table.bind(LUA_MEMBER(ProtocolGame, login));
    table.bind(LUA_MEMBER(ProtocolGame, sendExtendedOpcode));
    table.bind(LUA_MEMBER(ProtocolGame, addPosition));
}
