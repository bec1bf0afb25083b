/*
 * Exposes the Server and Connection classes to Lua through two independent class tables.
 */
#include <framework/luaapi/LuaApi.h>
#include <framework/net/Connection.h>
#include <framework/net/Server.h>

void luaapi::registerServer()
{
    ClassTable<Server, LuaObject> table;
    table.staticFunction("create", &Server::create);
    table.bind(LUA_MEMBER(Server, close));
    table.bind(LUA_MEMBER(Server, isOpen));
    table.bind(LUA_MEMBER(Server, acceptNext));
}

void luaapi::registerConnection()
{
    // Unlike Server, this class binds no create function: scripts can query a connection but not
    // make one here.
    ClassTable<Connection, LuaObject> table;
    table.bind(LUA_MEMBER(Connection, getIp));
}
