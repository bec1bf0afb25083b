// Container, inventory and trade messages read by the game protocol from a replayed session: the open
// containers and their items under each feature's fields, unknown container ids, the inventory slots,
// and the NPC and player trades as scripts receive them; bad item ids and cut records end the message.
// A world-light message after each shows that reading stayed in step.
#include <client/world/Container.h>
#include <client/world/Item.h>
#include <support/FieldCalls.h>
#include <support/LoopbackPeer.h>
#include <support/MapMessagesTest.h>

using namespace mapmsg;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A stackable item record of the version 860 profile.
std::string stack(int count)
{
    return u16(Stack) + u8(count) + u32(0);
}
// The box's record in the newest generation, with its quick-loot byte.
std::string newestBox()
{
    return u16(Box) + u8(0) + u32(0);
}
// Container 3, "bag", capacity 8, no parent, holding five of the stackable item and the plain item.
std::string openBag(bool paged = false)
{
    return u8(0x6E) + u8(3) + item(Box) + str("bag") + u8(8) + u8(0) +
           (paged ? u8(1) + u8(1) + u16(2) + u16(0) : "") + u8(2) + stack(5) + item(Plain);
}

class ContainerMessages : public MapMessagesTest
{
protected:
    void SetUp() override
    {
        MapMessagesTest::SetUp();
        recordFieldCalls("Container", {"onClose"}, true);
        recordFieldCalls("LocalPlayer", {"onInventoryChange"}, true);
        recordFieldCalls("g_game", {"onOpenNpcTrade", "onPlayerGoods", "onOwnTrade", "onCounterTrade"}, false);
    }
    // "name capacity parent unlocked pages size first: items" of the open container 3; "none" when closed.
    static std::string bag()
    {
        const ContainerPtr c = g_game.getContainer(3);
        if (!c) return "none";
        std::ostringstream out;
        out << c->getName() << ' ' << c->getCapacity() << ' ' << c->hasParent() << ' ' << c->isUnlocked() << ' '
            << c->hasPages() << ' ' << c->getSize() << ' ' << c->getFirstIndex() << ':';
        for (const ItemPtr& item : c->getItems())
            out << ' ' << item->getId() << 'x' << item->getCountOrSubType();
        return out.str();
    }
};

TEST_F(ContainerMessages, OpenContainers)
{
    runCases({
        {"plain: unlocked, no pages", 860, {}, {openBag()}, nullptr,
         [] { EXPECT_EQ(bag(), "bag 8 0 1 0 0 0: 101x5 106x1"); }},
        {"paged with 40, ten thousand items announced", 860, {40},
         {u8(0x6E) + u8(3) + item(Box) + str("depot") + u8(20) + u8(1) + u8(0) + u8(1) + u16(10000) + u16(20) + u8(1) +
          item(Plain)},
         nullptr, [] { EXPECT_EQ(bag(), "depot 20 1 0 1 10000 20: 106x1"); }},
        {"the newest generation above 1219: one byte more; an empty list", 1220, {89},
         {u8(0x6E) + u8(3) + newestBox() + str("bag") + u8(8) + u8(0) + u8(9) + u8(0)}, nullptr,
         [] { EXPECT_EQ(bag(), "bag 8 0 1 0 0 0:"); }},
        {"the newest generation at 1219", 1219, {89},
         {u8(0x6E) + u8(3) + newestBox() + str("bag") + u8(8) + u8(0) + u8(0)}, nullptr,
         [] { EXPECT_EQ(bag(), "bag 8 0 1 0 0 0:"); }},
        {"255 items announced, one sent", 860, {},
         {u8(0x6E) + u8(3) + item(Box) + str("bag") + u8(8) + u8(0) + u8(255) + item(Plain) + u16(Plain)},
         "InputMessage eof reached", [] { EXPECT_EQ(bag(), "none"); }, false},
        {"an invalid item id", 860, {}, {u8(0x6E) + u8(3) + u16(999) + u32(0)},
         "unable to create item with invalid id 999", [] { EXPECT_EQ(bag(), "none"); }, false},
        {"closed", 860, {}, {openBag() + u8(0x6F) + u8(3)}, nullptr,
         [] {
             EXPECT_EQ(bag(), "none");
             EXPECT_THAT(takeFieldCalls(), ElementsAre("onClose()"));
         }},
    });
}

TEST_F(ContainerMessages, ItemsOfAnOpenContainer)
{
    runCases({
        {"added at slot 0 without 40", 860, {}, {openBag() + u8(0x70) + u8(3) + stack(7)}, nullptr,
         [] { EXPECT_EQ(bag(), "bag 8 0 1 0 1 0: 101x7 101x5 106x1"); }},
        {"updated at a U8 slot", 860, {}, {openBag() + u8(0x71) + u8(3) + u8(1) + stack(9)}, nullptr,
         [] { EXPECT_EQ(bag(), "bag 8 0 1 0 0 0: 101x5 101x9"); }},
        {"removed at a U8 slot", 860, {}, {openBag() + u8(0x72) + u8(3) + u8(0)}, nullptr,
         [] { EXPECT_EQ(bag(), "bag 8 0 1 0 -1 0: 106x1"); }},
        {"U16 slots with 40", 860, {40},
         {openBag(true) + u8(0x70) + u8(3) + u16(2) + stack(7) + u8(0x71) + u8(3) + u16(0) + stack(9)}, nullptr,
         [] { EXPECT_EQ(bag(), "bag 8 0 1 1 3 0: 101x9 106x1 101x7"); }},
        {"removed with 40: the next page's item, its record without an id", 860, {40},
         {openBag(true) + u8(0x72) + u8(3) + u16(0) + u16(Stack) + u8(4) + u32(0)}, nullptr,
         [] { EXPECT_EQ(bag(), "bag 8 0 1 1 1 0: 106x1 101x4"); }},
        {"removed with 40 and no item after", 860, {40}, {openBag(true) + u8(0x72) + u8(3) + u16(1) + u16(0)}, nullptr,
         [] { EXPECT_EQ(bag(), "bag 8 0 1 1 1 0: 101x5"); }},
        {"unknown container ids are ignored", 860, {},
         {u8(0x6F) + u8(9) + u8(0x70) + u8(9) + stack(1) + u8(0x71) + u8(9) + u8(0) + stack(1) + u8(0x72) + u8(9) +
          u8(0)},
         nullptr, [] { EXPECT_EQ(bag(), "none"); }},
        {"an update cut short", 860, {}, {openBag() + u8(0x71) + u8(3) + u8(1) + u16(Stack)},
         "InputMessage eof reached", [] { EXPECT_EQ(bag(), "bag 8 0 1 0 0 0: 101x5 106x1"); }, false},
    });
}

TEST_F(ContainerMessages, InventorySlots)
{
    runCases({
        {"set and cleared", 860, {}, {u8(0x78) + u8(3) + stack(5) + u8(0x79) + u8(3)}, nullptr,
         [] {
             EXPECT_THAT(takeFieldCalls(), ElementsAre("onInventoryChange(3, item 101x5, nil)",
                                                       "onInventoryChange(3, nil, item 101x5)"));
         }},
    });
}

TEST_F(ContainerMessages, TradesReachScripts)
{
    const std::string coins = u16(Stack) + u8(3) + str("coins") + u32(10) + u32(5) + u32(0xFFFFFFFF);
    const std::string water = u16(Fluid) + u8(2) + str("water") + u32(20) + u32(7) + u32(1);
    const auto heard = [](const char* call) { return [call] { EXPECT_THAT(takeFieldCalls(), ElementsAre(call)); }; };
    runCases({
        {"offers counted in a U8 at 985, with the NPC's name; a price of 0xFFFFFFFF is -1", 985, {5},
         {u8(0x7A) + str("Al") + u8(2) + coins + water}, nullptr,
         heard("onOpenNpcTrade({{item 101x3,coins,10,5,-1},{item 102x2,water,20,7,1}})")},
        {"a U16 count at 986", 986, {}, {u8(0x7A) + u16(1) + water}, nullptr,
         heard("onOpenNpcTrade({{item 102x2,water,20,7,1}})")},
        {"U64 prices with 87", 986, {87},
         {u8(0x7A) + u16(1) + u16(Stack) + u8(3) + str("gold") + u32(10) + u64(0xFFFFFFFFull) + u64(1ull << 40)},
         nullptr, heard("onOpenNpcTrade({{item 101x3,gold,10,4294967295,1099511627776}})")},
        {"the newest generation above 1239: a U16 and a string more", 1240, {89},
         {u8(0x7A) + u16(9) + str("x") + u16(0)}, nullptr, heard("onOpenNpcTrade({})")},
        {"goods", 860, {}, {u8(0x7B) + u32(4000000000u) + u8(1) + u16(Stack) + u8(30)}, nullptr,
         heard("onPlayerGoods(4000000000, {{item 101x1,30}})")},
        {"goods with U64 money and U16 amounts", 860, {85, 39},
         {u8(0x7B) + u64(5000000000ull) + u8(1) + u16(Stack) + u16(300)}, nullptr,
         heard("onPlayerGoods(5000000000, {{item 101x1,300}})")},
        {"the NPC trade closed", 860, {}, {u8(0x7C)}, nullptr, heard("onCloseNpcTrade()")},
        {"own offer, the name formatted", 860, {22}, {u8(0x7D) + str("bob smith") + u8(2) + stack(5) + item(Plain)},
         nullptr, heard("onOwnTrade(Bob Smith, {item 101x5,item 106x1})")},
        {"an empty counter offer", 860, {}, {u8(0x7E) + str("Al") + u8(0)}, nullptr, heard("onCounterTrade(Al, {})")},
        {"the trade closed", 860, {}, {u8(0x7F)}, nullptr, heard("onCloseTrade()")},
        {"an offer with an invalid item hands nothing on", 860, {}, {u8(0x7D) + str("Al") + u8(1) + u16(999) + u32(0)},
         "unable to create item with invalid id 999", [] { EXPECT_THAT(takeFieldCalls(), IsEmpty()); }, false},
    });
}

// A protocol hook that ends the session and leaves the opcode to the client: the message went with the
// session, so no container opens, and no trade closes, in the world left behind.
TEST_F(ContainerMessages, HookThatEndsTheSessionTakesTheOpcodeWithIt)
{
    recordFieldCalls("Container", {"onOpen"}, true);
    recordFieldCalls("g_game", {"onCloseNpcTrade"}, false);
    run(R"(local play = g_game.playRecord
           g_game.playRecord = function(file)
             play(file)
             g_game.getProtocolGame().onOpcode = function(protocol, opcode, msg)
               if opcode == 0x6E or opcode == 0x7C then g_game.forceLogout() end
               return false
             end
           end)");
    const auto ended = [] {
        EXPECT_EQ(bag(), "none");
        // The replayed session's logout ends its record: hence the connection error.
        EXPECT_THAT(takeFieldCalls(),
                    ElementsAre("onLogout()", "onConnectionError(End of file, 2)", "onGameEnd()"));
    };
    runCases({
        {"a container opened", 860, {}, {openBag()}, nullptr, ended, false},
        {"the NPC trade closed", 860, {}, {u8(0x7C)}, nullptr, ended, false},
    });
}

// A script told of a container's new size may end the session, which closes the container: the item
// added or removed then belongs to a window that is gone, and no script hears of it after "onClose".
TEST_F(ContainerMessages, AContainerClosedByTheSessionsEndHearsNoMore)
{
    run(R"(heard = {}
           for _, name in ipairs({'onAddItem', 'onRemoveItem', 'onClose'}) do
             Container[name] = function() heard[#heard + 1] = name end
           end
           function Container.onSizeChange(container, size)
             heard[#heard + 1] = 'onSizeChange ' .. size
             g_game.forceLogout()
           end)");
    const auto heardUpToClose = [this](const char* size) {
        return [this, size] {
            EXPECT_EQ(eval("return table.concat(heard, ', ')"), std::string("onSizeChange ") + size + ", onClose");
            run("heard = {}");
        };
    };
    runCases({
        {"an item added", 860, {}, {openBag() + u8(0x70) + u8(3) + stack(7)}, nullptr, heardUpToClose("1"), false},
        {"an item removed", 860, {}, {openBag() + u8(0x72) + u8(3) + u8(0)}, nullptr, heardUpToClose("-1"), false},
        {"an item removed, the next page's coming in", 860, {40},
         {openBag(true) + u8(0x72) + u8(3) + u16(0) + stack(4)}, nullptr, heardUpToClose("3"), false},
    });
}

// The session's end closes its containers; a script told of a close may log in again right there. The
// new login keeps its world and character, and no container is told twice that it closed.
TEST_F(ContainerMessages, ALoginStartedAtAContainersCloseOnTheSessionsEndStands)
{
    LoopbackListener listener; // takes the next login's connection and holds it
    play({u8(0x17) + u32(0x10000001) + u16(50) + u8(1), openBag()});
    ASSERT_NE(bag(), "none");
    run("closed = 0 "
        "function Container.onClose() "
        "  closed = closed + 1 "
        "  if closed == 1 then "
        "    g_game.cancelLogin() "
        "    g_game.loginWorld('a', 'b', 'W', '127.0.0.1', " +
        std::to_string(listener.port()) +
        ", 'K', '', '', '') "
        "  end "
        "end");
    run("g_game.forceLogout()");
    EXPECT_TRUE(g_game.isLogging());
    EXPECT_EQ(g_game.getCharacterName(), "K");
    EXPECT_EQ(g_game.getWorldName(), "W");
    EXPECT_EQ(eval("return closed"), "1");
    run("g_game.cancelLogin()");
    pass(10);
    takeFieldCalls();
}

} // namespace
