// The scripts' one-message actions of g_game, called from Lua and read back from the session's packet
// recorder: each sends its message with the arguments in place, and does nothing for a nil object, an
// empty text, a VIP id not listed, a missing feature, or while the game-action rule fails.
#include <client/session/ProtocolGame.h>
#include <client/world/Container.h>
#include <client/world/Creature.h>
#include <client/world/Item.h>
#include <framework/app/GraphicalApplication.h>
#include <gmock/gmock.h>
#include <support/GameCallbacks.h>
#include <support/GameLuaTest.h>
#include <support/GameServer.h>
#include <support/LogLines.h>
#include <support/PlayingGame.h>
#include <support/WorldItems.h>

using namespace worlditems;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Fixture for scripts run against a playing session. SetUp builds the session and publishes four
// Lua globals, check() runs table rows against them, and TearDown takes everything apart. Objects
// and player state last for a whole test, so one check() can see what an earlier one changed.
class GameSimpleActions : public GameLuaTest
{
protected:
    // A failed ASSERT here ends SetUp and skips the test body, but TearDown still runs, possibly
    // with m_game still null; reset() accepts that.
    void SetUp() override
    {
        GameLuaTest::SetUp();
        ASSERT_TRUE(m_sandbox.ok());
        ASSERT_TRUE(load(m_sandbox));
        m_game = std::make_unique<PlayingGame>();
        ASSERT_TRUE(m_game->connected());
        // Position and facing end up in the expected bytes: with walk ids, talk appends 64 00 C8
        // 00 07 for (100, 200, 7) and 05 for the facing.
        m_game->player()->setPosition(Position(100, 200, 7));
        m_game->player()->setDirection(Kav::SouthWest);

        // Scripts see them as "item" (in inventory slot 3), "coins" (7 of them), "rat" (id 16, on no
        // tile) and "bag" (container 9).
        const ItemPtr item = Item::create(Plain, 1);
        // x = 65535 marks a place that is not on the map, and y is then the slot. The item's
        // position is therefore sent as FF FF 03 00 00.
        item->setPosition(Position(65535, 3, 0));
        const ItemPtr coins = Item::create(Coins, 7);
        // For a container place, y is 0x40 with the container id added, here 0x49, and z is the
        // slot inside. The coins are sent as FF FF 49 00 02, and their parent as the same y with z
        // = FE.
        coins->setPosition(Position(65535, 0x40 | 9, 2));
        const CreaturePtr rat(new Creature);
        rat->setId(16);
        rat->setPosition(Position(100, 100, 7));
        const ContainerPtr bag(new Container(9, 8, "bag", Item::create(Box, 1), false, true, false, 0, 0));
        global("item", item);
        global("coins", coins);
        global("rat", rat);
        global("bag", bag);
    }
    void TearDown() override
    {
        // Lua gives nil to all four names, since missing values become nil. The script references
        // have to go before the session they were made for is destroyed.
        run("item, coins, rat, bag = nil");
        m_game.reset();
        GameTestState::restart(g_game);
        unload();
        GameLuaTest::TearDown();
    }
    // Pushes the object on the Lua stack and binds that top value to the name, so the scripts in
    // the tables can use it like any global.
    template<class T> static void global(const char* name, const T& object)
    {
        luavalue_push(object);
        g_lua.setGlobal(name);
    }

    // One table row: a script and the exact messages it must send, in order, as hex bytes. An
    // empty list means that nothing may be sent.
    struct Case
    {
        const char* script;
        std::vector<std::string> sent;
        // Numeric feature ids, cast to Kav::GameFeature by check(). Features not listed here are
        // off unless setting the version turns them on.
        std::vector<int> features = {};
        int version = 860;
    };
    // Runs the rows in order on the same session. A row lists only its own messages, so this
    // relies on sent() handing over just what was recorded since it was last read.
    void check(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.script);
            // Clears what the previous row enabled, so a row with no features really tests the
            // action without them.
            g_game.resetFeatures();
            for (int feature : c.features)
                g_game.enableFeature(Kav::GameFeature(feature));
            GameTestState::setOnline(g_game, false); // versions change only offline
            g_game.setProtocolVersion(c.version);
            GameTestState::setOnline(g_game, true);
            run(c.script);
            // The match covers count and order, so an unexpected extra message fails the row just
            // as a missing one does.
            EXPECT_THAT(m_game->sent(), ElementsAreArray(c.sent));
        }
    }

    WriteDirSandbox m_sandbox{"gamesimpleactions"};
    std::unique_ptr<PlayingGame> m_game;
};

TEST_F(GameSimpleActions, ThingsAndContainers)
{
    // Numbers go out low byte first: looking at the item gives 8C, its position, id 100 as 64 00
    // and stack position 00. A diagonal turn(4) sends nothing here. Looking at a creature in the
    // battle list uses 8D with the four-byte id from version 961 on; 960 still sends 8C. move
    // raises counts of 0 and -5 to 1 and sends nothing when the target is the item's own place,
    // whereas moveToParentContainer drops a count of 0.
    check({
        {"g_game.turn(0) g_game.turn(3) g_game.turn(4)", {"6F", "72"}},
        {"g_game.look(item, false)", {"8C FF FF 03 00 00 64 00 00"}},
        {"g_game.look(rat, true)", {"8C 64 00 64 00 07 10 00 FF"}, {}, 960},
        {"g_game.look(rat, true) g_game.look(rat, false)", {"8D 10 00 00 00", "8C 64 00 64 00 07 10 00 FF"}, {}, 961},
        {"g_game.look(nil, true)", {}},
        {"g_game.move(item, {x = 65535, y = 4, z = 0}, 0) g_game.move(item, {x = 65535, y = 4, z = 0}, -5)",
         {"78 FF FF 03 00 00 64 00 00 FF FF 04 00 00 01", "78 FF FF 03 00 00 64 00 00 FF FF 04 00 00 01"}},
        {"g_game.move(rat, {x = 101, y = 100, z = 7}, 1)", {"78 64 00 64 00 07 63 00 FF 65 00 64 00 07 01"}},
        {"g_game.move(item, {x = 65535, y = 3, z = 0}, 3) g_game.move(nil, {x = 1, y = 1, z = 7}, 1)", {}},
        {"g_game.moveRaw({x = 1, y = 2, z = 3}, 100, 4, {x = 5, y = 6, z = 7}, 9)",
         {"78 01 00 02 00 03 64 00 04 05 00 06 00 07 09"}},
        {"g_game.moveToParentContainer(coins, 2) g_game.moveToParentContainer(coins, 0)",
         {"78 FF FF 49 00 02 6A 00 02 FF FF 49 00 FE 02"}},
        {"g_game.rotate(item) g_game.wrap(item) g_game.rotate(nil) g_game.wrap(nil)",
         {"85 FF FF 03 00 00 64 00 00", "8B FF FF 03 00 00 64 00 00"}},
        {"g_game.openParent(bag) g_game.close(bag) g_game.refreshContainer(bag) "
         "g_game.openParent(nil) g_game.close(nil) g_game.refreshContainer(nil)",
         {"88 09", "87 09", "CA 09"}},
        {"g_game.equipItem(coins) g_game.equipItemId(100, 2) g_game.equipItem(nil)", {"77 6A 00 07", "77 64 00 02"}},
        {"g_game.requestItemInfo(coins, 1) g_game.requestItemInfo(nil, 1)", {"F3 00 6A 00 01"}},
        {"g_game.browseField({x = 1, y = 2, z = 3}) g_game.seekInContainer(9, 3) g_game.changeMapAwareRange(9, 7)", {}},
        {"g_game.browseField({x = 1, y = 2, z = 3}) g_game.seekInContainer(9, 3) g_game.changeMapAwareRange(9, 7)",
         {"CB 01 00 02 00 03", "CC 09 03 00", "42 09 07"},
         {30, 40, 58}},
    });
}

TEST_F(GameSimpleActions, TurningWithWalkIdsFacesAtOnce)
{
    // No message is expected, yet the player, who started facing south-west, must already face
    // north-east.
    check({{"g_game.turn(4)", {}, {90}}});
    EXPECT_EQ(m_game->player()->getDirection(), Kav::NorthEast);
    // check() has switched walk ids off again. The message goes out, but the local facing stays as
    // the first turn left it.
    check({{"g_game.turn(2)", {"71"}, {}}});
    EXPECT_EQ(m_game->player()->getDirection(), Kav::NorthEast) << "without walk ids the server turns the player";
}

TEST_F(GameSimpleActions, TradesTalkChannelsAndParty)
{
    // Texts carry a two-byte length, so 'Bob' is 03 00 42 6F 62. The talk mode is translated
    // rather than copied: talkPrivate's 5 leaves as 06. requestTrade needs both the item and the
    // creature, which goes as a four-byte id. A private message needs both a receiver and a text.
    check({
        {"g_game.inspectNpcTrade(coins) g_game.inspectNpcTrade(nil)", {"79 6A 00 07"}},
        {"g_game.buyItem(coins, 3, true, false) g_game.sellItem(coins, 2, true) g_game.buyItem(nil, 1, true, true) "
         "g_game.sellItem(nil, 1, true)",
         {"7A 6A 00 07 03 01 00", "7B 6A 00 07 02 01"}},
        {"g_game.requestTrade(item, rat) g_game.requestTrade(item, nil) g_game.requestTrade(nil, rat)",
         {"7D FF FF 03 00 00 64 00 00 10 00 00 00"}},
        {"g_game.inspectTrade(true, 2) g_game.acceptTrade() g_game.rejectTrade() g_game.closeNpcTrade()",
         {"7E 01 02", "7F", "80", "7C"}},
        {"g_game.talk('hello') g_game.talk('')", {"96 01 05 00 68 65 6C 6C 6F"}},
        // With walk ids the speaker's square and facing go along.
        {"g_game.talk('hi')", {"96 01 02 00 68 69 64 00 C8 00 07 05"}, {90}},
        {"g_game.talkPrivate(5, 'Bob', 'hi') g_game.talkPrivate(5, '', 'hi') g_game.talkPrivate(5, 'Bob', '') "
         "g_game.talkChannel(7, 5, '')",
         {"96 06 03 00 42 6F 62 02 00 68 69"}},
        {"g_game.openPrivateChannel('Bob') g_game.openPrivateChannel('') g_game.requestChannels() "
         "g_game.joinChannel(3) g_game.leaveChannel(3) g_game.closeNpcChannel() g_game.openOwnChannel()",
         {"9A 03 00 42 6F 62", "97", "98 03 00", "99 03 00", "9E", "AA"}},
        {"g_game.inviteToOwnChannel('Bob') g_game.excludeFromOwnChannel('Bob') g_game.inviteToOwnChannel('') "
         "g_game.excludeFromOwnChannel('')",
         {"AB 03 00 42 6F 62", "AC 03 00 42 6F 62"}},
        {"g_game.partyInvite(16) g_game.partyJoin(16) g_game.partyRevokeInvitation(16) g_game.partyPassLeadership(16) "
         "g_game.partyLeave() g_game.partyShareExperience(true)",
         {"A3 10 00 00 00", "A4 10 00 00 00", "A5 10 00 00 00", "A6 10 00 00 00", "A7", "A8 01 00"}},
        {"g_game.addVip('Bob') g_game.addVip('')", {"DC 03 00 42 6F 62"}},
    });
}

TEST_F(GameSimpleActions, ReportsWindowsStorePreyAndImbuements)
{
    // Large values check the field widths. Window id 4000000000 is above the signed 32-bit range
    // and must arrive as 00 28 6B EE; imbuement 70000 does not fit in two bytes and becomes 70 11
    // 01 00; 300 coins travel as 2C 01. mount sends nothing until its features are on.
    check({
        {"g_game.openRuleViolation('Ann') g_game.closeRuleViolation('Ann') g_game.cancelRuleViolation() "
         "g_game.reportBug('b')",
         {"9B 03 00 41 6E 6E", "9C 03 00 41 6E 6E", "9D", "E6 01 00 62"}},
        {"g_game.reportRuleViolation('t', 1, 2, 'c', 's', 3, true)", {"E7 01 00 74 01 02 01 00 63 01 00 73 03 00 01"}},
        {"g_game.editText(4000000000, 'x') g_game.editList(7, 2, 'y')",
         {"89 00 28 6B EE 01 00 78", "8A 02 07 00 00 00 01 00 79"}},
        {"g_game.requestQuestLog() g_game.requestQuestLine(5) g_game.answerModalDialog(7, 1, 2)",
         {"F0", "F1 05 00", "F9 07 00 00 00 01 02"}},
        {"g_game.requestOutfit() g_game.mount(true)", {"D2"}},
        {"g_game.mount(true)", {"D4 01 FF FF FF"}, {12, 104}},
        {"g_game.openStore(0) g_game.requestStoreOffers('gems', 1) g_game.buyStoreOffer(9, 1, 'Ann') "
         "g_game.openTransactionHistory(5) g_game.requestTransactionHistory(2, 5) g_game.transferCoins('Ann', 300)",
         {"FA", "FB 04 00 67 65 6D 73", "FC 09 00 00 00 01 03 00 41 6E 6E", "FD 05", "FE 02 00 05 00 00 00",
          "EF 03 00 41 6E 6E 2C 01"}},
        {"g_game.preyRequest() g_game.preyAction(1, 2, 3)", {"ED", "EB 01 02 03"}},
        {"g_game.applyImbuement(1, 70000, true) g_game.clearImbuement(1) g_game.closeImbuingWindow()",
         {"D5 01 70 11 01 00 01", "D6 01", "D7"}},
    });
}

// A list window is answered with what opened it: the window id first, then the list type, as the
// script was handed them; the message carries the list type as a byte before the window id.
TEST_F(GameSimpleActions, ListWindowsAreAnsweredInTheOrderTheyOpen)
{
    // The handler keeps its arguments in the global table opened, which remains for the later
    // script after the handler itself is removed.
    run("g_game.onEditList = function(windowId, listType, text) opened = {windowId, listType, text} end");
    g_game.processEditList(78, 3, "names");
    run("g_game.onEditList = nil");
    // Window 78 is 4E and list type 3 is 03. If the two were swapped anywhere on the way, the
    // message would start 8A 4E 03 instead of 8A 03 4E.
    check({{"g_game.editList(opened[1], opened[2], opened[3] .. '!')", {"8A 03 4E 00 00 00 06 00 6E 61 6D 65 73 21"}}});
}

TEST_F(GameSimpleActions, VipsAreRemovedOnlyWhenListed)
{
    g_game.processVipAdd(12, "Friend", 1, "", 0, false);
    // Id 13 is not in the list, so nothing is sent and the entry for 12 must survive.
    check({{"g_game.removeVip(13)", {}}});
    EXPECT_EQ(g_game.getVips().size(), 1u);
    check({{"g_game.removeVip(12)", {"DD 0C 00 00 00"}}});
    // The entry is gone as soon as the request is sent; no answer from the server was fed in.
    EXPECT_TRUE(g_game.getVips().empty());
}

TEST_F(GameSimpleActions, NothingIsSentWhileTheGameActionRuleFails)
{
    GameTestState::setOnline(g_game, false);
    g_game.setProtocolVersion(860);
    // The arguments are ones that would otherwise produce a message, so being offline is the only
    // thing holding these calls back.
    run("g_game.turn(0) g_game.look(item, false) g_game.move(item, {x = 1, y = 1, z = 7}, 1) g_game.talk('hello') "
        "g_game.requestChannels() g_game.partyLeave() g_game.acceptTrade() g_game.equipItem(item) "
        "g_game.requestQuestLog() g_game.openStore(0) g_game.closeImbuingWindow() g_game.rotate(item)");
    EXPECT_THAT(m_game->sent(), IsEmpty());
    // The nil test of equipItem comes first: no refusal is logged for it.
    g_game.enableFeature(Kav::GameBotProtection);
    g_game.actOnOwnBehalf([] {});
    // Online again, so a refusal from here on comes from the bot protection and not from the
    // missing session.
    GameTestState::setOnline(g_game, true);
    LogLines log;
    run("g_game.equipItem(nil)");
    // Has to be read before the next call, which puts the refusal into the same log.
    EXPECT_FALSE(log.contains("bot protected"));
    run("g_game.equipItem(item)");
    EXPECT_TRUE(log.contains("bot protected"));
    EXPECT_THAT(m_game->sent(), IsEmpty());
}

TEST_F(GameSimpleActions, TextsTooLongForTheFrameSizeDoNotBreakTheStream)
{
    // Two-byte size fields: a text of 65535 bytes makes a message of 65542 that no frame can carry. It
    // is refused with an error, and the next message is the first frame the server reads.
    PeerSocket server = m_game->acceptServerSide();
    ASSERT_TRUE(server.isOpen());
    // The size is one opcode byte, four for the window id, two for the text length and 65535 of
    // text: 65542, above the 65535 that a two-byte size can hold.
    EXPECT_THAT(errorOf("g_game.editText(1, string.rep('a', 65535))"), HasSubstr("too large for its frame"));
    run("g_game.editText(2, 'ok')");
    std::string received;
    // The stream may deliver the frame in pieces, so they are gathered until 11 bytes are there:
    // two of size and nine of message.
    pollNetworkUntil([&] {
        received += server.receive(1 << 20, 0);
        return received.size() >= 11;
    });
    // Size 9, opcode 89, window id 2, text length 2, then "ok". Any bytes left over from the
    // refused message would stand in front and break the match.
    EXPECT_EQ(standin::hex(received.substr(0, 11)), "0900890200000002006f6b");
}

TEST_F(GameSimpleActions, OsCodesAndCreatureNames)
{
    EXPECT_EQ(g_app.getOs(), "linux");
    // -1 means no custom code, so getOs falls back to the platform's own, 21 on Linux. 0 is a real
    // custom value and is returned as it is.
    EXPECT_EQ(eval("g_game.setCustomOs(-1) local here = g_game.getOs() g_game.setCustomOs(0) "
                   "return here .. ' ' .. g_game.getOs()"),
              "21 0");
    struct Case
    {
        bool feature;
        const char* name;
        const char* shown;
    };
    // Only letters at the start or after a space are raised. Inner capitals, digits and repeated
    // spaces stay as they are, and an empty name gives an empty result.
    const Case cases[] = {
        {false, "old rat", "old rat"},
        {true, "old rat", "Old Rat"},
        {true, "", ""},
        {true, " two  spaces", " Two  Spaces"},
        {true, "McDuff the 3rd", "McDuff The 3rd"},
    };
    for (const Case& c : cases) {
        // Set for each row in both directions, so no row depends on the one before it.
        g_game.setFeature(Kav::GameFormatCreatureName, c.feature);
        EXPECT_EQ(g_game.formatCreatureName(c.name), c.shown) << c.name;
    }
}

} // namespace
