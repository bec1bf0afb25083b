#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>
#include <client/world/LocalPlayer.h>
#include <framework/app/GraphicalApplication.h>
#include <framework/core/EventDispatcher.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/stdext/Logger.h>

bool Game::canPerformGameAction() const
{
    return m_online && m_localPlayer && m_localPlayer->getHealthPercent() != 0 && !m_dead && m_protocolGame &&
           m_protocolGame->isConnected() && checkBotProtection();
}

bool Game::checkBotProtection() const
{
    if (!m_features.test(Kav::GameBotProtection) || !m_botProtectionArmed) return true;
    // Without a native function called from Lua running, the request is the engine's own.
    if (g_lua.getNativeCallDepth() == 0) return true;
    // A player at the keyboard, now or through an event made while handling the input.
    if (g_app.isOnInputEvent() || g_dispatcher.isExecutingInputEvent()) return true;
    g_logger.error(g_lua.stackTrace("caught a lua call to a bot protected game function, the call was cancelled"));
    return false;
}
