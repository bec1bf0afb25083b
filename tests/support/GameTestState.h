#pragma once

// The parts of g_game's state that only a whole session reaches (a login, the game start, the
// server's messages): tests of the state itself set and read them here.
#include <client/session/Game.h>
#include <client/session/MessageMode.h>
#include <client/world/Container.h>
#include <framework/core/ScheduledEvent.h>
#include <new>
#include <tuple>
#include <utility>

struct GameTestState
{
    static void setOnline(Game& game, bool online) { game.m_online = online; }
    // What the open-container handler does with a container the server opened.
    static void openContainer(Game& game, int id, const ContainerPtr& container) { game.m_containers[id] = container; }
    // The login message sets it.
    static void setServerBeat(Game& game, int beat) { game.m_serverBeat = beat; }

    // g_game as the program starts it, with an empty message-mode translation: what a test changed in
    // the shared singleton goes. Scripts hold only its address, which stays.
    static void restart(Game& game)
    {
        game.~Game();
        new (&game) Game();
        messagemode::buildTranslation(0);
    }

    // The fields a reset brings back to their start values (the events are checked apart).
    static auto sessionFields(const Game& g)
    {
        return std::make_tuple(g.m_chaseMode, g.m_pvpMode, g.m_online, g.m_botProtectionArmed, g.m_dead, g.m_serverBeat,
                               g.m_attackFollowSequence, g.m_ping, g.m_fightMode, g.m_safeFight, g.m_canReportBugs,
                               g.m_pingsSent, g.m_pingsAnswered, g.m_walkId, g.m_predictiveCancelCount, g.m_coins,
                               g.m_transferableCoins, g.m_numberedPings, g.m_unjustifiedPoints, g.m_vips,
                               g.m_gmActions);
    }
    // The fields a reset leaves alone.
    static auto keptFields(const Game& g)
    {
        return std::make_tuple(g.m_features, g.m_protocolVersion, g.m_customProtocolVersion, g.m_clientVersion,
                               g.m_characterName, g.m_worldName, g.m_pingDelay, g.m_newPingDelay,
                               g.m_maxPreWalkingSteps, g.m_openPvpSituations, g.m_customOs, g.m_connectionFailing,
                               g.m_showRealDirection, g.m_ignoreServerDirection, g.m_tileThingLuaCallback,
                               g.m_lastWalkDir);
    }
    // Kept too; its start is the clock at construction.
    static int64 pingTimer(const Game& g) { return g.m_pingTimer; }
    static auto events(const Game& g)
    {
        return std::make_tuple(g.m_pingEvent, g.m_newPingEvent, g.m_connectionCheckEvent);
    }

    // Every field above away from its start value, and a pending event in each event field.
    static void moveAway(Game& g)
    {
        g.m_chaseMode = Kav::ChaseModes(1);
        g.m_pvpMode = Kav::PVPModes(3);
        g.m_online = true;
        g.m_botProtectionArmed = true;
        g.m_dead = true;
        g.m_serverBeat = 75;
        g.m_attackFollowSequence = 9;
        g.m_ping = 120;
        g.m_fightMode = Kav::FightModes(1);
        g.m_safeFight = false;
        g.m_canReportBugs = true;
        g.m_pingsSent = 4;
        g.m_pingsAnswered = 3;
        g.m_walkId = 77;
        g.m_predictiveCancelCount = 5;
        g.m_coins = 250;
        g.m_transferableCoins = 100;
        g.m_numberedPings = {{2, 1000}, {3, 2000}};
        g.m_unjustifiedPoints = UnjustifiedPoints{1, 2, 3, 4, 5, 6, 7};
        g.m_vips = {{12, Vip{"Friend", 1, "note", 3, true}}};
        g.m_gmActions = {1, 0, 1};

        g.m_features.set(Kav::GameBotProtection);
        g.m_protocolVersion = 1098;
        g.m_customProtocolVersion = 1099;
        g.m_clientVersion = 1097;
        g.m_characterName = "Knight";
        g.m_worldName = "Aurora";
        g.m_pingDelay = 500;
        g.m_newPingDelay = 100;
        g.m_maxPreWalkingSteps = 5;
        g.m_openPvpSituations = 2;
        g.m_customOs = 21;
        g.m_connectionFailing = true;
        g.m_showRealDirection = true;
        g.m_ignoreServerDirection = false;
        g.m_tileThingLuaCallback = true;
        g.m_pingTimer = 123456;
        g.m_lastWalkDir = Kav::West;

        for (ScheduledEventPtr* event : {&g.m_pingEvent, &g.m_newPingEvent, &g.m_connectionCheckEvent})
            *event = stdext::make_shared_object<ScheduledEvent>(
                "pending", [] {}, 1000, 1);
    }

    // The session's protocol, as loginWorld sets it (a ProtocolGamePtr).
    template<class ProtocolPtr> static void setProtocol(Game& game, const ProtocolPtr& protocol)
    {
        game.m_protocolGame = protocol;
    }
    // What an attack leaves: the target and the attack/follow sequence (a CreaturePtr).
    template<class TargetPtr> static void setAttack(Game& game, const TargetPtr& target, uint32 sequence)
    {
        game.m_attackingCreature = target;
        game.m_attackFollowSequence = sequence;
    }
    static uint32 attackSequence(const Game& game) { return game.m_attackFollowSequence; }

    // What the login does: the session's own player (a LocalPlayerPtr; compiled where its class is known).
    template<class PlayerPtr> static void setLocalPlayer(Game& game, const PlayerPtr& player)
    {
        game.m_localPlayer = player;
    }
};
