/*
 * Setting the protocol and client versions: both are refused with an exception during a game, and
 * scripts are told once the new value is stored.
 */
#include <client/session/GameCallbacks.h>
#include <client/session/MessageMode.h>
#include <framework/stdext/exception.h>

void Game::setProtocolVersion(int version)
{
    // Tested ahead of the online check, so naming the current version again returns quietly even
    // during a game.
    if (version == m_protocolVersion) return;
    if (m_online) stdext::throw_exception("Unable to change protocol version while online");
    m_protocolVersion = version;
    // Rebuilt before scripts are told, so a handler already works with the new version's message
    // modes.
    messagemode::buildTranslation(version);
    raiseCallback("onProtocolVersionChange", version);
}

void Game::setClientVersion(int version)
{
    if (m_online) stdext::throw_exception("Unable to change client version while online");
    m_clientVersion = version;
    raiseCallback("onClientVersionChange", version);
}
