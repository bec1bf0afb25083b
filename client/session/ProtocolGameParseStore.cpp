// Store messages: the coin balances, a purchase's answer, errors, resource balances, the category
// tree, one category's offers and the transaction history. Only the coin-balance message changes
// Game; the rest goes to scripts as read. Counts come from the server, so the record lists grow as
// records arrive and are never sized from a count up front.
#include <client/session/GameCallbacks.h>
#include <client/session/GameRecords.h>
#include <client/session/ProtocolGame.h>
#include <framework/net/InputMessage.h>
#include <framework/scripting/LuaContainerCasts.h>
#include <framework/stdext/timing.h>

namespace {

// The coin-balance message carries balances only after this marker.
constexpr uint8 kBalanceMarker = 1;
// With the newest generation, version 1219 sends two balances, 1220 three and 1240 four.
constexpr int kThirdBalanceVersion = 1219;
// The fourth balance is read and dropped; scripts get three at most.
constexpr int kFourthBalanceVersion = 1239;
// Up to it a purchase's answer carries the balances.
constexpr int kPurchaseBalanceVersion = 1219;
// Applies only together with the store highlights feature.
constexpr int kOfferStateTimesVersion = 1096;
constexpr int kOfferTrailingByteVersion = 1211;
// Up to it the history sends a U16 page and a one-byte flag for a next page; above it, two U32
// values to compare.
constexpr int kHistoryPagesVersion = 1096;
// Above it, and only with the newest generation, each history entry gains a U32 at its start and a
// byte at its end.
constexpr int kHistoryEntryIdVersion = 1219;
// A discounted offer carries its sale's two times.
constexpr uint8 kStateSale = 2;
// Compared with the byte after an older offer's state; a string follows it only with the
// highlights feature.
constexpr uint8 kKindIconNamed = 1;

// Wire values: the kind decides which fields readStoreIconKind reads next.
enum IconKind : uint8
{
    KindIcon = 0,
    KindMount = 1,
    KindOutfit = 2,
    KindItem = 3,
};

// Mount, outfit and item share their numbers with IconKind but not their fields: a mount is a U8
// here and a U16 there. The two enums and their switches can't be merged.
enum HomeKind : uint8
{
    HomeMount = 1,
    HomeOutfit = 2,
    HomeItem = 3,
    HomeHireling = 4,
    HomeName = 5,
};

bool newest()
{
    return g_game.getFeature(Kav::GameNewestGeneration);
}
bool highlights()
{
    return g_game.getFeature(Kav::GameIngameStoreHighlights);
}
int version()
{
    return g_game.getProtocolVersion();
}
// Scripts and records take these values signed; one above 2147483647 turns negative.
int32 getI32(const InputMessagePtr& msg)
{
    return static_cast<int32>(msg->getU32());
}
// In skipStrings(msg, msg->getU8()) the count byte is read before the body runs, so it rightly
// comes ahead of its strings. A count of 0 reads nothing.
void skipStrings(const InputMessagePtr& msg, int count)
{
    for (int i = 0; i < count; ++i)
        msg->getString();
}

} // namespace

void ProtocolGame::addStoreParsers(ParserTable& table)
{
    addRows(table, {
                       {0xDF, &ProtocolGame::parseCoinBalance},
                       {0xE0, &ProtocolGame::parseStoreError},
                       {0xEE, &ProtocolGame::parseResourceBalance},
                       {0xFB, &ProtocolGame::parseStoreCategories},
                       {0xFC, &ProtocolGame::parseStoreOffers},
                       {0xFD, &ProtocolGame::parseStoreTransactionHistory},
                       {0xFE, &ProtocolGame::parseStorePurchase},
                   });
}

// ---------------------------------------------------------------- balances, purchase, errors

void ProtocolGame::parseCoinBalance(const InputMessagePtr& msg)
{
    // Any other marker ends the message here: Game keeps its balances and scripts hear nothing.
    if (msg->getU8() != kBalanceMarker) return;
    const int32 coins = getI32(msg);
    const int32 transferable = getI32(msg);
    // Game is updated before the callback below, so a handler that asks it finds the new balances.
    g_game.setMorvoCoins(coins, transferable);
    // Reaches scripts as 0 when the message has no third balance.
    int32 third = 0;
    if (newest() && version() > kThirdBalanceVersion) third = getI32(msg);
    if (newest() && version() > kFourthBalanceVersion) msg->getU32();
    g_game.raiseCallback("onCoinBalance", coins, transferable, third);
}

// The balances of the answer are the scripts' to show; Game keeps those of the balance message.
void ProtocolGame::parseStorePurchase(const InputMessagePtr& msg)
{
    msg->getU8();
    const std::string message = msg->getString();
    g_game.raiseCallback("onStorePurchase", message);
    // A handler that ended the session leaves the balances no session to show in.
    if (version() > kPurchaseBalanceVersion || isDisconnected()) return;
    const int32 coins = getI32(msg);
    const int32 transferable = getI32(msg);
    // Two arguments here against three in parseCoinBalance, so a handler of this callback must
    // cope without the third.
    g_game.raiseCallback("onCoinBalance", coins, transferable);
}

void ProtocolGame::parseStoreError(const InputMessagePtr& msg)
{
    const int errorType = msg->getU8();
    const std::string message = msg->getString();
    g_game.raiseCallback("onStoreError", errorType, message);
}

void ProtocolGame::parseResourceBalance(const InputMessagePtr& msg)
{
    const int resourceType = msg->getU8();
    const uint64 value = msg->getU64();
    g_game.raiseCallback("onResourceBalance", resourceType, value);
}

// ---------------------------------------------------------------- categories and offers

void ProtocolGame::parseStoreCategories(const InputMessagePtr& msg)
{
    // The older layout has this extra byte, and a description in each category; the newest has
    // neither.
    if (!newest()) msg->getU8();
    const int count = msg->getU16();
    std::vector<StoreCategoryRecord> categories;
    for (int i = 0; i < count; ++i) {
        StoreCategoryRecord category;
        category.name = msg->getString();
        if (!newest()) category.description = msg->getString();
        if (highlights()) category.state = msg->getU8();
        const int icons = msg->getU8();
        // Each icon overwrites the one before, so of "a", "b", "c" the record keeps "c". With no
        // icons the field stays as the record was created.
        for (int icon = 0; icon < icons; ++icon)
            category.icon = msg->getString();
        category.parent = msg->getString();
        categories.push_back(std::move(category));
    }
    g_game.raiseCallback("onStoreCategories", categories);
}

// Reads the newest generation's preamble, then the offers, each followed by its sub-entries, and
// last the section only the home category has. The callback waits until all of it is read.
void ProtocolGame::parseStoreOffers(const InputMessagePtr& msg)
{
    const std::string categoryName = msg->getString();
    if (newest()) {
        msg->getU32();
        msg->getU8();
        // A counted list of strings, then below a counted list of single bytes; both are skipped.
        skipStrings(msg, msg->getU8());
        const int filters = msg->getU16();
        for (int i = 0; i < filters; ++i)
            msg->getU8();
    }
    const int count = msg->getU16();
    std::vector<StoreOfferRecord> offers;
    for (int i = 0; i < count; ++i) {
        StoreOfferRecord offer = newest() ? readNewestStoreOffer(msg) : readStoreOffer(msg);
        // Follows either offer layout. It takes the offer because an icon among the sub-entries
        // replaces the one the offer already has.
        readStoreSubEntries(msg, offer);
        offers.push_back(std::move(offer));
    }
    // The exact name: "home" has no such section.
    if (newest() && categoryName == "Home") skipStoreHomeSection(msg);
    g_game.raiseCallback("onStoreOffers", categoryName, offers);
}

// Both offer layouts use it. A state of 2 with highlights takes 1 + 4 + 4 = 9 bytes at version
// 1097, but 1 byte at 1096. Only the state is kept.
void ProtocolGame::readStoreOfferState(const InputMessagePtr& msg, StoreOfferRecord& offer)
{
    offer.state = msg->getU8();
    if (offer.state == kStateSale && highlights() && version() > kOfferStateTimesVersion) {
        msg->getU32();
        msg->getU32();
    }
}

StoreOfferRecord ProtocolGame::readStoreOffer(const InputMessagePtr& msg)
{
    StoreOfferRecord offer;
    offer.id = getI32(msg);
    offer.name = msg->getString();
    offer.description = msg->getString();
    offer.price = getI32(msg);
    readStoreOfferState(msg, offer);
    // The order of the operands matters: the byte is there with or without highlights, and with
    // the feature test first it would stay unread whenever the feature is off.
    if (msg->getU8() == kKindIconNamed && highlights()) msg->getString();
    const int icons = msg->getU8();
    for (int i = 0; i < icons; ++i)
        offer.icon = msg->getString();
    return offer;
}

// The record keeps the last sub-offer's id, price and state.
StoreOfferRecord ProtocolGame::readNewestStoreOffer(const InputMessagePtr& msg)
{
    StoreOfferRecord offer;
    offer.name = msg->getString();
    const int subOffers = msg->getU8();
    // With no sub-offers, id, price and state keep the record's initial values.
    for (int i = 0; i < subOffers; ++i) {
        offer.id = getI32(msg);
        msg->getU16();
        offer.price = getI32(msg);
        msg->getU8();
        // The string count is present only after a non-zero flag: 1, 2 is followed by two strings,
        // while 0 ends this part.
        if (msg->getU8() != 0) skipStrings(msg, msg->getU8());
        readStoreOfferState(msg, offer);
    }
    readStoreIconKind(msg, offer);
    if (version() > kOfferTrailingByteVersion) msg->getU8();
    // The offer's closing fields, read only to reach the sub-entries behind them.
    msg->getString();
    msg->getU32();
    msg->getU16();
    msg->getU8();
    return offer;
}

// Only a named icon changes the offer. The other kinds are read past, and a kind outside the enum
// is taken to carry no fields.
void ProtocolGame::readStoreIconKind(const InputMessagePtr& msg, StoreOfferRecord& offer)
{
    switch (msg->getU8()) {
    case KindIcon:
        offer.icon = msg->getString();
        break;
    case KindMount:
    case KindItem:
        msg->getU16();
        break;
    case KindOutfit:
        // Called only to move past the outfit's bytes; the result is dropped.
        getOutfit(msg);
        break;
    default:
        break;
    }
}

void ProtocolGame::readStoreSubEntries(const InputMessagePtr& msg, StoreOfferRecord& offer)
{
    const int count = msg->getU16();
    for (int i = 0; i < count; ++i) {
        msg->getString();
        if (highlights()) {
            readStoreIconKind(msg, offer);
        } else {
            // Without highlights a sub-entry has no kind byte: a second string and a counted list
            // of strings take its place.
            msg->getString();
            skipStrings(msg, msg->getU8());
        }
    }
}

// Keeps nothing; it brings the message to its end. Each entry is a string, a kind with its own
// fields and two closing bytes, and one more byte closes the section.
void ProtocolGame::skipStoreHomeSection(const InputMessagePtr& msg)
{
    const int entries = msg->getU8();
    for (int i = 0; i < entries; ++i) {
        msg->getString();
        switch (msg->getU8()) {
        case HomeMount:
        case HomeItem:
            msg->getU8();
            break;
        case HomeOutfit:
            skipStrings(msg, 2);
            break;
        case HomeHireling:
            msg->getU32();
            break;
        case HomeName:
            msg->getString();
            break;
        default:
            break;
        }
        msg->getU8();
        msg->getU8();
    }
    msg->getU8();
}

// ---------------------------------------------------------------- transaction history

void ProtocolGame::parseStoreTransactionHistory(const InputMessagePtr& msg)
{
    int32 currentPage = 0;
    bool hasNextPage = false;
    if (version() <= kHistoryPagesVersion) {
        currentPage = msg->getU16();
        hasNextPage = msg->getU8() == 1;
    } else {
        currentPage = getI32(msg);
        // The page was read in the statement above, so this read is the value it is compared with:
        // 2 against 5 means a next page, 5 against 5 none.
        hasNextPage = currentPage < getI32(msg);
    }
    const int count = msg->getU8();
    // Settled once for the whole list, as it governs two reads in each entry, one at the start and
    // one at the end.
    const bool entryIds = newest() && version() > kHistoryEntryIdVersion;
    std::vector<StoreOfferRecord> entries;
    for (int i = 0; i < count; ++i) {
        StoreOfferRecord entry;
        if (entryIds) msg->getU32();
        const int32 time = getI32(msg);
        msg->getU8();
        entry.price = getI32(msg);
        if (newest()) msg->getU8();
        entry.name = msg->getString();
        // The entry's time reaches scripts only inside this text, in the field that holds an
        // offer's description elsewhere.
        entry.description = "Bought on: " + stdext::format_date_time(time);
        if (entryIds) msg->getU8();
        entries.push_back(std::move(entry));
    }
    g_game.raiseCallback("onStoreTransactionHistory", currentPage, hasNextPage, entries);
}
