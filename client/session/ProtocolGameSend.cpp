// Client messages of the session itself: entering the game, logging out, the pings, the combat modes
// and the debug report. Each goes through the send gate, except the plain ping.
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>
#include <framework/net/OutputMessage.h>

namespace {

OutputMessagePtr newMessage(uint8 opcode)
{
    const OutputMessagePtr msg(new OutputMessage);
    msg->addU8(opcode);
    return msg;
}

} // namespace

void ProtocolGame::sendEnterGame()
{
    send(newMessage(0x0F));
}

void ProtocolGame::sendLogout()
{
    send(newMessage(0x14));
}

void ProtocolGame::sendPing()
{
    Protocol::send(newMessage(0x1D));
}

void ProtocolGame::sendPingBack()
{
    send(newMessage(0x1E));
}

void ProtocolGame::sendNewPing(uint32 pingId, uint16 ping, uint16 fps)
{
    const OutputMessagePtr msg = newMessage(0x40);
    msg->addU32(pingId);
    msg->addU16(ping);
    msg->addU16(fps);
    send(msg);
}

void ProtocolGame::sendChangeFightModes(Kav::FightModes fightMode, Kav::ChaseModes chaseMode, bool safeFight,
                                        Kav::PVPModes pvpMode)
{
    const OutputMessagePtr msg = newMessage(0xA0);
    msg->addU8(static_cast<uint8>(fightMode));
    msg->addU8(static_cast<uint8>(chaseMode));
    msg->addU8(safeFight ? 1 : 0);
    if (g_game.getFeature(Kav::GamePVPMode)) msg->addU8(static_cast<uint8>(pvpMode));
    send(msg);
}

void ProtocolGame::sendDebugReport(const std::string& a, const std::string& b, const std::string& c,
                                   const std::string& d)
{
    const OutputMessagePtr msg = newMessage(0xE8);
    msg->addString(a);
    msg->addString(b);
    msg->addString(c);
    msg->addString(d);
    send(msg);
}
