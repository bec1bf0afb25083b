// The player's attack and follow targets and the combat modes: what the session keeps, what scripts
// hear and what goes to the server.
#include <client/session/GameCallbacks.h>
#include <client/session/ProtocolGame.h>
#include <client/world/LocalPlayer.h>

namespace {

// From this version on the attack/follow sequence is the target's id and clearing leaves it alone.
constexpr int kSequenceIsTargetIdVersion = 963;

bool isActive(const CreaturePtr& creature)
{
    return creature && !creature->isRemoved();
}

} // namespace

bool Game::isAttacking() const
{
    return isActive(m_attackingCreature);
}

bool Game::isFollowing() const
{
    return isActive(m_followingCreature);
}

CreaturePtr Game::getAttackingCreature() const
{
    return m_attackingCreature;
}

CreaturePtr Game::getFollowingCreature() const
{
    return m_followingCreature;
}

void Game::attack(CreaturePtr creature, bool withoutMessage)
{
    if (!canPerformGameAction() || creature.get() == m_localPlayer.get()) return;
    const LocalPlayerPtr player = m_localPlayer;
    const ProtocolGamePtr protocol = m_protocolGame; // the callbacks may end the session
    if (creature == m_attackingCreature) creature = nullptr;
    if (creature && isFollowing()) {
        cancelFollow();
        // A script told of the follow's end that followed again has sent its own request: the client
        // never shows an attack and a follow at once.
        if (isFollowing()) return;
    }
    // A script told of the follow's end may have ended the session: the attack then has none to join.
    if (!m_online) return;
    setAttackingCreature(creature);
    // A handler that chose another target has sent its own request: sending this one after it would
    // aim the server elsewhere than the client shows. One that ended the session leaves none to tell.
    if (!m_online || m_attackingCreature != creature) return;
    player->stopAutoWalk();
    advanceAttackFollowSequence(creature);
    if (!withoutMessage) protocol->sendAttack(creature ? creature->getId() : 0, m_attackFollowSequence);
}

void Game::cancelAttack()
{
    attack(nullptr, true);
}

void Game::follow(CreaturePtr creature)
{
    actOnOwnBehalf([&] {
        if (!canPerformGameAction() || creature.get() == m_localPlayer.get()) return;
        const LocalPlayerPtr player = m_localPlayer;
        const ProtocolGamePtr protocol = m_protocolGame;
        if (creature == m_followingCreature) creature = nullptr;
        if (creature && isAttacking()) {
            attack(nullptr, true);
            if (isAttacking()) return; // as in attack: a handler attacked again
        }
        if (!m_online) return; // as in attack: the session ended with the attack
        setFollowingCreature(creature);
        if (!m_online || m_followingCreature != creature) return; // as in attack: the handler's choice stands
        player->stopAutoWalk();
        advanceAttackFollowSequence(creature);
        // As in walk: a handler's own-behalf action has armed the rule again.
        actOnOwnBehalf([&] { protocol->sendFollow(creature ? creature->getId() : 0, m_attackFollowSequence); });
    });
}

void Game::cancelFollow()
{
    follow(nullptr);
}

void Game::cancelAttackAndFollow()
{
    if (!canPerformGameAction()) return;
    const LocalPlayerPtr player = m_localPlayer;
    const ProtocolGamePtr protocol = m_protocolGame;
    // A script told of either end may end the session, which leaves nothing to cancel or tell.
    if (isFollowing()) setFollowingCreature(nullptr);
    if (!m_online) return;
    if (isAttacking()) setAttackingCreature(nullptr);
    // Both were ended: a target now is one a handler chose and asked the server for. The cancel sent
    // after it would stop the server on a target the client still shows.
    if (!m_online || isFollowing() || isAttacking()) return;
    player->stopAutoWalk();
    protocol->sendCancelAttackAndFollow();
    raiseCallback("onCancelAttackAndFollow");
}

void Game::setAttackingCreature(const CreaturePtr& creature)
{
    if (creature == m_attackingCreature) return;
    const CreaturePtr old = m_attackingCreature;
    m_attackingCreature = creature;
    raiseCallback("onAttackingCreatureChange", creature, old);
}

void Game::setFollowingCreature(const CreaturePtr& creature)
{
    const CreaturePtr old = m_followingCreature;
    m_followingCreature = creature;
    raiseCallback("onFollowingCreatureChange", creature, old);
}

void Game::advanceAttackFollowSequence(const CreaturePtr& target)
{
    if (m_protocolVersion < kSequenceIsTargetIdVersion)
        ++m_attackFollowSequence;
    else if (target)
        m_attackFollowSequence = target->getId();
}

// ---------------------------------------------------------------- combat modes

void Game::setFightMode(Kav::FightModes mode)
{
    if (!canPerformGameAction() || mode == m_fightMode) return;
    m_fightMode = mode;
    m_protocolGame->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight, m_pvpMode);
    raiseCallback("onFightModeChange", mode);
}

void Game::setChaseMode(Kav::ChaseModes mode)
{
    if (!canPerformGameAction() || mode == m_chaseMode) return;
    m_chaseMode = mode;
    m_protocolGame->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight, m_pvpMode);
    raiseCallback("onChaseModeChange", mode);
}

void Game::setPVPMode(Kav::PVPModes mode)
{
    if (!canPerformGameAction() || !getFeature(Kav::GamePVPMode) || mode == m_pvpMode) return;
    m_pvpMode = mode;
    m_protocolGame->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight, m_pvpMode);
    raiseCallback("onPVPModeChange", mode);
}

void Game::setSafeFight(bool on)
{
    if (!canPerformGameAction() || on == m_safeFight) return;
    m_safeFight = on;
    m_protocolGame->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight, m_pvpMode);
    raiseCallback("onSafeFightChange", on);
}
