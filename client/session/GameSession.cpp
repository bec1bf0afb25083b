// A session's life: login and replay, the login-phase handlers, the game start and the three ends
// (logout, cancel, connection error).
#include <boost/system/error_code.hpp>
#include <client/session/GameCallbacks.h>
#include <client/session/ProtocolGame.h>
#include <client/world/Container.h>
#include <client/world/LocalPlayer.h>
#include <client/world/Map.h>
#include <framework/app/GraphicalApplication.h>
#include <framework/core/EventDispatcher.h>
#include <framework/core/ScheduledEvent.h>
#include <framework/net/NetworkError.h>
#include <framework/net/PacketPlayer.h>
#include <framework/net/PacketRecorder.h>
#include <framework/stdext/exception.h>

namespace {

// The connection check's period.
constexpr int kConnectionCheckDelay = 1000;

// Operating-system codes of the login message, by the application's system name; any other is 21.
struct OsCode
{
    const char* name;
    int code;
};
constexpr OsCode kOsCodes[] = {{"windows", 20}, {"mac", 22}, {"android", 23}, {"ios", 24}, {"web", 25}};
constexpr int kOtherOsCode = 21;

void replaceEvent(ScheduledEventPtr& slot, ScheduledEventPtr event)
{
    if (slot) slot->cancel();
    slot = std::move(event);
}

} // namespace

// ---------------------------------------------------------------- starting a session

void Game::loginWorld(const std::string& account, const std::string& password, const std::string& worldName,
                      const std::string& worldHost, int worldPort, const std::string& characterName,
                      const std::string& authenticatorToken, const std::string& sessionKey,
                      const std::string& recordFile)
{
    if (m_protocolGame || m_online)
        stdext::throw_exception("Unable to login into a world while already online or logging.");
    if (m_protocolVersion == 0) stdext::throw_exception("Must set a valid game protocol version before logging.");

    resetGameStates();
    m_localPlayer = LocalPlayerPtr(new LocalPlayer);
    m_localPlayer->setName(characterName);
    const ProtocolGamePtr protocol(new ProtocolGame);
    m_protocolGame = protocol;
    if (!recordFile.empty()) protocol->setRecorder(PacketRecorderPtr(new PacketRecorder(recordFile)));
    protocol->login(account, password, worldHost, static_cast<uint16>(worldPort), characterName, authenticatorToken,
                    sessionKey, worldName);
    // A relayed login is sent, and may be refused, inside the call: a login that the refusal's handler
    // started there has stored its own names.
    if (m_protocolGame && m_protocolGame != protocol) return;
    m_characterName = characterName;
    m_worldName = worldName;
}

void Game::playRecord(const std::string& file)
{
    if (m_protocolGame || m_online)
        stdext::throw_exception("Unable to login into a world while already online or logging.");
    if (m_protocolVersion == 0) stdext::throw_exception("Must set a valid game protocol version before logging.");

    const PacketPlayerPtr player(new PacketPlayer(file));
    resetGameStates();
    m_localPlayer = LocalPlayerPtr(new LocalPlayer);
    m_localPlayer->setName("Player");
    const ProtocolGamePtr protocol(new ProtocolGame);
    m_protocolGame = protocol;
    protocol->playRecord(player);
    m_characterName = "Player";
    m_worldName = "Record";
}

// ---------------------------------------------------------------- ending it

void Game::safeLogout()
{
    if (!m_online) return;
    const ProtocolGamePtr protocol = m_protocolGame; // the callback may end the session
    raiseCallback("onLogout");
    if (protocol) protocol->sendLogout();
}

void Game::forceLogout()
{
    if (!m_online) return;
    const ProtocolGamePtr protocol = m_protocolGame;
    raiseCallback("onLogout");
    if (protocol) protocol->sendLogout();
    if (m_online) processGameEnd();
    dropProtocol(protocol);
}

void Game::cancelLogin()
{
    const ProtocolGamePtr protocol = m_protocolGame;
    if (protocol) protocol->sendLogout();
    raiseCallback("onLogout");
    if (m_online)
        processGameEnd();
    else if (protocol)
        forgetLoginsWorld();
    dropProtocol(protocol);
}

void Game::processConnectionError(const boost::system::error_code& error)
{
    const ProtocolGamePtr protocol = m_protocolGame;
    if (!protocol) return;
    raiseCallback("onConnectionError", error.message(), networkErrorValue(error));
    if (m_online)
        processGameEnd();
    else
        forgetLoginsWorld();
    dropProtocol(protocol);
}

void Game::forgetLoginsWorld()
{
    // With the pending-game step the server may describe the world before the game starts: a login
    // that ends there has no game end to take its creatures, missiles and texts off the map.
    g_map.clearVolatileThings();
}

void Game::dropProtocol(const ProtocolGamePtr& protocol)
{
    if (!protocol) return;
    // A login that a callback started meanwhile has a protocol of its own, which stays.
    if (m_protocolGame == protocol) m_protocolGame = nullptr;
    protocol->disconnect();
}

// ---------------------------------------------------------------- the game's start and end

void Game::processGameStart()
{
    m_online = true;
    if (m_protocolGame) m_protocolGame->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight, m_pvpMode);
    actOnOwnBehalf([this] { raiseCallback("onGameStart"); });
    if (!m_online) return; // the handler ended the session: nothing is left to ping or check

    // Earlier events of these kinds are cancelled: a second start must not leave a second cycle.
    if (getFeature(Kav::GameNumberedPing))
        replaceEvent(m_newPingEvent, g_dispatcher.scheduleEvent(
                                         "processGameStart", [this] { newPing(); }, m_newPingDelay));
    if (getFeature(Kav::GameClientPing))
        replaceEvent(m_pingEvent, g_dispatcher.scheduleEvent(
                                      "processGameStart", [this] { sendPlainPing(); }, m_pingDelay));
    replaceEvent(m_connectionCheckEvent, g_dispatcher.cycleEvent(
                                             "processGameStart", [this] { checkConnection(); }, kConnectionCheckDelay));
}

void Game::processGameEnd()
{
    const ProtocolGamePtr protocol = m_protocolGame;
    m_online = false;
    raiseCallback("onGameEnd");
    if (m_connectionFailing) {
        m_connectionFailing = false;
        raiseCallback("onConnectionFailing", false);
    }
    // A login that a handler started meanwhile has reset the state itself: it keeps its player and names.
    if (!m_protocolGame || m_protocolGame == protocol) {
        resetGameStates();
        // A container's handler told of its close by the reset may log in again too: that login keeps its names.
        if (!m_protocolGame || m_protocolGame == protocol) {
            m_worldName.clear();
            m_characterName.clear();
        }
    }
    // The squares stay, but the session's creatures, missiles and texts go with it.
    g_map.clearVolatileThings();
}

// ---------------------------------------------------------------- the login phase

void Game::processLogin()
{
    raiseCallback("onLogin");
}

void Game::processPendingGame()
{
    const ProtocolGamePtr protocol = m_protocolGame; // the callback may end the session or start another
    raiseCallback("onPendingGame");
    if (protocol && m_protocolGame == protocol) protocol->sendEnterGame();
}

void Game::processEnterGame()
{
    raiseCallback("onEnterGame");
}

void Game::processLoginError(const std::string& error)
{
    raiseCallback("onLoginError", error);
}

void Game::processLoginAdvice(const std::string& message)
{
    raiseCallback("onLoginAdvice", message);
}

void Game::processLoginWait(const std::string& message, int time)
{
    raiseCallback("onLoginWait", message, time);
}

void Game::processLoginToken(bool unknown)
{
    raiseCallback("onLoginToken", unknown);
}

void Game::processUpdateNeeded(const std::string& signature)
{
    raiseCallback("onUpdateNeeded", signature);
}

// ---------------------------------------------------------------- what the session holds

LocalPlayerPtr Game::getLocalPlayer() const
{
    return m_localPlayer;
}

ProtocolGamePtr Game::getProtocolGame() const
{
    return m_protocolGame;
}

ContainerPtr Game::getContainer(int id) const
{
    const auto it = m_containers.find(id);
    return it != m_containers.end() ? it->second : nullptr;
}

std::map<int, ContainerPtr> Game::getContainers() const
{
    return m_containers;
}

ItemPtr Game::findItemInContainers(uint32 itemId, int subType) const
{
    for (const auto& [id, container] : m_containers)
        if (ItemPtr item = container->findItemById(itemId, subType)) return item;
    return nullptr;
}

int Game::getRecivedPacketsCount() const
{
    return m_protocolGame ? static_cast<int>(m_protocolGame->getReceivedPacketsCount()) : 0;
}

int Game::getRecivedPacketsSize() const
{
    return m_protocolGame ? static_cast<int>(m_protocolGame->getReceivedPacketsSize()) : 0;
}

int Game::getOs() const
{
    if (m_customOs >= 0) return m_customOs;
    const std::string os = g_app.getOs();
    for (const OsCode& known : kOsCodes)
        if (os == known.name) return known.code;
    return kOtherOsCode;
}

void Game::debugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d)
{
    if (m_protocolGame) m_protocolGame->sendDebugReport(a, b, c, d);
}
