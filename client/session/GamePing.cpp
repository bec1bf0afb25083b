// Pings and the connection check. Times are read on the frame clock (g_clock), which the logic loop
// refreshes before it polls the network and the dispatcher, so a measurement is as fine as the loop
// that sees the answer.
#include <client/session/GameCallbacks.h>
#include <client/session/ProtocolGame.h>
#include <framework/app/GraphicalApplication.h>
#include <framework/core/Clock.h>
#include <framework/core/EventDispatcher.h>
#include <framework/core/ScheduledEvent.h>
#include <framework/graphics/Graph.h>
#include <framework/net/Connection.h>

namespace {

// A connection silent for longer than this is failing.
constexpr ticks_t kSilenceLimitMicros = 4999999;
// A numbered ping still unanswered after a minute is forgotten, so the map cannot grow without end.
constexpr ticks_t kNumberedPingLifetimeMicros = 60 * 1000000LL;

// Ids of numbered pings, for the whole process: the first id sent is 2.
uint32 g_lastNumberedPingId = 1;

} // namespace

void Game::ping()
{
    sendPlainPing();
}

void Game::sendPlainPing()
{
    if (!m_protocolGame || !m_protocolGame->isConnected() || m_pingsSent != m_pingsAnswered) return;
    actOnOwnBehalf([this] {
        m_protocolGame->sendPing();
        ++m_pingsSent;
    });
    m_pingTimer = g_clock.micros();
}

void Game::processPing()
{
    const ProtocolGamePtr protocol = m_protocolGame; // the callback may end the session or start another
    raiseCallback("onPing");
    if (protocol && m_protocolGame == protocol) actOnOwnBehalf([&] { protocol->sendPingBack(); });
}

void Game::processPingBack()
{
    const ProtocolGamePtr protocol = m_protocolGame; // the callback may end the session
    // An answer to no ping is a stray one and is not counted: more answers than pings would hold back
    // every later ping of the session.
    const bool awaited = m_pingsAnswered < m_pingsSent;
    if (awaited) ++m_pingsAnswered;
    // With numbered pings these answers measure nothing.
    if (!getFeature(Kav::GameNumberedPing)) {
        if (awaited && m_pingsAnswered == m_pingsSent) {
            m_ping = (g_clock.micros() - m_pingTimer) / 1000;
            g_graphs[GRAPH_LATENCY].addValue(static_cast<int>(m_ping));
        }
        raiseCallback("onPingBack", m_ping);
        // Its end stopped the session's pings: a ping now would go to a login the handler started.
        if (m_protocolGame != protocol) return;
    }
    // One cycle at a time: an answer nobody waited for would leave the pending ping to run beside the
    // new one, beyond the reach of the session's end.
    if (m_pingEvent) m_pingEvent->cancel();
    m_pingEvent = g_dispatcher.scheduleEvent(
        "processPingBack", [this] { sendPlainPing(); }, m_pingDelay);
}

void Game::newPing()
{
    if (!m_protocolGame || !m_protocolGame->isConnected()) return;
    const uint32 id = ++g_lastNumberedPingId;
    const ticks_t now = g_clock.micros();
    std::erase_if(m_numberedPings,
                  [now](const auto& entry) { return now - entry.second > kNumberedPingLifetimeMicros; });
    m_numberedPings[id] = now;
    m_protocolGame->sendNewPing(id, static_cast<uint16>(m_ping), static_cast<uint16>(g_app.getFps()));
    m_newPingEvent = g_dispatcher.scheduleEvent(
        "newPing", [this] { newPing(); }, m_newPingDelay);
}

void Game::processNewPingBack(uint32 pingId)
{
    const auto it = m_numberedPings.find(pingId);
    if (it == m_numberedPings.end()) return;
    m_ping = (g_clock.micros() - it->second) / 1000;
    m_numberedPings.erase(it);
    g_graphs[GRAPH_LATENCY].addValue(static_cast<int>(m_ping));
    raiseCallback("onPingBack", m_ping);
}

bool Game::isConnectionOk() const
{
    if (!m_protocolGame) return false;
    const ConnectionPtr connection = m_protocolGame->getConnection();
    // A replay has no connection, and one that is not connected has nothing to wait for.
    if (!connection || !connection->isConnected()) return true;
    return g_clock.micros() - connection->getLastReceivedMicros() <= kSilenceLimitMicros;
}

void Game::checkConnection()
{
    const bool failing = !isConnectionOk();
    if (failing == m_connectionFailing) return;
    // Set first: a handler that ends the session must find the flag as it now stands.
    m_connectionFailing = failing;
    raiseCallback("onConnectionFailing", failing);
}
