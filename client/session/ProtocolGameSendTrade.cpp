// Client messages of trading: with an NPC (inspect, buy, sell, close) and with another player
// (request, inspect, accept, reject).
#include <client/session/ClientMessages.h>
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>

using clientmessages::newMessage;

void ProtocolGame::sendInspectNpcTrade(int itemId, int count)
{
    const OutputMessagePtr msg = newMessage(0x79);
    msg->addU16(static_cast<uint16>(itemId));
    // The same choice as addCount in ProtocolGameSendItems.cpp, which is local to that file. A
    // change to how counts are sent has to be made in both places.
    if (g_game.getFeature(Kav::GameCountU16))
        msg->addU16(static_cast<uint16>(count));
    else
        msg->addU8(static_cast<uint8>(count));
    send(msg);
}

void ProtocolGame::sendBuyItem(int itemId, int subType, int amount, bool ignoreCapacity, bool buyWithBackpack)
{
    const OutputMessagePtr msg = newMessage(0x7A);
    msg->addU16(static_cast<uint16>(itemId));
    msg->addU8(static_cast<uint8>(subType));
    // The amount takes one byte whatever the features are, unlike in sendSellItem, so 255 is the
    // largest that arrives unchanged.
    msg->addU8(static_cast<uint8>(amount));
    msg->addU8(ignoreCapacity ? 1 : 0);
    msg->addU8(buyWithBackpack ? 1 : 0);
    send(msg);
}

void ProtocolGame::sendSellItem(int itemId, int subType, int amount, bool ignoreEquipped)
{
    const OutputMessagePtr msg = newMessage(0x7B);
    msg->addU16(static_cast<uint16>(itemId));
    msg->addU8(static_cast<uint8>(subType));
    // Only the amount changes width. Selling 300 takes two bytes with the feature on, and the flag
    // after it moves along by one.
    if (g_game.getFeature(Kav::GameDoubleShopSellAmount))
        msg->addU16(static_cast<uint16>(amount));
    else
        msg->addU8(static_cast<uint8>(amount));
    msg->addU8(ignoreEquipped ? 1 : 0);
    send(msg);
}

void ProtocolGame::sendCloseNpcTrade()
{
    send(newMessage(0x7C));
}

void ProtocolGame::sendRequestTrade(const Position& position, int itemId, int stackpos, uint32 creatureId)
{
    // The offered item is described first, by place, id and stack position; the creature id at the
    // end names the trading partner.
    const OutputMessagePtr msg = newMessage(0x7D);
    addPosition(msg, position);
    msg->addU16(static_cast<uint16>(itemId));
    msg->addU8(static_cast<uint8>(stackpos));
    msg->addU32(creatureId);
    send(msg);
}

void ProtocolGame::sendInspectTrade(bool counterOffer, int index)
{
    const OutputMessagePtr msg = newMessage(0x7E);
    // The flag goes before the index because it tells which of the two offers the index counts in.
    msg->addU8(counterOffer ? 1 : 0);
    msg->addU8(static_cast<uint8>(index));
    send(msg);
}

void ProtocolGame::sendAcceptTrade()
{
    // No trade is named, so the server has to know which one the player has open; the same holds
    // for rejecting.
    send(newMessage(0x7F));
}

void ProtocolGame::sendRejectTrade()
{
    send(newMessage(0x80));
}
