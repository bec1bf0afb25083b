// Client messages of speaking: talk, the channels (list, join, leave, private, own), rule violations
// and the NPC channel.
#include <client/session/ClientMessages.h>
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>
#include <framework/stdext/Logger.h>

using clientmessages::newMessage;

namespace {

// The longest text a server takes in one talk message.
constexpr size_t kMaxTalkLength = 255;

// Client modes that name a receiver, and those that name a channel.
bool hasReceiver(int mode)
{
    return mode == 5 || mode == 15 || mode == 48;
}

bool hasChannel(int mode)
{
    return mode == 6 || mode == 7 || mode == 8 || mode == 13;
}

} // namespace

void ProtocolGame::sendTalk(Kav::MessageMode mode, int channelId, const std::string& receiver,
                            const std::string& message, const Position& position, Kav::Direction direction)
{
    if (message.empty()) return;
    if (message.length() > kMaxTalkLength) {
        g_logger.logFunc(Fw::LogError, "message too large", "ProtocolGame::sendTalk");
        return;
    }
    const OutputMessagePtr msg = newMessage(0x96);
    msg->addU8(clientmessages::serverModeByte(mode));
    if (hasReceiver(mode))
        msg->addString(receiver);
    else if (hasChannel(mode))
        msg->addU16(static_cast<uint16>(channelId));
    msg->addString(message);
    if (g_game.getFeature(Kav::GameNewWalking)) {
        addPosition(msg, position);
        msg->addU8(clientmessages::talkCode(direction));
    }
    send(msg);
}

void ProtocolGame::sendRequestChannels()
{
    send(newMessage(0x97));
}

void ProtocolGame::sendJoinChannel(int channelId)
{
    const OutputMessagePtr msg = newMessage(0x98);
    msg->addU16(static_cast<uint16>(channelId));
    send(msg);
}

void ProtocolGame::sendLeaveChannel(int channelId)
{
    const OutputMessagePtr msg = newMessage(0x99);
    msg->addU16(static_cast<uint16>(channelId));
    send(msg);
}

// Private channels, rule violations and the own channel's guests name one player.
void ProtocolGame::sendName(uint8 opcode, const std::string& name)
{
    const OutputMessagePtr msg = newMessage(opcode);
    msg->addString(name);
    send(msg);
}

void ProtocolGame::sendOpenPrivateChannel(const std::string& receiver)
{
    sendName(0x9A, receiver);
}

void ProtocolGame::sendOpenRuleViolation(const std::string& reporter)
{
    sendName(0x9B, reporter);
}

void ProtocolGame::sendCloseRuleViolation(const std::string& reporter)
{
    sendName(0x9C, reporter);
}

void ProtocolGame::sendCancelRuleViolation()
{
    send(newMessage(0x9D));
}

void ProtocolGame::sendCloseNpcChannel()
{
    send(newMessage(0x9E));
}

void ProtocolGame::sendOpenOwnChannel()
{
    send(newMessage(0xAA));
}

void ProtocolGame::sendInviteToOwnChannel(const std::string& name)
{
    sendName(0xAB, name);
}

void ProtocolGame::sendExcludeFromOwnChannel(const std::string& name)
{
    sendName(0xAC, name);
}
