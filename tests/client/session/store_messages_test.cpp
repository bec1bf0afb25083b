// Store messages read by the game protocol from a replayed session and handed to scripts: the coin
// balances (and the one place Game keeps them), purchases, errors, resource balances, categories,
// both offer layouts with the "Home" section, and the transaction history in local time.
#include <support/PinnedTimeZone.h>
#include <support/ScriptMessagesTest.h>

using namespace mapmsg;

namespace {

// Writes store messages byte by byte and states, for each, the client version, the features
// switched on and the exact script calls that reading it must raise. The builders balance, offer,
// newestHead, subOffer and newestTail hold the parts that rows share, so a row spells out what its
// version or feature changes. Many rows stand in pairs on both sides of a version limit, such as
// 1219 and 1220, so that a moved limit fails one of them. Some rows also check the balances g_game
// holds afterwards, and the last test cuts messages short.
constexpr int kNewest = 89, kHighlights = 74;

// The message with its marker byte at 1; two u32 values always follow. `more` takes the values the
// newest generation adds: none at 1219, one at 1220, two at 1240. So balance(10, 20, u32(30) +
// u32(40)) is 1 + 1 + 4 * 4 = 18 bytes.
std::string balance(uint32_t coins, uint32_t transferable, const std::string& more = "")
{
    return u8(0xDF) + u8(1) + u32(coins) + u32(transferable) + more;
}

class StoreMessages : public ScriptMessagesTest
{
};

TEST_F(StoreMessages, BalancesPurchasesErrorsAndResources)
{
    // Makes the check that a row runs after its replay. It must capture by value, because by then
    // the two parameters are gone.
    const auto coins = [](int expected, int transferable) {
        return [=] {
            EXPECT_EQ(g_game.getMorvoCoins(), expected);
            EXPECT_EQ(g_game.getTransferableMorvoCoins(), transferable);
        };
    };
    // The 0xDF message stands before the purchase at 1219 so that g_game already holds 10 and 20:
    // the trailing 7 and 8 reach the script in a call of two arguments, yet the getters must still
    // give 10 and 20. In the resource row the low half comes first: 0 + 256 * 2^32 =
    // 1099511627776.
    expectCalls({
        {"no marker: one byte read, nothing raised", 1281, {}, u8(0xDF) + u8(0), {}, nullptr, true, coins(0, 0)},
        {"two values without the newest generation, taken as signed", 1281, {}, balance(0xFFFFFFFF, 20),
         {"onCoinBalance(-1, 20, 0)"}, nullptr, true, coins(-1, 20)},
        {"a third from 1220", 1220, {kNewest}, balance(10, 20, u32(30)), {"onCoinBalance(10, 20, 30)"}, nullptr, true,
         coins(10, 20)},
        {"none at 1219", 1219, {kNewest}, balance(10, 20), {"onCoinBalance(10, 20, 0)"}},
        {"a fourth dropped above 1239", 1240, {kNewest}, balance(10, 20, u32(30) + u32(40)),
         {"onCoinBalance(10, 20, 30)"}},
        {"a purchase up to 1219 tells its balances without keeping them", 1219, {},
         balance(10, 20) + u8(0xFE) + u8(0) + str("Thanks") + u32(7) + u32(8),
         {"onCoinBalance(10, 20, 0)", "onStorePurchase(Thanks)", "onCoinBalance(7, 8)"}, nullptr, true,
         coins(10, 20)},
        {"a purchase from 1220 carries no balances", 1220, {}, u8(0xFE) + u8(0) + str("Thanks"),
         {"onStorePurchase(Thanks)"}},
        {"an error", 1281, {}, u8(0xE0) + u8(3) + str("No coins"), {"onStoreError(3, No coins)"}},
        {"a resource balance of 64 bits", 1281, {}, u8(0xEE) + u8(1) + u32(0) + u32(256),
         {"onResourceBalance(1, 1099511627776)"}},
    });
}

// A script told of a purchase may end the session: the balances after it then have none to show in.
TEST_F(StoreMessages, APurchaseWhoseHandlerEndsTheSessionTellsNoBalance)
{
    // The handler records its own call, then logs out while the purchase is still being read,
    // before the two balances after the text are told.
    run("function g_game.onStorePurchase(text) "
        "  table.insert(gameCallbacks, 'onStorePurchase(' .. text .. ')') g_game.forceLogout() "
        "end");
    // The bytes for 7 and 8 are present, so a missing onCoinBalance here comes from the ended
    // session and not from a short message.
    expectCalls({{"a purchase up to 1219",
                  1219,
                  {},
                  u8(0xFE) + u8(0) + str("Thanks") + u32(7) + u32(8),
                  {"onStorePurchase(Thanks)", "onLogout()", "onConnectionError(End of file, 2)", "onGameEnd()"},
                  nullptr,
                  false}});
    // Left in place, the handler would log out on any later purchase read in the same script
    // state.
    run("g_game.onStorePurchase = nil");
}

TEST_F(StoreMessages, CategoriesKeepTheLastIconAndTheirParent)
{
    // Stops before the state's value: rows append 0 when no state byte is sent and 2 when one is,
    // then close the braces.
    const std::string premium = "{description=,icon=c,name=Premium,parent=,state=";
    expectCalls({
        {"descriptions, no states", 1098, {},
         u8(0xFB) + u8(9) + u16(2) + str("Premium") + str("") + u8(3) + str("a") + str("b") + str("c") + str("") +
             str("Mounts") + str("Fast ones") + u8(0) + str("Premium"),
         {"onStoreCategories({1=" + premium +
          "0},2={description=Fast ones,icon=,name=Mounts,parent=Premium,state=0}})"}},
        {"states with highlights", 1098, {kHighlights},
         u8(0xFB) + u8(9) + u16(1) + str("Premium") + str("") + u8(2) + u8(1) + str("c") + str(""),
         {"onStoreCategories({1=" + premium + "2}})"}},
        {"the newest generation: no leading byte, no descriptions", 1281, {kNewest, kHighlights},
         u8(0xFB) + u16(1) + str("Premium") + u8(2) + u8(1) + str("c") + str(""),
         {"onStoreCategories({1=" + premium + "2}})"}},
        {"none", 1098, {}, u8(0xFB) + u8(0) + u16(0), {"onStoreCategories({})"}},
    });
}

// An offer of the older layout: id, name, description, price, state, kind, icons.
std::string offer(uint32_t id, uint32_t price, int state, const std::string& kindPart, const std::string& icons)
{
    // The kind and the icons come ready-made because their shape varies. The kind is a single byte
    // without highlights; with them, above 1096 and in state 2, two u32 times precede it and, for
    // kind 1, a string follows.
    return u32(id) + str("Horse") + str("Rides well") + u32(price) + u8(state) + kindPart + icons;
}
// Offers of the newest generation start with this.
std::string newestHead(const std::string& category)
{
    // Only the category reaches a script. The other fields must still be read at their exact
    // widths, or the u16 offer count that callers append next is taken from the wrong bytes.
    return u8(0xFC) + str(category) + u32(0) + u8(0) + u8(1) + str("x") + u16(2) + u8(1) + u8(2);
}
// One sub-offer of the newest generation.
std::string subOffer(uint32_t id, uint32_t price, int state, const std::string& after = "")
{
    // `after` is empty for state 0 and holds two u32 values for state 2, as in the two sub-offers
    // of "Horse".
    return u32(id) + u16(1) + u32(price) + u8(0) + u8(1) + u8(2) + str("f") + str("g") + u8(state) + after;
}
// What follows an offer's kind in the newest generation at 1281: the byte above 1211 and four dropped
// fields.
std::string newestTail()
{
    // The row at 1211 writes the last four fields by hand, since the first byte is not sent there
    // and would put all that follows one byte out.
    return u8(0) + str("type") + u32(0) + u16(0) + u8(0);
}

TEST_F(StoreMessages, OffersOfBothLayouts)
{
    const std::string horse = "description=Rides well,icon=";
    // In the newest layout the kind decides what follows it: 0 a string that becomes the icon, 1 a
    // u16, 2 an outfit, 9 nothing. The six home entries do the same with their own kinds: 1 and 3
    // bring a byte, 2 two strings, 4 a u32, 5 a string, 7 nothing. None of them is told to
    // scripts, so these rows prove only that the reader steps over each at its right length.
    expectCalls({
        {"the older layout, no highlights: the kind's string and the sale's times are not read", 1098, {},
         u8(0xFC) + str("Mounts") + u16(1) + offer(0x80000000, 0xFFFFFFFE, 2, u8(1), u8(2) + str("a") + str("b")) +
             u16(1) + str("sub") + str("more") + u8(1) + str("x"),
         {"onStoreOffers(Mounts, {1={" + horse + "b,id=-2147483648,name=Horse,price=-2,state=2}})"}},
        {"highlights above 1096: the sale's times, the kind's string, an icon from a sub-entry", 1097, {kHighlights},
         u8(0xFC) + str("Mounts") + u16(1) + offer(5, 250, 2, u32(1) + u32(2) + u8(1) + str("named"), u8(0)) +
             u16(2) + str("sub") + u8(0) + str("sub icon") + str("sub") + u8(3) + u16(9),
         {"onStoreOffers(Mounts, {1={" + horse + "sub icon,id=5,name=Horse,price=250,state=2}})"}},
        {"no sale's times at 1096", 1096, {kHighlights},
         u8(0xFC) + str("Mounts") + u16(1) + offer(5, 250, 2, u8(0), u8(0)) + u16(0),
         {"onStoreOffers(Mounts, {1={" + horse + ",id=5,name=Horse,price=250,state=2}})"}},
        {"the newest layout keeps the last sub-offer; one without sub-offers stays empty", 1281,
         {kNewest, kHighlights},
         newestHead("Mounts") + u16(3) + str("Horse") + u8(2) + subOffer(1, 100, 0) + subOffer(2, 200, 2, u32(0) + u32(0)) +
             u8(0) + str("horse.png") + newestTail() + u16(0) + str("Pony") + u8(0) + u8(2) + u8(kLook) +
             std::string(4, '\0') + newestTail() + u16(0) + str("Cart") + u8(0) + u8(1) + u16(7) + newestTail() +
             u16(0),
         {"onStoreOffers(Mounts, {1={description=,icon=horse.png,id=2,name=Horse,price=200,state=2},"
          "2={description=,icon=,id=0,name=Pony,price=0,state=0},3={description=,icon=,id=0,name=Cart,price=0,"
          "state=0}})"}},
        {"no byte after the kind up to 1211", 1211, {kNewest, kHighlights},
         newestHead("Mounts") + u16(1) + str("Pony") + u8(0) + u8(9) + str("type") + u32(0) + u16(0) + u8(0) + u16(0),
         {"onStoreOffers(Mounts, {1={description=,icon=,id=0,name=Pony,price=0,state=0}})"}},
        {"the home section of \"Home\"", 1281, {kNewest},
         newestHead("Home") + u16(0) + u8(6) + str("a") + u8(1) + u8(5) + u8(0) + u8(0) + str("b") + u8(2) + str("c") +
             str("d") + u8(0) + u8(0) + str("e") + u8(4) + u32(9) + u8(0) + u8(0) + str("f") + u8(5) + str("g") +
             u8(0) + u8(0) + str("h") + u8(3) + u8(5) + u8(0) + u8(0) + str("i") + u8(7) + u8(0) + u8(0) + u8(0),
         {"onStoreOffers(Home, {})"}},
        {"none for \"home\"", 1281, {kNewest}, newestHead("home") + u16(0), {"onStoreOffers(home, {})"}},
    });
}

TEST_F(StoreMessages, HistoryPagesAndEntriesInLocalTime)
{
    // In this notation the sign is reversed: "XYZ-3" is three hours ahead of UTC. 22:13:20 on Nov
    // 14 therefore becomes 01:13:20 on Nov 15, and a time left in UTC would show in both day and
    // hour.
    const PinnedTimeZone zone("XYZ-3");
    // 1700000000 is Nov 14 2023 22:13:20 UTC.
    const std::string entry = u32(1700000000) + u8(0) + u32(0xFFFFFF9C) + str("Gold pouch");
    // The price is the signed reading of 0xFFFFFF9C, which is -100.
    const std::string bought = "{1={description=Bought on: Nov 15 2023 01:13:20,icon=,id=0,name=Gold pouch,"
                               "price=-100,state=0}}";
    // Above 1096 the flag is no longer sent but follows from two u32 values, the page and the last
    // page: 2 of 3 gives true, 3 of 3 false. Read as signed, -1 is below 0 and gives true; as
    // unsigned, 4294967295 would not be below 0.
    expectCalls({
        {"a page and its flag up to 1096", 1096, {}, u8(0xFD) + u16(2) + u8(1) + u8(1) + entry,
         {"onStoreTransactionHistory(2, true, " + bought + ")"}},
        {"a flag other than 1 up to 1096", 1096, {}, u8(0xFD) + u16(2) + u8(2) + u8(0),
         {"onStoreTransactionHistory(2, false, {})"}},
        {"the last page above 1096", 1097, {}, u8(0xFD) + u32(3) + u32(3) + u8(0),
         {"onStoreTransactionHistory(3, false, {})"}},
        {"an earlier page", 1097, {}, u8(0xFD) + u32(2) + u32(3) + u8(1) + entry,
         {"onStoreTransactionHistory(2, true, " + bought + ")"}},
        {"pages compared as signed", 1097, {}, u8(0xFD) + u32(0xFFFFFFFF) + u32(0) + u8(0),
         {"onStoreTransactionHistory(-1, true, {})"}},
        {"the newest generation at 1219", 1219, {kNewest},
         u8(0xFD) + u32(1) + u32(1) + u8(1) + u32(1700000000) + u8(0) + u32(0xFFFFFF9C) + u8(0) + str("Gold pouch"),
         {"onStoreTransactionHistory(1, false, " + bought + ")"}},
        {"and above 1219", 1220, {kNewest},
         u8(0xFD) + u32(1) + u32(1) + u8(1) + u32(77) + u32(1700000000) + u8(0) + u32(0xFFFFFF9C) + u8(0) +
             str("Gold pouch") + u8(0),
         {"onStoreTransactionHistory(1, false, " + bought + ")"}},
    });
}

TEST_F(StoreMessages, TruncatedMessagesRaiseNothing)
{
    // Lists are told only once read to their end, so one whole offer out of 65535 raises no call.
    // The purchase's text is told as soon as it is read, before its balances at 1219 are found
    // missing.
    expectCalls({
        {"65535 offers announced, one sent", 1098, {},
         u8(0xFC) + str("Mounts") + u16(0xFFFF) + offer(5, 250, 0, u8(0), u8(0)) + u16(0), {}, kEof, false},
        {"a category cut in its icons", 1098, {}, u8(0xFB) + u8(0) + u16(1) + str("Premium") + str("") + u8(2),
         {}, kEof, false},
        {"a purchase without its balances", 1219, {}, u8(0xFE) + u8(0) + str("Thanks"), {"onStorePurchase(Thanks)"},
         kEof, false},
        {"a history cut in its entry", 1097, {}, u8(0xFD) + u32(1) + u32(1) + u8(1) + u32(5), {}, kEof, false},
    });
}

} // namespace
