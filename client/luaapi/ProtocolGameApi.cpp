#include <client/luaapi/ClientLuaApi.h>
#include <client/session/ProtocolGame.h>
#include <client/world/Creature.h>
#include <client/world/Item.h>
#include <framework/net/InputMessage.h>
#include <framework/net/OutputMessage.h>

void clientapi::registerProtocolGame()
{
    ClassTable<ProtocolGame, Protocol> table;
    table.staticFunction("create", [] { return ProtocolGamePtr(new ProtocolGame); });
    table.bind(LUA_MEMBER(ProtocolGame, login));
    table.bind(LUA_MEMBER(ProtocolGame, sendExtendedOpcode));
    table.bind(LUA_MEMBER(ProtocolGame, addPosition));
    table.bind(LUA_MEMBER(ProtocolGame, setMapDescription));
    table.bind(LUA_MEMBER(ProtocolGame, setFloorDescription));
    table.bind(LUA_MEMBER(ProtocolGame, setTileDescription));
    table.bind(LUA_MEMBER(ProtocolGame, getOutfit));
    table.bind(LUA_MEMBER(ProtocolGame, getThing));
    table.bind(LUA_MEMBER(ProtocolGame, getCreature));
    table.bind(LUA_MEMBER(ProtocolGame, getItem));
    table.bind(LUA_MEMBER(ProtocolGame, getPosition));
}
