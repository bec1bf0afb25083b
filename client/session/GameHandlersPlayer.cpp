// Handlers of the server's messages about the player: the inventory, the server's cancels of steps
// and of the attack, the walk id, unjustified points, open-PVP situations, the combat modes, the GM
// actions and death.
#include <algorithm>
#include <client/session/GameCallbacks.h>
#include <client/session/ProtocolGame.h>
#include <client/world/Creature.h>
#include <client/world/Item.h>
#include <client/world/LocalPlayer.h>
#include <framework/scripting/LuaContainerCasts.h>

namespace {

// Inventory slots have no map square: x 65535 marks a slot, y names it.
constexpr int kSlotPositionX = 65535;

} // namespace

void Game::processInventoryChange(int slot, const ItemPtr& item)
{
    if (item) item->setPosition(Position(kSlotPositionX, slot, 0));
    if (m_localPlayer) m_localPlayer->setInventoryItem(slot, item);
}

void Game::processWalkCancel(Kav::Direction direction)
{
    if (m_localPlayer) m_localPlayer->onServerCancelWalk(direction);
}

void Game::processNewWalkCancel(Kav::Direction direction)
{
    ++m_walkId;
    if (m_localPlayer) m_localPlayer->cancelWalk(direction);
}

void Game::processPredictiveWalkCancel(const Position& position, Kav::Direction direction)
{
    ++m_predictiveCancelCount;
    const ProtocolGamePtr protocol = m_protocolGame; // the walk's end tells scripts, which may end the session
    if (!m_localPlayer || !m_localPlayer->predictiveCancelWalk(position, m_predictiveCancelCount, direction)) return;
    // A login a script started meanwhile counts its own walks.
    if (m_protocolGame == protocol) ++m_walkId;
}

void Game::processWalkId(uint32 walkId)
{
    m_walkId = std::max(m_walkId, walkId);
}

void Game::processAttackCancel(uint32 sequence)
{
    if (sequence == 0 || sequence == m_attackFollowSequence) cancelAttack();
}

void Game::processUnjustifiedPoints(const UnjustifiedPoints& points)
{
    if (!canPerformGameAction() || !getFeature(Kav::GameUnjustifiedPoints) || points == m_unjustifiedPoints) return;
    m_unjustifiedPoints = points;
    raiseCallback("onUnjustifiedPointsChange", points);
}

void Game::processOpenPvpSituations(int count)
{
    if (!canPerformGameAction() || count == m_openPvpSituations) return;
    m_openPvpSituations = count;
    raiseCallback("onOpenPvpSituationsChange", count);
}

void Game::processPlayerModes(Kav::FightModes fightMode, Kav::ChaseModes chaseMode, bool safeFight,
                              Kav::PVPModes pvpMode)
{
    m_fightMode = fightMode;
    m_chaseMode = chaseMode;
    m_safeFight = safeFight;
    m_pvpMode = pvpMode;
    // All four every time: scripts redraw their buttons from these. Each as it stands when told: a
    // handler of an earlier one may have changed it. One that ended the session leaves none to tell of.
    const ProtocolGamePtr protocol = m_protocolGame;
    raiseCallback("onFightModeChange", m_fightMode);
    if (m_protocolGame != protocol) return;
    raiseCallback("onChaseModeChange", m_chaseMode);
    if (m_protocolGame != protocol) return;
    raiseCallback("onSafeFightChange", m_safeFight);
    if (m_protocolGame != protocol) return;
    raiseCallback("onPVPModeChange", m_pvpMode);
}

void Game::processGMActions(const std::vector<uint8>& actions)
{
    m_gmActions = actions;
    raiseCallback("onGMActions", std::vector<int>(actions.begin(), actions.end()));
}

void Game::processDeath(int deathType, int penalty)
{
    const ProtocolGamePtr protocol = m_protocolGame; // the walk's end tells scripts, which may end the session
    m_dead = true;
    if (m_localPlayer) m_localPlayer->stopWalk();
    if (m_protocolGame != protocol) return;
    raiseCallback("onDeath", deathType, penalty);
}
