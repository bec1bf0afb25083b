/*
 * Exposes the Protocol class to Lua: connecting, sending and receiving, and the switches for XTEA
 * encryption, checksums and big packets.
 */
#include <framework/luaapi/LuaApi.h>
#include <framework/net/Connection.h>
#include <framework/net/InputMessage.h>
#include <framework/net/OutputMessage.h>
#include <framework/net/Protocol.h>

void luaapi::registerProtocol()
{
    ClassTable<Protocol, LuaObject> table;
    // Makes a plain Protocol, owned by its ProtocolPtr from the start; it is the base class's own
    // send that runs for such an object.
    table.staticFunction("create", [] { return ProtocolPtr(new Protocol); });
    table.bind(LUA_MEMBER(Protocol, connect));
    table.bind(LUA_MEMBER(Protocol, disconnect));
    table.bind(LUA_MEMBER(Protocol, isConnected));
    table.bind(LUA_MEMBER(Protocol, isConnecting));
    table.bind(LUA_MEMBER(Protocol, getConnection));
    table.bind(LUA_MEMBER(Protocol, setConnection));
    table.bind(LUA_MEMBER(Protocol, send)); // virtual: a subclass's own send runs
    table.bind(LUA_MEMBER(Protocol, recv));
    table.bind(LUA_MEMBER(Protocol, setXteaKey));
    table.bind(LUA_MEMBER(Protocol, getXteaKey));
    // The key can be set, read or generated from scripts, and encryption has a separate switch of
    // its own.
    table.bind(LUA_MEMBER(Protocol, generateXteaKey));
    table.bind(LUA_MEMBER(Protocol, enableXteaEncryption));
    table.bind(LUA_MEMBER(Protocol, enableChecksum));
    table.bind(LUA_MEMBER(Protocol, enableBigPackets));
}
