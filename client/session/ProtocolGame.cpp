// The protocol's connection: login, the connect sequence, the send gate, receiving and errors.
#include <boost/system/error_code.hpp>
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>
#include <client/world/LocalPlayer.h>
#include <framework/net/InputMessage.h>
#include <framework/net/NetworkError.h>
#include <framework/stdext/Logger.h>

namespace {

// The size at the front of a connection's first message counts the bytes after it.
bool firstMessageSizeMatches(InputMessage& msg)
{
    const bool big = g_game.getFeature(Kav::GameBigPackets);
    if (!msg.canRead(big ? 4 : 2)) return false;
    const int64 size = big ? msg.getU32() : msg.getU16();
    return size == msg.getUnreadSize();
}

} // namespace

ProtocolGame::ProtocolGame() = default;

ProtocolGame::~ProtocolGame() = default;

void ProtocolGame::login(const std::string& accountName, const std::string& accountPassword, const std::string& host,
                         uint16 port, const std::string& characterName, const std::string& authenticatorToken,
                         const std::string& sessionKey, const std::string& worldName)
{
    m_accountName = accountName;
    m_accountPassword = accountPassword;
    m_authenticatorToken = authenticatorToken;
    m_sessionKey = sessionKey;
    m_characterName = characterName;
    m_worldName = worldName;
    if (g_game.getFeature(Kav::GameLoginDeviceInfo)) startReadingDeviceFacts();
    connect(host, port);
}

void ProtocolGame::send(const OutputMessagePtr& outputMessage, bool rawPacket)
{
    if (!g_game.checkBotProtection()) return;
    Protocol::send(outputMessage, rawPacket);
}

void ProtocolGame::onConnect()
{
    const ProtocolGamePtr self = asProtocolGame(); // a script's handler may end the session
    m_firstRecv = true;
    Protocol::onConnect();
    if (isDisconnected()) return; // the script's handler ended the login: there is nothing to send it over
    m_localPlayer = g_game.getLocalPlayer();

    if (g_game.getFeature(Kav::GameSendWorldName)) sendWorldName();
    if (g_game.getFeature(Kav::GameBigPackets)) enableBigPackets();
    if (g_game.getFeature(Kav::GameProtocolChecksum)) enableChecksum();
    // With the challenge the server speaks first; its 0x1F brings the login.
    if (!g_game.getFeature(Kav::GameChallengeOnLogin)) sendLoginOrFail(0, 0);
    recv();
}

void ProtocolGame::onRecv(const InputMessagePtr& inputMessage)
{
    const ProtocolGamePtr self = asProtocolGame();
    ++m_receivedPacketsCount;
    m_receivedPacketsSize += inputMessage->getMessageSize();

    if (m_firstRecv) {
        m_firstRecv = false;
        if (g_game.getFeature(Kav::GameMessageSizeCheck) && !firstMessageSizeMatches(*inputMessage)) {
            g_logger.logFunc(Fw::LogError, "invalid message size", "ProtocolGame::onRecv");
            // No later frame could be trusted: the session ends as on any broken frame.
            onError(makeNetworkError(NetworkError::InvalidMessage));
            return;
        }
    }

    parseMessage(inputMessage);
    recv();
}

void ProtocolGame::onError(const boost::system::error_code& error)
{
    const ProtocolGamePtr self = asProtocolGame();
    // Only the session's own connection ends the session: one a script made for itself fails alone.
    if (g_game.getProtocolGame() == self) g_game.processConnectionError(error);
    disconnect();
}
