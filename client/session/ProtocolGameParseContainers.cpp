// Container, inventory and trade messages: the containers the player looks into and their items, the
// inventory slots, the NPC trade's offers and the player's goods, and the trade between two players.
// The parsers only read; the session's handlers keep the containers and tell scripts. An item record
// with an invalid id ends the message before anything is handed on.
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>
#include <client/world/Item.h>
#include <framework/net/InputMessage.h>

namespace {

// The newest generation's open-container and NPC-trade messages grow above these versions.
constexpr int kContainerExtraByteVersion = 1219;
constexpr int kNpcTradeExtraStringVersion = 1239;
// Up to this version the NPC's offers are counted in a U8.
constexpr int kNpcTradeU8CountVersion = 985;

bool has(Kav::GameFeature feature)
{
    return g_game.getFeature(feature);
}

// Without feature 87 a price is a signed 32-bit number: 0xFFFFFFFF is -1.
int64 readPrice(const InputMessagePtr& msg)
{
    if (has(Kav::GameDoubleTradeMoney)) return static_cast<int64>(msg->getU64());
    return static_cast<int32>(msg->getU32());
}

} // namespace

void ProtocolGame::addContainerParsers(ParserTable& table)
{
    addRows(table, {
                       {0x6E, &ProtocolGame::parseOpenContainer},
                       {0x6F, &ProtocolGame::parseCloseContainer},
                       {0x70, &ProtocolGame::parseContainerAddItem},
                       {0x71, &ProtocolGame::parseContainerUpdateItem},
                       {0x72, &ProtocolGame::parseContainerRemoveItem},
                       {0x78, &ProtocolGame::parseAddInventoryItem},
                       {0x79, &ProtocolGame::parseRemoveInventoryItem},
                       {0x7A, &ProtocolGame::parseOpenNpcTrade},
                       {0x7B, &ProtocolGame::parsePlayerGoods},
                       {0x7C, &ProtocolGame::parseCloseNpcTrade},
                       {0x7D, &ProtocolGame::parseOwnTrade},
                       {0x7E, &ProtocolGame::parseCounterTrade},
                       {0x7F, &ProtocolGame::parseCloseTrade},
                   });
}

// A U8 count and that many item records; the count bounds what is kept before the records are read.
std::vector<ItemPtr> ProtocolGame::getItemList(const InputMessagePtr& msg)
{
    const int count = msg->getU8();
    std::vector<ItemPtr> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i)
        items.push_back(getItem(msg));
    return items;
}

// ---------------------------------------------------------------- containers

void ProtocolGame::parseOpenContainer(const InputMessagePtr& msg)
{
    const int containerId = msg->getU8();
    const ItemPtr containerItem = getItem(msg);
    const std::string name = msg->getString();
    const int capacity = msg->getU8();
    const bool hasParent = msg->getU8() != 0;
    if (has(Kav::GameNewestGeneration) && g_game.getProtocolVersion() > kContainerExtraByteVersion) msg->getU8();
    bool isUnlocked = true;
    bool hasPages = false;
    int containerSize = 0;
    int firstIndex = 0;
    if (has(Kav::GameContainerPagination)) {
        isUnlocked = msg->getU8() != 0;
        hasPages = msg->getU8() != 0;
        containerSize = msg->getU16();
        firstIndex = msg->getU16();
    }
    const std::vector<ItemPtr> items = getItemList(msg);
    g_game.processOpenContainer(containerId, containerItem, name, capacity, hasParent, items, isUnlocked, hasPages,
                                containerSize, firstIndex);
}

void ProtocolGame::parseCloseContainer(const InputMessagePtr& msg)
{
    g_game.processCloseContainer(msg->getU8());
}

void ProtocolGame::parseContainerAddItem(const InputMessagePtr& msg)
{
    const int containerId = msg->getU8();
    const int slot = has(Kav::GameContainerPagination) ? msg->getU16() : 0;
    const ItemPtr item = getItem(msg);
    g_game.processContainerAddItem(containerId, item, slot);
}

void ProtocolGame::parseContainerUpdateItem(const InputMessagePtr& msg)
{
    const int containerId = msg->getU8();
    const int slot = has(Kav::GameContainerPagination) ? msg->getU16() : msg->getU8();
    const ItemPtr item = getItem(msg);
    g_game.processContainerUpdateItem(containerId, slot, item);
}

// A paged container names the item that moves up from the next page, by an id before its record.
void ProtocolGame::parseContainerRemoveItem(const InputMessagePtr& msg)
{
    const int containerId = msg->getU8();
    int slot;
    ItemPtr lastItem;
    if (has(Kav::GameContainerPagination)) {
        slot = msg->getU16();
        const int lastItemId = msg->getU16();
        if (lastItemId != 0) lastItem = getItem(msg, lastItemId);
    } else {
        slot = msg->getU8();
    }
    g_game.processContainerRemoveItem(containerId, slot, lastItem);
}

// ---------------------------------------------------------------- the inventory

void ProtocolGame::parseAddInventoryItem(const InputMessagePtr& msg)
{
    const int slot = msg->getU8();
    const ItemPtr item = getItem(msg);
    g_game.processInventoryChange(slot, item);
}

void ProtocolGame::parseRemoveInventoryItem(const InputMessagePtr& msg)
{
    g_game.processInventoryChange(msg->getU8(), nullptr);
}

// ---------------------------------------------------------------- trades

void ProtocolGame::parseOpenNpcTrade(const InputMessagePtr& msg)
{
    const int version = g_game.getProtocolVersion();
    if (has(Kav::GameNameOnNpcTrade)) msg->getString();
    if (has(Kav::GameNewestGeneration) && version > kContainerExtraByteVersion) {
        msg->getU16();
        if (version > kNpcTradeExtraStringVersion) msg->getString();
    }
    const int count = version <= kNpcTradeU8CountVersion ? msg->getU8() : msg->getU16();
    std::vector<std::tuple<ItemPtr, std::string, int, int64, int64>> offers;
    for (int i = 0; i < count; ++i) {
        const int itemId = msg->getU16();
        const int subType = msg->getU8();
        const ItemPtr item = Item::create(itemId, 1);
        item->setCount(subType);
        const std::string name = msg->getString();
        const int weight = static_cast<int>(msg->getU32());
        const int64 buyPrice = readPrice(msg);
        const int64 sellPrice = readPrice(msg);
        offers.emplace_back(item, name, weight, buyPrice, sellPrice);
    }
    g_game.processOpenNpcTrade(offers);
}

void ProtocolGame::parsePlayerGoods(const InputMessagePtr& msg)
{
    const uint64 money = has(Kav::GameDoublePlayerGoodsMoney) ? msg->getU64() : msg->getU32();
    const int count = msg->getU8();
    std::vector<std::tuple<ItemPtr, int>> goods;
    goods.reserve(count);
    for (int i = 0; i < count; ++i) {
        const ItemPtr item = Item::create(msg->getU16(), 1);
        const int amount = has(Kav::GameDoubleShopSellAmount) ? msg->getU16() : msg->getU8();
        goods.emplace_back(item, amount);
    }
    g_game.processPlayerGoods(money, goods);
}

void ProtocolGame::parseCloseNpcTrade(const InputMessagePtr&)
{
    g_game.processCloseNpcTrade();
}

void ProtocolGame::parseOwnTrade(const InputMessagePtr& msg)
{
    const std::string name = g_game.formatCreatureName(msg->getString());
    const std::vector<ItemPtr> items = getItemList(msg);
    g_game.processOwnTrade(name, items);
}

void ProtocolGame::parseCounterTrade(const InputMessagePtr& msg)
{
    const std::string name = g_game.formatCreatureName(msg->getString());
    const std::vector<ItemPtr> items = getItemList(msg);
    g_game.processCounterTrade(name, items);
}

void ProtocolGame::parseCloseTrade(const InputMessagePtr&)
{
    g_game.processCloseTrade();
}
