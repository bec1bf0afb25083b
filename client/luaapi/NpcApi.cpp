#include <client/luaapi/ClientLuaApi.h>
#include <client/world/Player.h>

// No names of its own: registered so that its objects reach scripts with their own class.
void clientapi::registerNpc()
{
    ClassTable<Npc, Creature> table;
}
