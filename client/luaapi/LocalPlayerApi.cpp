#include <client/luaapi/ClientLuaApi.h>
#include <client/world/LocalPlayer.h>

// The class alone for now, so that the local player reaches scripts (its events look for handlers
// there); its own names arrive with the local player's walking and statistics.
void clientapi::registerLocalPlayer()
{
    ClassTable<LocalPlayer, Player> table;
}
