// Server messages of the login phase: the login answer and its errors, waits and notices, the pending
// and enter-game steps, the challenge and the pings.
#include <client/session/GameCallbacks.h>
#include <client/session/ProtocolGame.h>
#include <client/world/Creature.h>
#include <client/world/LocalPlayer.h>
#include <framework/net/InputMessage.h>

void ProtocolGame::addLoginParsers(ParserTable& table)
{
    addRows(table, {
                       {0x0A, &ProtocolGame::parseLoginOrPendingGame},
                       {0x0F, &ProtocolGame::parseEnterGame},
                       {0x11, &ProtocolGame::parseUpdateNeeded},
                       {0x14, &ProtocolGame::parseLoginError},
                       {0x15, &ProtocolGame::parseLoginAdvice},
                       {0x16, &ProtocolGame::parseLoginWait},
                       {0x17, &ProtocolGame::parseLogin},
                       {0x18, &ProtocolGame::parseLoginToken},
                       {0x1D, &ProtocolGame::parsePingOpcode},
                       {0x1E, &ProtocolGame::parsePingBackOpcode},
                       {0x1F, &ProtocolGame::parseChallenge},
                       {0x40, &ProtocolGame::parseNewPingBack},
                   });
}

void ProtocolGame::parseLoginOrPendingGame(const InputMessagePtr& msg)
{
    if (g_game.getFeature(Kav::GameLoginPending))
        g_game.processPendingGame();
    else
        parseLogin(msg);
}

void ProtocolGame::parseLogin(const InputMessagePtr& msg)
{
    const uint32 playerId = msg->getU32();
    const int serverBeat = msg->getU16();
    if (g_game.getFeature(Kav::GameNewSpeedLaw)) {
        // The speed formula's coefficients, by which every creature's steps are timed.
        const double k1 = msg->getDouble();
        const double k2 = msg->getDouble();
        const double k3 = msg->getDouble();
        Creature::setSpeedCoefficients(k1, k2, k3);
    }
    const bool canReportBugs = msg->getU8() != 0;
    const int version = g_game.getProtocolVersion();
    if (version > 1053) msg->getU8();
    if (version > 1057) msg->getU8();
    if (g_game.getFeature(Kav::GameIngameStore)) {
        const std::string storeUrl = msg->getString();
        const int storePackages = msg->getU16();
        g_game.raiseCallback("onStoreInit", storeUrl, storePackages);
        if (isDisconnected()) return; // the handler cancelled the login: there is none to report
    }
    if (g_game.getFeature(Kav::GameNewestGeneration)) {
        msg->getU8();
        if (version > 1214) msg->getU8();
    }

    if (m_localPlayer) m_localPlayer->setId(playerId);
    g_game.setServerBeat(serverBeat);
    g_game.setCanReportBugs(canReportBugs);
    g_game.processLogin();
}

void ProtocolGame::parseEnterGame(const InputMessagePtr&)
{
    g_game.processEnterGame();
    // Not once the handler has ended the session: a game would start without a connection.
    if (!m_gameStarted && !isDisconnected()) {
        m_gameStarted = true;
        g_game.processGameStart();
    }
}

void ProtocolGame::parseUpdateNeeded(const InputMessagePtr& msg)
{
    g_game.processUpdateNeeded(msg->getString());
}

void ProtocolGame::parseLoginError(const InputMessagePtr& msg)
{
    g_game.processLoginError(msg->getString());
}

void ProtocolGame::parseLoginAdvice(const InputMessagePtr& msg)
{
    g_game.processLoginAdvice(msg->getString());
}

void ProtocolGame::parseLoginWait(const InputMessagePtr& msg)
{
    const std::string message = msg->getString();
    const int seconds = msg->getU8();
    g_game.processLoginWait(message, seconds);
}

void ProtocolGame::parseLoginToken(const InputMessagePtr& msg)
{
    // 0 means the server does not know the token.
    g_game.processLoginToken(msg->getU8() == 0);
}

void ProtocolGame::parsePingOpcode(const InputMessagePtr&)
{
    if (g_game.getFeature(Kav::GameClientPing))
        g_game.processPing();
    else
        g_game.processPingBack();
}

void ProtocolGame::parsePingBackOpcode(const InputMessagePtr&)
{
    if (g_game.getFeature(Kav::GameClientPing))
        g_game.processPingBack();
    else
        g_game.processPing();
}

// A challenge always brings a login, also without feature 3 (then without its two fields).
void ProtocolGame::parseChallenge(const InputMessagePtr& msg)
{
    const uint32 timestamp = msg->getU32();
    const uint8 random = msg->getU8();
    sendLoginOrFail(timestamp, random);
}

void ProtocolGame::parseNewPingBack(const InputMessagePtr& msg)
{
    g_game.processNewPingBack(msg->getU32());
}
