#include <client/session/Game.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/stdext/exception.h>

Game g_game;

void Game::setClientVersion(int version)
{
    if (m_online) stdext::throw_exception("Unable to change client version while online");
    m_clientVersion = version;
    g_lua.pop(g_lua.callGlobalField("g_game", "onClientVersionChange", version));
}
