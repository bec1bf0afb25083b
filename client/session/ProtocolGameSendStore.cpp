// Client messages of the in-game store: coin transfers, the store's pages and offers, and the
// transaction history.
#include <client/session/ClientMessages.h>
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>

using clientmessages::newMessage;

namespace {

// The product type whose purchase names something (a new character name).
constexpr int kNamedProduct = 1;

} // namespace

void ProtocolGame::sendTransferCoins(const std::string& recipient, int amount)
{
    const OutputMessagePtr msg = newMessage(0xEF);
    msg->addString(recipient);
    msg->addU16(static_cast<uint16>(amount));
    send(msg);
}

void ProtocolGame::sendOpenStore(int serviceType)
{
    const OutputMessagePtr msg = newMessage(0xFA);
    if (g_game.getFeature(Kav::GameIngameStoreServiceType)) msg->addU8(static_cast<uint8>(serviceType));
    send(msg);
}

void ProtocolGame::sendRequestStoreOffers(int serviceType, const std::string& categoryName)
{
    const OutputMessagePtr msg = newMessage(0xFB);
    if (g_game.getFeature(Kav::GameIngameStoreServiceType)) msg->addU8(static_cast<uint8>(serviceType));
    msg->addString(categoryName);
    send(msg);
}

void ProtocolGame::sendBuyStoreOffer(uint32 offerId, int productType, const std::string& name)
{
    const OutputMessagePtr msg = newMessage(0xFC);
    msg->addU32(offerId);
    // The server looks for the name by the type byte it receives, so the byte decides.
    const uint8 sentType = static_cast<uint8>(productType);
    msg->addU8(sentType);
    if (sentType == kNamedProduct) msg->addString(name);
    send(msg);
}

void ProtocolGame::sendOpenTransactionHistory(int entriesPerPage)
{
    const OutputMessagePtr msg = newMessage(0xFD);
    msg->addU8(static_cast<uint8>(entriesPerPage));
    send(msg);
}

void ProtocolGame::sendRequestTransactionHistory(int page, int entriesPerPage)
{
    const OutputMessagePtr msg = newMessage(0xFE);
    if (g_game.getProtocolVersion() > 1096) {
        msg->addFields(static_cast<uint32>(page), static_cast<uint8>(entriesPerPage));
    } else {
        msg->addFields(static_cast<uint16>(page), static_cast<uint32>(entriesPerPage));
    }
    send(msg);
}
