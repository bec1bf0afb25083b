// The session's handlers of server messages as scripts hear them: each raises its g_game callback
// with the arguments in order (records as arrays of arrays, positions as {x, y, z}, null objects as
// nil), and the handlers that keep state: walk ids, the attack cancel, unjustified points, open-PVP
// situations, the combat modes, GM actions, VIPs, the inventory, trades and the open containers.
#include <client/session/ProtocolGame.h>
#include <client/view/Outfit.h>
#include <client/world/Container.h>
#include <client/world/Item.h>
#include <client/world/LocalPlayer.h>
#include <functional>
#include <gmock/gmock.h>
#include <support/GameCallbacks.h>
#include <support/GameLuaTest.h>
#include <support/LoopbackPeer.h>
#include <support/ProtocolTest.h>
#include <support/WorldItems.h>

using namespace worlditems;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A game protocol that stays quiet once connected: the game-action rule only asks for the connection.
class ConnectedProtocol : public ProtocolGame
{
protected:
    void onConnect() override {}
};

// Records g_game callbacks from SetUp on. A test starts offline and calls playing() only when its
// handler needs the game-action rule; what it raises while offline is then recorded in the same
// way.
class GameHandlers : public GameLuaTest
{
protected:
    void SetUp() override
    {
        GameLuaTest::SetUp();
        recordGameCallbacks();
    }

    // Online with a living local player over a connected protocol: the game-action rule holds.
    void playing()
    {
        // The listener comes first because the protocol needs its port. Connecting finishes only
        // while the logic is polled, so the protocol is handed to g_game once isConnected() holds,
        // followed by the player and the online state.
        m_listener = std::make_unique<LoopbackListener>();
        const ProtocolGamePtr protocol(new ConnectedProtocol);
        m_protocol = protocol;
        protocol->connect("127.0.0.1", m_listener->port());
        ASSERT_TRUE(pollLogicUntil([&] { return protocol->isConnected(); }));
        GameTestState::setProtocol(g_game, protocol);
        const LocalPlayerPtr player(new LocalPlayer);
        // The game-action rule also asks for a living player; at 0 percent the handlers drop their
        // messages.
        player->setHealthPercent(100);
        GameTestState::setLocalPlayer(g_game, player);
        GameTestState::setOnline(g_game, true);
    }
    void TearDown() override
    {
        // The protocol made here, even when a test restarted the game: its connection holds it until
        // it is disconnected.
        if (m_protocol) m_protocol->disconnect();
        // The game may hold another protocol than the one made by playing(), so both are
        // disconnected before the base TearDown takes the rest down.
        if (const ProtocolGamePtr protocol = g_game.getProtocolGame()) protocol->disconnect();
        m_protocol = nullptr;
        GameLuaTest::TearDown();
    }

    std::unique_ptr<LoopbackListener> m_listener;
    ProtocolGamePtr m_protocol;
};

// Each row runs one handler and gives the exact text of the one callback it raises. Records turn
// into tables keyed from 1, by row and then by field. The edit window id 4000000000 is above
// 2147483647, so passing it as a signed 32-bit number would show as a negative value.
TEST_F(GameHandlers, CallbacksCarryTheirArgumentsInScriptShapes)
{
    struct Case
    {
        std::function<void()> handle;
        const char* raised;
    };
    const Position pos(100, 200, 7);
    const Case cases[] = {
        {[] { g_game.processTutorialHint(3); }, "onTutorialHint(3)"},
        {[&] { g_game.processAddAutomapFlag(pos, 2, "cave"); }, "onAddAutomapFlag({x=100,y=200,z=7}, 2, cave)"},
        {[&] { g_game.processRemoveAutomapFlag(pos, 2, "cave"); }, "onRemoveAutomapFlag({x=100,y=200,z=7}, 2, cave)"},
        {[] { g_game.processEditText(4000000000u, 2650, 512, "text", "Ann", "today"); },
         "onEditText(4000000000, 2650, 512, text, Ann, today)"},
        {[] { g_game.processEditList(9, 1, "a;b"); }, "onEditList(9, 1, a;b)"},
        {[] {
             // The two buttons become rows 1 and 2 with the id in field 1 and the label in field
             // 2, while the empty choice list still arrives as an empty table and not as nil.
             g_game.processModalDialog(7, "T", "M", {{1, "Ok"}, {2, "No"}}, 1, 2, {}, true);
         },
         "onModalDialog(7, T, M, {1={1=1,2=Ok},2={1=2,2=No}}, 1, 2, {}, true)"},
        {[] {
             g_game.processQuestLog({{5, "Rats", true}, {6, "Bats", false}});
         },
         "onQuestLog({1={1=5,2=Rats,3=true},2={1=6,2=Bats,3=false}})"},
        {[] {
             g_game.processQuestLine(5, {{"Kill", "ten rats", 51}});
         },
         "onQuestLine(5, {1={1=Kill,2=ten rats,3=51}})"},
        {[] { g_game.processOpenChannel(3, "Trade"); }, "onOpenChannel(3, Trade)"},
        {[] { g_game.processOpenOwnPrivateChannel(9, "Mine"); }, "onOpenOwnPrivateChannel(9, Mine)"},
        {[] { g_game.processOpenPrivateChannel("Bob"); }, "onOpenPrivateChannel(Bob)"},
        {[] { g_game.processCloseChannel(3); }, "onCloseChannel(3)"},
        {[] {
             g_game.processChannelList({{0, "Guild"}, {5, "Help"}});
         },
         "onChannelList({1={1=0,2=Guild},2={1=5,2=Help}})"},
        {[&] { g_game.processTalk("Bob", 42, Kav::MessageMode(7), "hi", 5, pos); },
         "onTalk(Bob, 42, 7, hi, 5, {x=100,y=200,z=7})"},
        {[] { g_game.processTextMessage(Kav::MessageMode(20), "Saved."); }, "onTextMessage(20, Saved.)"},
        {[] { g_game.processRuleViolationChannel(4); }, "onRuleViolationChannel(4)"},
        {[] { g_game.processRuleViolationRemove("Bob"); }, "onRuleViolationRemove(Bob)"},
        {[] { g_game.processRuleViolationCancel("Bob"); }, "onRuleViolationCancel(Bob)"},
        {[] { g_game.processRuleViolationLock(); }, "onRuleViolationLock()"},
        {[] { g_game.processCloseNpcTrade(); }, "onCloseNpcTrade()"},
        {[] { g_game.processCloseTrade(); }, "onCloseTrade()"},
        {[] {
             // The bytes reach scripts as an array of numbers, not as a string. The list is also
             // kept by the session, which is checked after the loop.
             g_game.processGMActions({1, 0, 255});
         },
         "onGMActions({1=1,2=0,3=255})"},
        {[] { g_game.processOwnTrade("Bob", {}); }, "onOwnTrade(Bob, {})"},
    };
    for (const Case& c : cases) {
        c.handle();
        // Taking the callbacks empties the record, so each row is compared with its own call
        // alone, and a second callback from the same handler would fail it.
        EXPECT_THAT(takeGameCallbacks(), ElementsAre(c.raised));
    }
    EXPECT_EQ(g_game.getGMActions(), (std::vector<uint8>{1, 0, 255}));
}

TEST_F(GameHandlers, OutfitWindowListsFollowTheCurrentOutfit)
{
    Outfit outfit;
    outfit.setId(128);
    // Assigning the field puts it ahead of the recorder, which answers only for fields missing
    // from the table. The handler writes the outfit type, then for each list its length and the
    // second field of its first record, or a dash when empty, and last the number of lists and the
    // third field of the first outfit.
    run("g_game.onOpenOutfitWindow = function(outfit, ...) "
        "  local lists = {...} local parts = {outfit.type} "
        "  for i, list in ipairs(lists) do parts[#parts + 1] = #list .. ':' .. (list[1] and list[1][2] or '-') end "
        "  shown = table.concat(parts, ' ') .. ' ' .. #lists .. ' ' .. lists[1][1][3] "
        "end");
    // Lists four, six and seven are empty but must keep their places, giving 0:- there. The
    // closing 8 3 is the eight lists and the 3 from the Citizen record.
    g_game.processOpenOutfitWindow(outfit, {{128, "Citizen", 3}}, {{1, "Horse"}}, {{2, "Wing"}}, {}, {{3, "Extra"}}, {},
                                   {}, {{4, "Bar"}});
    EXPECT_EQ(eval("return shown"), "128 1:Citizen 1:Horse 1:Wing 0:- 1:Extra 0:- 0:- 1:Bar 8 3");
}

// The walk id only grows: 5 stays when 3 arrives, and the new kind of cancel moves it to 6. The
// older cancel and the predictive one leave it at 6.
TEST_F(GameHandlers, WalkIdsAndCancels)
{
    playing();
    run("steps = {} function LocalPlayer:onCancelWalk(dir) steps[#steps + 1] = dir end");
    g_game.processWalkId(5);
    g_game.processWalkId(3); // never back
    EXPECT_EQ(g_game.getWalkId(), 5u);
    // Advances the id by one and also cancels the step, so the script hears West as 3; the later
    // South adds 2.
    g_game.processNewWalkCancel(Kav::West);
    EXPECT_EQ(g_game.getWalkId(), 6u);
    g_game.processWalkCancel(Kav::South);
    // With no step walked ahead the player is not told, so steps keeps two entries.
    g_game.processPredictiveWalkCancel(Position(1, 2, 7), Kav::North); // nothing walked ahead to take back
    EXPECT_EQ(g_game.getWalkId(), 6u);
    EXPECT_EQ(eval("return table.concat(steps, ' ')"), "3 2");
}

TEST_F(GameHandlers, InventoryItemsTakeTheirSlotPosition)
{
    WriteDirSandbox sandbox("gamehandlers");
    // The item types have to be loaded before Item::create can make the box.
    ASSERT_TRUE(load(sandbox));
    playing();
    run("changes = {} function LocalPlayer:onInventoryChange(slot, item, old) "
        "changes[#changes + 1] = slot .. ' ' .. (item and item:getId() or 'nil') .. ' ' .. (old and old:getId() or "
        "'nil') end");
    const ItemPtr box = Item::create(Box, 1);
    // Placing an item also rewrites its position: the slot goes into y, with x 65535 and z 0.
    // Scripts hear slot, new item and old item, here 3, 110 and nil.
    g_game.processInventoryChange(3, box);
    EXPECT_EQ(box->getPosition(), Position(65535, 3, 0));
    // A null item empties the slot; scripts get nil for the new item and the box as the old one.
    g_game.processInventoryChange(3, nullptr);
    EXPECT_EQ(g_game.getLocalPlayer()->getInventoryItem(3), nullptr);
    EXPECT_EQ(eval("return table.concat(changes, ', ')"), "3 110 nil, 3 nil 110");
    GameTestState::restart(g_game); // the items go before their types
    unload();
}

TEST_F(GameHandlers, AttackCancelKeepsATargetOfAnotherSequence)
{
    // Set before playing(), since another protocol version is refused once online.
    g_game.setProtocolVersion(860);
    playing();
    const CreaturePtr target(new Creature);
    GameTestState::setAttack(g_game, target, 4);
    // Drops what the setup raised, so only the cancels are seen below.
    takeGameCallbacks();

    // Sequence 3 is not the current 4, so the target stays; the next cancel proves it by still
    // having an old creature to report.
    g_game.processAttackCancel(3);
    EXPECT_THAT(takeGameCallbacks(), IsEmpty());
    g_game.processAttackCancel(4);
    const auto raised = takeGameCallbacks();
    ASSERT_EQ(raised.size(), 1u);
    // Matched by pattern because the text of a userdata differs from run to run.
    EXPECT_THAT(raised[0], ::testing::MatchesRegex("onAttackingCreatureChange\\(nil, userdata.*\\)"));
    EXPECT_EQ(GameTestState::attackSequence(g_game), 5u); // below 963 every request advances it
    // Zero is accepted although the current sequence is 5, so it cancels whatever the sequence is.
    g_game.processAttackCancel(0);                        // no target: nothing raised, the sequence still advances
    EXPECT_THAT(takeGameCallbacks(), IsEmpty());
    EXPECT_EQ(GameTestState::attackSequence(g_game), 6u);
}

TEST_F(GameHandlers, UnjustifiedPointsAndOpenPvpNeedTheGameActionRuleAndAChange)
{
    const UnjustifiedPoints points{1, 2, 3, 4, 5, 6, 7};
    // The points need this feature as well as the game-action rule, so it is on from the start and
    // the first drop is due to being offline alone.
    g_game.enableFeature(Kav::GameUnjustifiedPoints);
    g_game.processUnjustifiedPoints(points); // offline: dropped
    g_game.processOpenPvpSituations(2);
    EXPECT_THAT(takeGameCallbacks(), IsEmpty());
    EXPECT_EQ(g_game.getOpenPvpSituations(), 0);

    playing();
    // Each message is sent twice and only the first differs from the stored value, so four calls
    // give two callbacks. In the expected text the month stands before the week, but 3 and 4 are
    // the week's numbers and 5 and 6 the month's.
    g_game.processUnjustifiedPoints(points);
    g_game.processUnjustifiedPoints(points);
    g_game.processOpenPvpSituations(2);
    g_game.processOpenPvpSituations(2);
    EXPECT_THAT(takeGameCallbacks(),
                ElementsAre("onUnjustifiedPointsChange({killsDay=1,killsDayRemaining=2,killsMonth=5,"
                            "killsMonthRemaining=6,killsWeek=3,killsWeekRemaining=4,skullTime=7})",
                            "onOpenPvpSituationsChange(2)"));

    g_game.getLocalPlayer()->setHealthPercent(0); // a dead player's messages are dropped
    g_game.processOpenPvpSituations(3);
    g_game.disableFeature(Kav::GameUnjustifiedPoints);
    // Alive again, and the all-zero points would be a change, so only the disabled feature can
    // stop them. The values stored earlier, 2 and points, remain.
    g_game.getLocalPlayer()->setHealthPercent(50);
    g_game.processUnjustifiedPoints(UnjustifiedPoints{});
    EXPECT_THAT(takeGameCallbacks(), IsEmpty());
    EXPECT_EQ(g_game.getOpenPvpSituations(), 2);
    EXPECT_EQ(g_game.getUnjustifiedPoints(), points);
}

// Unlike the points above, modes are told even when nothing changed: two equal messages give eight
// callbacks, each round in the order fight, chase, safe fight, PVP.
TEST_F(GameHandlers, PlayerModesRaiseAllFourEveryTime)
{
    for (int round = 0; round < 2; ++round)
        g_game.processPlayerModes(Kav::FightModes(1), Kav::ChaseModes(1), false, Kav::PVPModes(2));
    const std::vector<std::string> once = {"onFightModeChange(1)", "onChaseModeChange(1)", "onSafeFightChange(false)",
                                           "onPVPModeChange(2)"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(takeGameCallbacks(), twice);
}

// A handler of one mode that changes another is not contradicted by the rest of the message: scripts
// draw their buttons from what they hear last.
TEST_F(GameHandlers, PlayerModesTellAModeAHandlerChangedAsItStands)
{
    playing();
    // Keeps the recorder's function before replacing the field, so the fight mode is still noted
    // ahead of the two changes the handler makes.
    run("local note = g_game.onFightModeChange "
        "function g_game.onFightModeChange(mode) note(mode) g_game.setChaseMode(2) g_game.setSafeFight(true) end");
    // The message says chase 1 and safe fight false, but the fight handler sets 2 and true, and
    // each setter raises its callback at once. The message's own chase and safe calls then repeat
    // 2 and true instead of the values it carried.
    g_game.processPlayerModes(Kav::FightModes(1), Kav::ChaseModes(1), false, Kav::PVPModes(2));
    EXPECT_THAT(takeGameCallbacks(),
                ElementsAre("onFightModeChange(1)", "onChaseModeChange(2)", "onSafeFightChange(true)",
                            "onChaseModeChange(2)", "onSafeFightChange(true)", "onPVPModeChange(2)"));
    // The stored modes must agree with what was told last: writing the message's values after the
    // handler had run would bring back 1 and false.
    EXPECT_EQ(g_game.getChaseMode(), Kav::ChaseModes(2));
    EXPECT_TRUE(g_game.isSafeFight());
}

TEST_F(GameHandlers, VipEntries)
{
    g_game.processVipAdd(12, "Ann", 1, "friend", 3, true);
    g_game.processVipStateChange(12, 0);
    // Scripts still hear the state change of an unknown id, without an onAddVip for it.
    g_game.processVipStateChange(40, 2); // never added: an empty entry first
    EXPECT_THAT(takeGameCallbacks(), ElementsAre("onAddVip(12, Ann, 1, friend, 3, true)", "onVipStateChange(12, 0)",
                                                 "onVipStateChange(40, 2)"));
    // Entries are keyed by player id, and the state change replaced Ann's 1 by 0. The notify flag
    // is read separately because table.concat does not accept booleans. Entry 40 has an empty name
    // and description, which leaves the extra spaces around its state 2 and icon 0.
    EXPECT_EQ(eval("local v = g_game.getVips() return table.concat(v[12], ' ', 1, 4) .. ' ' .. tostring(v[12][5]) .. "
                   "' | ' .. table.concat(v[40], ' ', 1, 4) .. ' ' .. tostring(v[40][5])"),
              "Ann 0 friend 3 true |  2  0 false");
}

// A protocol a script made for itself is not the session's: its failure ends that protocol alone.
TEST_F(GameHandlers, AScriptsOwnProtocolFailingLeavesTheSessionAlone)
{
    g_game.setProtocolVersion(860);
    playing();
    takeGameCallbacks();
    // Held to show later that the game still has the very same protocol, and that it is still
    // connected.
    const ProtocolGamePtr session = g_game.getProtocolGame();
    const ClosedPort closed;
    // The global own keeps the script's protocol reachable while the logic is polled; nothing
    // listens on the port, so its connection is refused.
    run("own = ProtocolGame.create() own:login('account', 'password', '127.0.0.1', " + std::to_string(closed.port()) +
        ", 'Knight', '', '', 'Aurora')");
    // The refusal's end lets the connection go.
    ASSERT_TRUE(pollLogicUntil([&] { return eval("return tostring(own:getConnection() == nil)") == "true"; }));
    EXPECT_THAT(takeGameCallbacks(), IsEmpty());
    EXPECT_TRUE(g_game.isOnline());
    EXPECT_EQ(g_game.getProtocolGame(), session);
    EXPECT_TRUE(session->isConnected());
    run("own = nil");
}

// Adds item types and Container script methods that append to one shared list, so the order of
// events between different containers can be checked as well.
class GameContainerHandlers : public GameHandlers
{
protected:
    void SetUp() override
    {
        GameHandlers::SetUp();
        ASSERT_TRUE(m_sandbox.ok());
        ASSERT_TRUE(load(m_sandbox));
        // An item is written as its count, so tests give each stack of coins its own count to tell
        // which one an event is about.
        run(R"lua(
            events = {}
            local function name(item) return item and tostring(item:getCountOrSubType()) or 'nil' end
            function Container:onOpen(previous) table.insert(events, self:getName() .. ' open ' .. (previous and previous:getName() or 'nil') .. ' ' .. self:getItemsCount()) end
            function Container:onClose() table.insert(events, self:getName() .. ' close') end
            function Container:onAddItem(i, item) table.insert(events, self:getName() .. ' add ' .. i .. ' ' .. name(item)) end
            function Container:onUpdateItem(i, item) table.insert(events, self:getName() .. ' update ' .. i .. ' ' .. name(item)) end
            function Container:onRemoveItem(i, item) table.insert(events, self:getName() .. ' remove ' .. i .. ' ' .. name(item)) end
        )lua");
    }
    void TearDown() override
    {
        // Restarting the game lets go of the open containers and their items before the item types
        // are unloaded.
        GameTestState::restart(g_game);
        unload();
        GameHandlers::TearDown();
    }
    // Reads the events and empties the list, so each check covers only what happened since the one
    // before.
    std::string events() { return eval("local e = events events = {} return table.concat(e, ', ')"); }
    // Sends an open message for a container of capacity 8, with the number of given items as its
    // size and 0 as its first index.
    static void open(int id, const std::string& name, std::vector<ItemPtr> items)
    {
        g_game.processOpenContainer(id, Item::create(Box, 1), name, 8, false, items, true, false,
                                    static_cast<int>(items.size()), 0);
    }

    WriteDirSandbox m_sandbox{"gamehandlercontainers"};
};

TEST_F(GameContainerHandlers, LifeOfTheOpenContainers)
{
    open(2, "bag", {Item::create(Coins, 1)});
    // The script sees the bag as the previous container while it is still usable, so its close is
    // noted only after the chest's open.
    open(2, "chest", {Item::create(Coins, 2), Item::create(Coins, 3)}); // over the bag: it closes after
    EXPECT_EQ(events(), "bag open nil 1, chest open bag 2, bag close");
    EXPECT_EQ(g_game.getContainer(2)->getName(), "chest");

    // The chest goes from counts 2, 3 to 4, 2, 3, then the update makes it 4, 5, 3, and removing
    // index 0 reports the 4. Script indexes start at 0 here.
    g_game.processContainerAddItem(2, Item::create(Coins, 4), 0);
    g_game.processContainerUpdateItem(2, 1, Item::create(Coins, 5));
    g_game.processContainerRemoveItem(2, 0, nullptr);
    g_game.processContainerAddItem(7, Item::create(Coins, 6), 0); // not open: ignored
    g_game.processCloseContainer(7);
    EXPECT_EQ(events(), "chest add 0 4, chest update 1 5, chest remove 0 4");

    g_game.processCloseContainer(2);
    EXPECT_EQ(events(), "chest close");
    // Looking up the closed id gives null and must not leave an empty entry behind, as the next
    // check of the whole map would find it.
    EXPECT_EQ(g_game.getContainer(2), nullptr);
    EXPECT_TRUE(g_game.getContainers().empty());
}

TEST_F(GameContainerHandlers, TradeItemsReachScriptsAsObjects)
{
    // The first handler sets traded and the other two append to it, so the trade has to be opened
    // before the goods and the counter offer arrive.
    run("g_game.onOpenNpcTrade = function(offers) local o = offers[1] "
        "  traded = o[1]:getId() .. ' ' .. o[2] .. ' ' .. o[3] .. ' ' .. o[4] .. ' ' .. o[5] end "
        "g_game.onPlayerGoods = function(money, goods) traded = traded .. ' | ' .. money .. ' ' .. goods[1][1]:getId() "
        "  .. 'x' .. goods[1][2] end "
        "g_game.onCounterTrade = function(name, items) traded = traded .. ' | ' .. name .. ' ' .. #items .. ' ' "
        "  .. items[2]:getCountOrSubType() end");
    g_game.processOpenNpcTrade({{Item::create(Coins, 1), "coins", 10, 5, 2}});
    // The money is above the signed 32-bit range and must arrive whole. The 30 is the record's own
    // amount, not the item's count, which is 1.
    g_game.processPlayerGoods(4000000000ull, {{Item::create(Coins, 1), 30}});
    g_game.processCounterTrade("Bob", {Item::create(Box, 1), Item::create(Coins, 7)});
    EXPECT_EQ(eval("return traded"), "106 coins 10 5 2 | 4000000000 106x30 | Bob 2 7");
}

} // namespace
