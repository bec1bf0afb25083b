#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>
#include <client/world/Container.h>
#include <client/world/LocalPlayer.h>
#include <client/world/Map.h>
#include <framework/core/Clock.h>
#include <framework/core/ScheduledEvent.h>

Game g_game;

Game::Game() : m_pingTimer(g_clock.micros()) {}

Game::~Game() = default;

void Game::init()
{
    resetGameStates();
}

void Game::terminate()
{
    resetGameStates();
    m_protocolGame.reset();
}

namespace {

void cancel(ScheduledEventPtr& event)
{
    if (event) event->cancel();
    event = nullptr;
}

} // namespace

void Game::resetGameStates()
{
    ++m_resets;
    m_chaseMode = Kav::ChaseModes(0);
    m_pvpMode = Kav::PVPModes(0);
    m_online = false;
    m_botProtectionArmed = false;
    m_dead = false;
    m_serverBeat = 50;
    m_attackFollowSequence = 0;
    m_ping = -1;
    m_fightMode = Kav::FightModes(2);
    m_safeFight = true;
    m_canReportBugs = false;
    m_followingCreature.reset();
    m_attackingCreature.reset();
    // A retry or a path search still pending for the player let go would walk the next session's.
    if (m_localPlayer) m_localPlayer->endSession();
    m_localPlayer.reset();
    m_pingsSent = 0;
    m_pingsAnswered = 0;
    m_walkId = 0;
    m_predictiveCancelCount = 0;
    m_coins = 0;
    m_transferableCoins = 0;
    m_numberedPings.clear();
    m_unjustifiedPoints = UnjustifiedPoints();
    // A copy: the containers' scripts run inside onClose. One that logged in again there reset the state
    // anew and closed the rest already.
    for (const auto& [id, container] : std::map<int, ContainerPtr>(m_containers))
        if (!container->isClosed()) container->onClose();
    cancel(m_pingEvent);
    cancel(m_newPingEvent);
    cancel(m_connectionCheckEvent);
    m_containers.clear();
    m_vips.clear();
    m_gmActions.clear();
    g_map.resetAwareRange();
}
