// The player's actions with rules of their own, read back from the session's packet recorder: a step
// with and without walk ids, paths up to their limits, the attack/follow sequence before and from
// version 963 and the callbacks of each target, using things from the map, containers and the
// inventory, opening containers under a free id, the combat modes and VIP entries; and nothing at all
// while the game-action rule fails.
#include <client/session/ProtocolGame.h>
#include <client/world/Container.h>
#include <client/world/Creature.h>
#include <client/world/Item.h>
#include <functional>
#include <gmock/gmock.h>
#include <support/GameCallbacks.h>
#include <support/GameLuaTest.h>
#include <support/LogLines.h>
#include <support/PlayingGame.h>
#include <support/WorldItems.h>

using namespace worlditems;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

class GameActions : public GameLuaTest
{
protected:
    void SetUp() override
    {
        GameLuaTest::SetUp();
        ASSERT_TRUE(m_sandbox.ok());
        ASSERT_TRUE(load(m_sandbox));
        recordGameCallbacks();
        // Objects show as their ids, the paths as their lengths.
        run(R"lua(
local function id(c) return c and tostring(c:getId()) or 'nil' end
local function note(text) gameCallbacks[#gameCallbacks + 1] = text end
function g_game.onAttackingCreatureChange(new, old) note('attack ' .. id(new) .. ' ' .. id(old)) end
function g_game.onFollowingCreatureChange(new, old) note('follow ' .. id(new) .. ' ' .. id(old)) end
function g_game.onAutoWalk(path) note('onAutoWalk #' .. #path) end
function g_game.onUseWith(pos, itemId, target, subType)
  note('onUseWith ' .. pos.x .. ',' .. pos.y .. ',' .. pos.z .. ' ' .. itemId .. ' ' .. id(target) .. ' ' .. subType)
end
)lua");
        m_game = std::make_unique<PlayingGame>();
        ASSERT_TRUE(m_game->connected());
    }
    void TearDown() override
    {
        m_game.reset();
        GameTestState::restart(g_game); // the containers go before their item types
        unload();
        GameLuaTest::TearDown();
    }

    // The protocol version and exactly these features; the version's callback is not kept.
    static void speak(int version, std::vector<int> features = {})
    {
        g_game.resetFeatures();
        for (int feature : features)
            g_game.enableFeature(Kav::GameFeature(feature));
        // Versions change only offline.
        GameTestState::setOnline(g_game, false);
        g_game.setProtocolVersion(version);
        GameTestState::setOnline(g_game, true);
        takeGameCallbacks();
    }
    // A creature in the world: a target that has not appeared counts as removed.
    static CreaturePtr creature(uint32 id)
    {
        const CreaturePtr c(new Creature);
        c->setId(id);
        c->onAppear();
        return c;
    }
    static ItemPtr itemAt(uint16 id, const Position& pos)
    {
        const ItemPtr item = Item::create(id, 1);
        item->setPosition(pos);
        return item;
    }
    std::vector<std::string> sent() { return m_game->sent(); }
    // A script told of a change of the attacked or followed creature turns to `next` (the same kind)
    // whenever `when` holds of the new and the old one; isRat tells the rat (id 16).
    void retargetWhen(const CreaturePtr& next, const std::string& when)
    {
        luavalue_push(next);
        g_lua.setGlobal("wolf");
        run(R"lua(
local noteAttack, noteFollow = g_game.onAttackingCreatureChange, g_game.onFollowingCreatureChange
local function isRat(c) return c and c:getId() == 16 end
local function when(new, old) return )lua" +
            when + R"lua( end
function g_game.onAttackingCreatureChange(new, old)
  noteAttack(new, old)
  if when(new, old) then g_game.attack(wolf) end
end
function g_game.onFollowingCreatureChange(new, old)
  noteFollow(new, old)
  if when(new, old) then g_game.follow(wolf) end
end
)lua");
    }

    struct Step
    {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> sent;
        std::vector<std::string> told;
    };
    void play(const std::vector<Step>& steps)
    {
        for (const Step& s : steps) {
            SCOPED_TRACE(s.name);
            s.act();
            EXPECT_THAT(sent(), ElementsAreArray(s.sent));
            EXPECT_THAT(takeGameCallbacks(), ElementsAreArray(s.told));
        }
    }

    WriteDirSandbox m_sandbox{"gameactions"};
    std::unique_ptr<PlayingGame> m_game;
};

TEST_F(GameActions, AStepIsItsOwnOpcodeOrAWalkIdMessage)
{
    struct Case
    {
        bool walkIds;
        Kav::Direction direction;
        bool preWalked;
        const char* bytes; // "" for nothing
        const char* told;
    };
    const Case cases[] = {
        {false, Kav::North, false, "65", "onWalk(0, false)"},
        {false, Kav::SouthEast, true, "6B", "onWalk(5, true)"},
        {false, Kav::NorthWest, false, "6D", "onWalk(7, false)"},
        {false, Kav::InvalidDirection, false, "", "onWalk(8, false)"},
        // Walk id 7, no predictive cancel, from the player's square, the flag, one step south.
        {true, Kav::South, true, "45 07 00 00 00 00 00 00 00 64 00 C8 00 07 01 01 00 07", "onWalk(2, true)"},
        {true, Kav::West, false, "45 07 00 00 00 00 00 00 00 64 00 C8 00 07 00 01 00 05", "onWalk(3, false)"},
    };
    m_game->player()->setPosition(Position(100, 200, 7));
    g_game.processWalkId(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        speak(860, c.walkIds ? std::vector<int>{90} : std::vector<int>{});
        g_game.walk(c.direction, c.preWalked);
        if (*c.bytes)
            EXPECT_THAT(sent(), ElementsAre(c.bytes));
        else
            EXPECT_THAT(sent(), IsEmpty());
        EXPECT_THAT(takeGameCallbacks(), ElementsAre(c.told));
    }
}

TEST_F(GameActions, APathIsSentUpToItsLimitAndAnOverlongOneIsLogged)
{
    struct Case
    {
        bool walkIds;
        size_t steps;
        const char* head; // "" for nothing sent
    };
    const Case cases[] = {
        {false, 127, "64 7F 01 01"},
        {false, 128, ""},
        {true, 4097, "45 00 00 00 00 00 00 00 00 0A 00 14 00 07 04 01 10 01 01"},
        {true, 4098, ""},
        {false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        speak(860, c.walkIds ? std::vector<int>{90} : std::vector<int>{});
        LogLines log;
        g_game.autoWalk(std::vector<Kav::Direction>(c.steps, Kav::East), Position(10, 20, 7));
        const std::vector<std::string> messages = sent();
        const bool refused = !*c.head;
        EXPECT_EQ(log.contains("Auto walk path too great"), refused && c.steps > 0);
        if (refused) {
            EXPECT_THAT(messages, IsEmpty());
            EXPECT_THAT(takeGameCallbacks(), IsEmpty());
            continue;
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].substr(0, std::string(c.head).size()), c.head);
        const size_t header = c.walkIds ? 17 : 2;
        EXPECT_EQ((messages[0].size() + 1) / 3, header + c.steps);
        EXPECT_THAT(takeGameCallbacks(), ElementsAre("onAutoWalk #" + std::to_string(c.steps)));
    }
}

TEST_F(GameActions, BeforeVersion963EveryRequestCountsTheSequenceUp)
{
    speak(960, {32});
    const CreaturePtr rat = creature(0x10), wolf = creature(0x20);
    play({
        {"attack", [&] { g_game.attack(rat); }, {"A1 10 00 00 00 01 00 00 00"}, {"attack 16 nil"}},
        {"the same target again, quietly", [&] { g_game.attack(rat, true); }, {}, {"attack nil 16"}},
        {"cancel without a target", [] { g_game.cancelAttack(); }, {}, {}},
        {"follow", [&] { g_game.follow(wolf); }, {"A2 20 00 00 00 04 00 00 00"}, {"follow 32 nil"}},
        {"an attack ends the follow",
         [&] { g_game.attack(rat); },
         {"A2 00 00 00 00 05 00 00 00", "A1 10 00 00 00 06 00 00 00"},
         {"follow nil 32", "attack 16 nil"}},
        {"a follow ends the attack quietly",
         [&] { g_game.follow(wolf); },
         {"A2 20 00 00 00 08 00 00 00"},
         {"attack nil 16", "follow 32 nil"}},
        {"cancel the follow", [] { g_game.cancelFollow(); }, {"A2 00 00 00 00 09 00 00 00"}, {"follow nil 32"}},
        {"cancel it again", [] { g_game.cancelFollow(); }, {"A2 00 00 00 00 0A 00 00 00"}, {"follow nil nil"}},
        {"the player itself", [&] { g_game.attack(m_game->player()); }, {}, {}},
    });
    EXPECT_EQ(GameTestState::attackSequence(g_game), 10u);
}

TEST_F(GameActions, FromVersion963TheSequenceIsTheNewestTargetsId)
{
    speak(963, {32});
    const CreaturePtr rat = creature(0x10), wolf = creature(0x20);
    play({
        {"attack", [&] { g_game.attack(rat); }, {"A1 10 00 00 00 10 00 00 00"}, {"attack 16 nil"}},
        {"the same target stops", [&] { g_game.attack(rat); }, {"A1 00 00 00 00 10 00 00 00"}, {"attack nil 16"}},
        {"follow", [&] { g_game.follow(wolf); }, {"A2 20 00 00 00 20 00 00 00"}, {"follow 32 nil"}},
        {"the same follow stops", [&] { g_game.follow(wolf); }, {"A2 00 00 00 00 20 00 00 00"}, {"follow nil 32"}},
        {"attack again", [&] { g_game.attack(rat); }, {"A1 10 00 00 00 10 00 00 00"}, {"attack 16 nil"}},
        // The server's cancel names the sequence it cancels.
        {"a stale cancel", [] { g_game.processAttackCancel(0x20); }, {}, {}},
        {"the server's cancel", [] { g_game.processAttackCancel(0x10); }, {}, {"attack nil 16"}},
        {"attack and follow end together",
         [&] {
             g_game.attack(rat);
             g_game.cancelAttackAndFollow();
         },
         {"A1 10 00 00 00 10 00 00 00", "BE"},
         {"attack 16 nil", "attack nil 16", "onCancelAttackAndFollow()"}},
    });
    EXPECT_FALSE(g_game.isAttacking());
    EXPECT_FALSE(g_game.getAttackingCreature());
}

// A script told of a new target may choose another one: its own request is then the last the server
// hears, so the server aims where the client shows.
TEST_F(GameActions, AHandlerThatChoosesAnotherTargetIsTheLastWordToTheServer)
{
    speak(963, {32});
    const CreaturePtr rat = creature(0x10), wolf = creature(0x20);
    retargetWhen(wolf, "isRat(new)");
    play({
        {"an attack", [&] { g_game.attack(rat); }, {"A1 20 00 00 00 20 00 00 00"}, {"attack 16 nil", "attack 32 16"}},
        {"a follow",
         [&] { g_game.follow(rat); },
         {"A2 20 00 00 00 20 00 00 00"},
         {"attack nil 32", "follow 16 nil", "follow 32 16"}},
    });
    EXPECT_EQ(g_game.getFollowingCreature(), wolf);
    EXPECT_FALSE(g_game.getAttackingCreature());
    run("wolf = nil");
}

// A script told that its target ended may take up a target of the same kind at once: after a cancel of
// both, or after an attack that ended a follow (a follow that ended an attack). Its request is then the
// last the server hears: a cancel sent after it would stop the server on a target the client still shows,
// and the client never shows an attack and a follow at once.
TEST_F(GameActions, AHandlerThatTakesUpTheEndedKindAgainIsTheLastWordToTheServer)
{
    speak(963, {32});
    const CreaturePtr rat = creature(0x10), wolf = creature(0x20), bear = creature(0x30);
    retargetWhen(wolf, "not new and isRat(old)");
    struct Case
    {
        const char* name;
        bool attacking;            // the rat is attacked, else followed
        std::function<void()> act; // what ends the rat's target
        const char* sent;
        std::vector<std::string> told;
    };
    const auto cancel = [] { g_game.cancelAttackAndFollow(); };
    const Case cases[] = {
        {"a cancel, attacking", true, cancel, "A1 20 00 00 00 20 00 00 00", {"attack nil 16", "attack 32 nil"}},
        {"a cancel, following", false, cancel, "A2 20 00 00 00 20 00 00 00", {"follow nil 16", "follow 32 nil"}},
        {"a follow", true, [&] { g_game.follow(bear); }, "A1 20 00 00 00 20 00 00 00",
         {"attack nil 16", "attack 32 nil"}},
        {"an attack", false, [&] { g_game.attack(bear); }, "A2 20 00 00 00 20 00 00 00",
         {"follow nil 16", "follow 32 nil"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_game.cancelAttackAndFollow();
        c.attacking ? g_game.attack(rat) : g_game.follow(rat);
        sent();
        takeGameCallbacks();
        c.act();
        EXPECT_THAT(sent(), ElementsAre(c.sent));
        EXPECT_THAT(takeGameCallbacks(), ElementsAreArray(c.told));
        EXPECT_EQ(g_game.getAttackingCreature(), c.attacking ? wolf : nullptr);
        EXPECT_EQ(g_game.getFollowingCreature(), c.attacking ? nullptr : wolf);
    }
    run("wolf = nil");
}

// A script told that the attack or the follow ends may end the session: what the player asked for then
// belongs to no session, so no target is kept and no script hears of it.
TEST_F(GameActions, AHandlerThatEndsTheSessionEndsTheAction)
{
    const CreaturePtr rat = creature(0x10), wolf = creature(0x20);
    run(R"lua(
local noteAttack, noteFollow = g_game.onAttackingCreatureChange, g_game.onFollowingCreatureChange
function g_game.onAttackingCreatureChange(new, old)
  noteAttack(new, old)
  if not new then g_game.forceLogout() end
end
function g_game.onFollowingCreatureChange(new, old)
  noteFollow(new, old)
  if not new then g_game.forceLogout() end
end
)lua");
    struct Case
    {
        const char* name;
        bool attacking; // the rat is attacked, else followed
        std::function<void()> act;
        const char* told; // the end of the rat's attack or follow
    };
    const Case cases[] = {
        {"an attack ending the follow", false, [&] { g_game.attack(wolf); }, "follow nil 16"},
        {"a follow ending the attack", true, [&] { g_game.follow(wolf); }, "attack nil 16"},
        {"a path ending the follow", false, [] { g_game.autoWalk({Kav::North}, Position(10, 20, 7)); },
         "follow nil 16"},
        {"both ended together", false, [] { g_game.cancelAttackAndFollow(); }, "follow nil 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_game = std::make_unique<PlayingGame>();
        ASSERT_TRUE(m_game->connected());
        speak(963, {32});
        c.attacking ? g_game.attack(rat) : g_game.follow(rat);
        takeGameCallbacks();
        c.act();
        EXPECT_THAT(takeGameCallbacks(), ElementsAre(c.told, "onLogout()", "onGameEnd()"));
        EXPECT_FALSE(g_game.isOnline());
        EXPECT_FALSE(g_game.getAttackingCreature());
        EXPECT_FALSE(g_game.getFollowingCreature());
    }
}

// Steps and follows go out on the session's own behalf even when a handler told of them does something
// on its own behalf too (here a turn), which arms the bot-protection rule again before they are sent.
TEST_F(GameActions, AStepOrAFollowOfAScriptIsSentAfterAHandlerArmedTheRule)
{
    speak(860, {99});
    g_game.actOnOwnBehalf([] {}); // armed
    luavalue_push(creature(0x10));
    g_lua.setGlobal("rat");
    run("function g_game.onWalk() g_game.turn(1) end "
        "function g_game.onFollowingCreatureChange() g_game.turn(1) end");
    LogLines log;
    run("g_game.walk(0, false) g_game.follow(rat)");
    EXPECT_THAT(sent(), ElementsAre("70", "65", "70", "A2 10 00 00 00"));
    EXPECT_FALSE(log.contains("bot protected"));
    run("rat, g_game.onWalk, g_game.onFollowingCreatureChange = nil, nil, nil");
}

TEST_F(GameActions, UsingThingsNamesTheirPlaceAndAFreeContainerId)
{
    speak(860);
    const ItemPtr inSlot = itemAt(Plain, Position(65535, 3, 0));
    const ItemPtr inContainer = itemAt(Box, Position(65535, 0x40 | 2, 5));
    const ItemPtr nowhere = Item::create(Coins, 7);
    const ContainerPtr bag(new Container(9, 8, "bag", Item::create(Box, 1), false, true, false, 0, 0));
    GameTestState::openContainer(g_game, 0, bag);
    GameTestState::openContainer(g_game, 1, nullptr); // an entry without a container is free
    play({
        {"use from a slot",
         [&] { g_game.use(inSlot); },
         {"82 FF FF 03 00 00 64 00 00 01"},
         {"onUse({x=65535,y=3,z=0}, 100, 0, 0)"}},
        // At no place the item reads the floor 255 as its stack position.
        {"use from no place",
         [&] { g_game.use(nowhere); },
         {"82 FF FF 00 00 00 6A 00 FF 01"},
         {"onUse({x=65535,y=0,z=0}, 106, 255, 0)"}},
        {"use nil", [] { g_game.use(nullptr); }, {}, {}},
        {"use with an item",
         [&] { g_game.useWith(inSlot, inContainer, 0); },
         {"83 FF FF 03 00 00 64 00 00 FF FF 42 00 05 6E 00 05"},
         {"onUseWith 65535,3,0 100 110 0"}},
        {"the sub type takes the stack position's place",
         [&] { g_game.useWith(inSlot, inContainer, 4); },
         {"83 FF FF 03 00 00 64 00 04 FF FF 42 00 05 6E 00 05"},
         {"onUseWith 65535,3,0 100 110 4"}},
        {"use on a creature",
         [&] { g_game.useWith(inContainer, creature(0x4321), 0); },
         {"84 FF FF 42 00 05 6E 00 05 21 43 00 00"},
         {"onUseWith 65535,66,5 110 17185 0"}},
        {"use with nil", [&] { g_game.useWith(inSlot, nullptr, 0); }, {}, {}},
        {"an inventory item",
         [] { g_game.useInventoryItem(Plain, 2); },
         {"82 FF FF 00 00 00 64 00 00 02"},
         {"onUse({x=65535,y=0,z=0}, 100, 0, 2)"}},
        {"its id as 16 bits",
         [] { g_game.useInventoryItem(65536 + Board, 0); },
         {"82 FF FF 00 00 00 6F 00 00 00"},
         {"onUse({x=65535,y=0,z=0}, 111, 0, 0)"}},
        {"item id 0", [] { g_game.useInventoryItem(0, 0); }, {}, {}},
        {"an id past the item types", [] { g_game.useInventoryItem(Last + 1, 0); }, {}, {}},
        {"an id of -1", [] { g_game.useInventoryItem(-1, 0); }, {}, {}},
        {"an inventory item on a creature",
         [] { g_game.useInventoryItemWith(Plain, creature(7), 3); },
         {"84 FF FF 00 00 00 64 00 03 07 00 00 00"},
         {"onUseWith 65535,0,0 100 7 3"}},
        {"an inventory item on an item",
         [&] { g_game.useInventoryItemWith(Plain, inContainer, 3); },
         {"83 FF FF 00 00 00 64 00 03 FF FF 42 00 05 6E 00 05"},
         {"onUseWith 65535,0,0 100 110 3"}},
        {"an inventory item on nil", [] { g_game.useInventoryItemWith(Plain, nullptr, 3); }, {}, {}},
    });
}

TEST_F(GameActions, UseOnACreatureNeedsVersion780OrItsFeature)
{
    const ItemPtr rune = itemAt(Plain, Position(65535, 3, 0));
    const CreaturePtr rat = creature(0x10);
    rat->setPosition(Position(100, 100, 7)); // on no tile: no stack position
    speak(779);
    g_game.useWith(rune, rat, 0);
    EXPECT_THAT(sent(), ElementsAre("83 FF FF 03 00 00 64 00 00 64 00 64 00 07 10 00 FF"));
    speak(779, {107});
    g_game.useWith(rune, rat, 0);
    EXPECT_THAT(sent(), ElementsAre("84 FF FF 03 00 00 64 00 00 10 00 00 00"));
}

TEST_F(GameActions, OpenUsesThePreviousContainersIdOrTheSmallestFreeOne)
{
    speak(860);
    const ItemPtr box = itemAt(Box, Position(65535, 3, 0));
    const ContainerPtr bag(new Container(9, 8, "bag", Item::create(Box, 1), false, true, false, 0, 0));
    EXPECT_EQ(g_game.open(box, bag), 9);
    EXPECT_EQ(g_game.open(box, nullptr), 0);
    EXPECT_THAT(sent(), ElementsAre("82 FF FF 03 00 00 6E 00 00 09", "82 FF FF 03 00 00 6E 00 00 00"));
    EXPECT_EQ(g_game.open(nullptr, bag), -1);

    // The id is one byte: with all 256 taken nothing is opened or used.
    for (int id = 0; id < 256; ++id)
        GameTestState::openContainer(g_game, id, bag);
    EXPECT_EQ(g_game.open(box, nullptr), -1);
    g_game.use(box);
    EXPECT_THAT(sent(), IsEmpty());
    EXPECT_THAT(takeGameCallbacks(), IsEmpty());
}

TEST_F(GameActions, CombatModesGoOnAChangeOnly)
{
    speak(860);
    play({
        {"fight mode", [] { g_game.setFightMode(Kav::FightModes(1)); }, {"A0 01 00 01"}, {"onFightModeChange(1)"}},
        {"the same fight mode", [] { g_game.setFightMode(Kav::FightModes(1)); }, {}, {}},
        {"chase mode", [] { g_game.setChaseMode(Kav::ChaseModes(1)); }, {"A0 01 01 01"}, {"onChaseModeChange(1)"}},
        {"safe fight", [] { g_game.setSafeFight(false); }, {"A0 01 01 00"}, {"onSafeFightChange(false)"}},
        {"PVP mode without its feature", [] { g_game.setPVPMode(Kav::PVPModes(2)); }, {}, {}},
    });
    speak(860, {50});
    play({
        {"PVP mode", [] { g_game.setPVPMode(Kav::PVPModes(2)); }, {"A0 01 01 00 02"}, {"onPVPModeChange(2)"}},
    });
    EXPECT_EQ(eval("return g_game.getFightMode() .. g_game.getChaseMode() .. g_game.getPVPMode() .. "
                   "tostring(g_game.isSafeFight())"),
              "112false");
}

TEST_F(GameActions, VipEntriesAreEditedLocallyAndRemovedOnlyWhenListed)
{
    speak(860);
    g_game.processVipAdd(12, "Friend", 1, "note", 3, true);
    takeGameCallbacks();
    const auto entry = [this] {
        return eval("local v = g_game.getVips()[12] "
                    "return v and table.concat({v[1], v[3], v[4], tostring(v[5])}, ' ') or 'none'");
    };
    play({
        {"edit without its feature", [] { g_game.editVip(12, "old pal", 5, false); }, {}, {}},
        {"an id not listed", [] { g_game.editVip(13, "x", 1, true); }, {}, {}},
    });
    EXPECT_EQ(entry(), "Friend old pal 5 false");
    speak(860, {52});
    play({
        {"edit", [] { g_game.editVip(12, "pal", 2, true); }, {"DE 0C 00 00 00 03 00 70 61 6C 02 00 00 00 01"}, {}},
        {"remove an id not listed", [] { g_game.removeVip(13); }, {}, {}},
        {"remove", [] { g_game.removeVip(12); }, {"DD 0C 00 00 00"}, {}},
    });
    EXPECT_EQ(entry(), "none");
}

TEST_F(GameActions, NothingHappensWhileTheGameActionRuleFails)
{
    speak(860, {90});
    const CreaturePtr rat = creature(0x10);
    const ItemPtr box = itemAt(Box, Position(65535, 3, 0));
    const Kav::Direction facing = m_game->player()->getDirection();
    GameTestState::setOnline(g_game, false);
    g_game.walk(Kav::North, false);
    g_game.autoWalk({Kav::North}, Position(1, 1, 7));
    g_game.stop();
    g_game.turn(Kav::East);
    g_game.attack(rat);
    g_game.follow(rat);
    g_game.cancelAttackAndFollow();
    g_game.use(box);
    g_game.useInventoryItem(Plain, 0);
    g_game.setFightMode(Kav::FightModes(1));
    EXPECT_EQ(g_game.open(box, nullptr), -1);
    EXPECT_THAT(sent(), IsEmpty());
    EXPECT_THAT(takeGameCallbacks(), IsEmpty());
    EXPECT_FALSE(g_game.getFollowingCreature());
    EXPECT_EQ(m_game->player()->getDirection(), facing);
}

} // namespace
