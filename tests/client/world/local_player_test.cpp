// The local player on the settable clock with the dispatcher run: the step rules of canWalk in their
// order, pre-walks confirmed, replaced and cancelled by the server, the walk lock, auto-walk with its
// path results and retries, the walk matrix, and the statistics, skills and inventory with their events.
#include <chrono>
#include <client/world/LocalPlayer.h>
#include <client/world/Tile.h>
#include <framework/core/Extras.h>
#include <framework/core/AsyncDispatcher.h>
#include <framework/core/EventDispatcher.h>
#include <gmock/gmock.h>
#include <support/CreatureWorld.h>
#include <support/LogLines.h>
#include <support/PlayingGame.h>
#include <thread>

using namespace creatureworld;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const Position kHere(100, 100, 7);
// 150 000 / 220: a step on the tests' ground under version 860.
constexpr int kStep = 681;
// The walk updates come every 21 ms: by then a step has run its course.
constexpr int kStepDone = kStep + 30;

// The path searches asked for, answered by the test itself as the map's search would answer them.
std::vector<std::pair<Position, Position>> g_searches;
void recordSearch(const LocalPlayerPtr&, const Position& from, const Position& to)
{
    g_searches.emplace_back(from, to);
}
// A search that finds no way, answering on the logic thread as the map's does.
void findNoWay(const LocalPlayerPtr& player, const Position& from, const Position& to)
{
    g_dispatcher.addEvent("operator()", [player, from, to] { player->onAutoWalkPath(4, {}, 0, from, to); });
}

class LocalPlayerTest : public CreatureTest
{
protected:
    void SetUp() override
    {
        CreatureTest::SetUp();
        g_game.setClientVersion(860);
        for (int dx = -3; dx <= 3; ++dx)
            for (int dy = -3; dy <= 3; ++dy)
                g_map.addThing(Item::create(Ground, 1), kHere.translated(dx, dy));
        player = watched<LocalPlayer>({"onWalkFinish", "onCancelWalk", "onAutoWalkFail", "onHealthChange",
                                       "onManaChange", "onSkillChange", "onBaseSkillChange", "onInventoryChange",
                                       "onLevelChange", "onSoulChange", "onStatesChange", "onPremiumChange"});
        player->setSpeed(220);
        g_map.addThing(player, kHere);
        settle();
        takeEvents();
    }
    void TearDown() override
    {
        LocalPlayer::setPathSearch(nullptr);
        g_searches.clear();
        player->stopAutoWalk();
        player->stopWalk();
        player = nullptr;
        g_extras.debugWalking = false;
        CreatureTest::TearDown();
    }
    // The server's move of the player, as the session makes it.
    void serverMove(const Position& to)
    {
        player->allowAppearWalk();
        g_map.removeThing(player);
        g_map.addThing(player, to);
    }
    static std::vector<Kav::Direction> directions(size_t count, Kav::Direction d = Kav::East)
    {
        return std::vector<Kav::Direction>(count, d);
    }

    LocalPlayerPtr player;
};

TEST_F(LocalPlayerTest, CanWalkFollowsItsRulesInOrder)
{
    struct Case
    {
        const char* name;
        bool newWalking;
        std::vector<Kav::Direction> preWalks;
        ticks_t wait; // after the last pre-walk
        bool want;
    };
    const Case cases[] = {
        {"standing", false, {}, 0, true},
        {"a step under way", false, {Kav::North}, 100, false},
        {"a step done, without feature 90", false, {Kav::North}, kStepDone, false},
        {"a step done, feature 90", true, {Kav::North}, kStepDone, true},
        {"two pending, feature 90, at the step's end", true, {Kav::North, Kav::North}, kStepDone, false},
        {"two pending, feature 90, 300 ms later", true, {Kav::North, Kav::North}, kStep + 300, true},
        {"a diagonal pending, feature 90", true, {Kav::NorthEast}, 3 * kStep, false},
    };
    for (const Case& c : cases) {
        player->stopWalk();
        g_game.setFeature(Kav::GameNewWalking, c.newWalking);
        for (const Kav::Direction d : c.preWalks) {
            player->preWalk(d);
            advance(c.wait);
        }
        EXPECT_EQ(player->canWalk(Kav::North), c.want) << c.name;
    }
}

// A script may keep the player of a session that ended: a pre-walk it asks of it would never be
// confirmed, and the player would stand on the square it stepped to for good, in the next session too.
TEST_F(LocalPlayerTest, APlayerOfAnEndedSessionStepsOntoNoSquare)
{
    {
        PlayingGame game(player);
        ASSERT_TRUE(game.connected());
        g_map.addCreature(player);
        g_game.processGameEnd();
    }
    settle();
    takeEvents();
    player->preWalk(Kav::East);
    advance(kStepDone);
    EXPECT_FALSE(g_map.getOrCreateTile(kHere.translated(1, 0))->getTopCreature());
    EXPECT_FALSE(player->isWalking());
}

// A step that goes nowhere would never be walked nor confirmed: the player could not walk again until
// the server moved it.
TEST_F(LocalPlayerTest, AScriptsPreWalkWithoutADirectionIsRefusedAndWalkingGoesOn)
{
    setGlobalObject("player", player);
    for (const int direction : {8, 12, -1}) {
        SCOPED_TRACE(direction);
        const LogLines log;
        run("player:preWalk(" + std::to_string(direction) + ")");
        EXPECT_TRUE(log.contains("invalid direction " + std::to_string(direction)))
            << testing::PrintToString(log.lines());
        EXPECT_FALSE(player->isPreWalking());
        advance(kStepDone);
        EXPECT_TRUE(player->canWalk(Kav::North));
    }
    run("player = nil");
}

TEST_F(LocalPlayerTest, TheLockHoldsWalkingUnlessIgnoredAndSurvivesALongUptime)
{
    player->lockWalk(1000);
    EXPECT_FALSE(player->canWalk(Kav::North));
    EXPECT_TRUE(player->canWalk(Kav::North, true));
    advance(1000);
    EXPECT_TRUE(player->canWalk(Kav::North));
    player->lockWalk(1000);
    player->unlockWalk();
    EXPECT_TRUE(player->canWalk(Kav::North));

    // 30 days of uptime: now + 1000 no longer fits in 32 bits.
    const ticks_t now = g_clock.millis();
    g_clock.updateTo(ticks_t(30) * 24 * 3600 * 1000 * 1000);
    player->lockWalk(1000);
    EXPECT_TRUE(player->isWalkLocked());
    player->unlockWalk();
    g_clock.updateTo(now * 1000);
    player->setSpeed(0);
    EXPECT_FALSE(player->canWalk(Kav::North, true)) << "speed 0";
}

TEST_F(LocalPlayerTest, TheServerConfirmsPreWalksOldestFirst)
{
    const Position a = kHere.translated(0, -1), b = kHere.translated(0, -2), c = kHere.translated(0, -3);
    for (int i = 0; i < 3; ++i)
        player->preWalk(Kav::North);
    EXPECT_EQ(player->getPrewalkingPosition(true), c);
    EXPECT_EQ(player->getPrewalkingPosition(false), b);
    EXPECT_EQ(player->getWalkOffset(), Point(0, 0)) << "drawn from its own square toward the newest";
    advance(kStep / 2);
    EXPECT_LT(player->getWalkOffset().y, 0);

    // The second of three confirmed keeps the third.
    player->walk(kHere, b);
    EXPECT_TRUE(player->isPreWalking());
    EXPECT_EQ(player->getPrewalkingPosition(true), c);
    EXPECT_FALSE(player->isServerWalking());

    // The last confirmed, the step completes and ends when its time is up.
    player->walk(b, c);
    EXPECT_FALSE(player->isPreWalking());
    advance(kStepDone);
    EXPECT_FALSE(player->isWalking());
    EXPECT_THAT(takeEvents(), ElementsAre("onWalkFinish()"));
    (void)a;
}

TEST_F(LocalPlayerTest, AServerMoveMatchingNoPreWalkReplacesThemAndServerWalkingEndsLater)
{
    g_extras.debugWalking = true;
    const LogLines log;
    player->preWalk(Kav::East);
    serverMove(kHere.translated(0, 1));
    EXPECT_TRUE(log.contains("LocalPlayer::walk invalid prewalk")) << testing::PrintToString(log.lines());
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_TRUE(player->isServerWalking());
    EXPECT_EQ(player->getWalkDirection(), Kav::South);
    EXPECT_EQ(player->getLastStepToPosition(), kHere.translated(0, 1));

    advance(kStepDone);
    EXPECT_FALSE(player->isWalking());
    EXPECT_TRUE(player->isServerWalking()) << "100 ms more";
    advance(100);
    EXPECT_FALSE(player->isServerWalking());
}

TEST_F(LocalPlayerTest, ACancelledStepStopsAndTellsScriptsOrRetriesTheAutoWalk)
{
    player->preWalk(Kav::East);
    player->cancelWalk(Kav::West);
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_FALSE(player->isWalking());
    EXPECT_EQ(player->getDirection(), Kav::West) << "stored without feature 90";
    EXPECT_THAT(takeEvents(), ElementsAre("onWalkFinish()", "onCancelWalk(3)"));

    // Under feature 90 the plain cancel message is not the one that counts.
    g_game.enableFeature(Kav::GameNewWalking);
    player->preWalk(Kav::East);
    player->onServerCancelWalk(Kav::North);
    EXPECT_TRUE(player->isPreWalking());
    player->cancelWalk(Kav::North);
    EXPECT_EQ(player->getDirection(), Kav::East) << "the server's direction is ignored";
    takeEvents();

    // While auto-walking the cancel stops the player and retries 200 ms later instead.
    PlayingGame game;
    ASSERT_TRUE(game.connected());
    LocalPlayer::setPathSearch(recordSearch);
    const Position target = kHere.translated(3, 0);
    player->autoWalk(target);
    player->onAutoWalkPath(0, directions(3), 10, kHere, target);
    game.sent();
    player->cancelWalk(Kav::East);
    EXPECT_THAT(game.sent(), ElementsAre("69"));
    EXPECT_TRUE(player->isAutoWalking());
    EXPECT_THAT(takeEvents(), IsEmpty());
    g_searches.clear();
    advance(200);
    EXPECT_THAT(g_searches, ElementsAre(std::make_pair(kHere, target))) << "searched again";
}

TEST_F(LocalPlayerTest, AutoWalkHandsTheGameItsPathCutToTheLimit)
{
    PlayingGame game; // the session's own player stands elsewhere: the game walks nothing ahead
    ASSERT_TRUE(game.connected());
    LocalPlayer::setPathSearch(recordSearch);
    EXPECT_TRUE(player->autoWalk(kHere)) << "its own square";
    EXPECT_FALSE(player->isAutoWalking());
    EXPECT_FALSE(player->isWalkLocked());

    const Position target = kHere.translated(5, 0);
    for (const bool newWalking : {false, true}) {
        g_game.setFeature(Kav::GameNewWalking, newWalking);
        EXPECT_TRUE(player->autoWalk(target));
        EXPECT_TRUE(player->isWalkLocked());
        // A stale answer, for an earlier destination, changes nothing.
        player->onAutoWalkPath(0, directions(2), 10, kHere, kHere.translated(2, 0));
        player->onAutoWalkPath(0, directions(10000), 10, kHere, target);
        // The plain path message counts 127 steps; the walk-id one 4,095 from the player's square.
        const std::vector<std::string> sent = game.sent();
        ASSERT_EQ(sent.size(), 1u);
        const std::string head = newWalking ? "45 00 00 00 00 00 00 00 00 64 00 64 00 07 04 FF 0F" : "64 7F";
        EXPECT_EQ(sent[0].substr(0, head.size()), head);
        EXPECT_EQ((sent[0].size() + 1) / 3, (head.size() + 1) / 3 + (newWalking ? 4095u : 127u));
        EXPECT_TRUE(player->isAutoWalking());
    }

    // A path that stops short plans the next leg from where it ends.
    g_game.disableFeature(Kav::GameNewWalking);
    player->autoWalk(target);
    player->onAutoWalkPath(0, directions(2), 10, kHere, target);
    serverMove(kHere.translated(1, 0));
    settle();
    EXPECT_TRUE(player->isAutoWalking());
    serverMove(kHere.translated(2, 0));
    settle();
    EXPECT_TRUE(player->isAutoWalking()) << "a new search for the rest";

    // An empty path fails at once.
    player->onAutoWalkPath(0, {}, 0, kHere.translated(2, 0), target);
    EXPECT_FALSE(player->isAutoWalking());
    EXPECT_THAT(takeEvents(), testing::Contains("onAutoWalkFail(0)"));
}

TEST_F(LocalPlayerTest, AFailedSearchIsRetriedAfterACancelThreeTimesThenReported)
{
    const Position target = kHere.translated(0, 3);
    LocalPlayer::setPathSearch(findNoWay);
    player->autoWalk(target);
    // The first "no way", on a fresh walk, is reported.
    settle();
    EXPECT_FALSE(player->isAutoWalking());
    EXPECT_THAT(takeEvents(), ElementsAre("onAutoWalkFail(4)"));

    // A cancelled walk is retried; each failed search then counts, and the fourth failure is reported.
    LocalPlayer::setPathSearch(recordSearch);
    player->autoWalk(target);
    player->onAutoWalkPath(0, directions(3, Kav::South), 10, kHere, target);
    LocalPlayer::setPathSearch(findNoWay);
    player->cancelWalk(Kav::South);
    advance(200 + 300 + 400 + 500 + 50);
    EXPECT_FALSE(player->isAutoWalking());
    EXPECT_THAT(takeEvents(), ElementsAre("onAutoWalkFail(4)"));
}

TEST_F(LocalPlayerTest, TheWalkMatrixRecordsCancellationsAroundThePlayerAndMovesWithIt)
{
    std::string zeros;
    for (int row = 0; row < 7; ++row)
        zeros += "0\t0\t0\t0\t0\t0\t0\t\n";
    EXPECT_EQ(LocalPlayerPtr(new LocalPlayer)->dumpWalkMatrix(), zeros);

    EXPECT_FALSE(player->predictiveCancelWalk(kHere.translated(1, -3), 0, Kav::North));
    EXPECT_FALSE(player->predictiveCancelWalk(kHere.translated(-3, 3), 77, Kav::North));
    EXPECT_FALSE(player->predictiveCancelWalk(kHere.translated(4, 0), 5, Kav::North)) << "outside";
    EXPECT_EQ(player->dumpWalkMatrix(), "0\t0\t0\t0\t1\t0\t0\t\n"
                                        "0\t0\t0\t0\t0\t0\t0\t\n"
                                        "0\t0\t0\t0\t0\t0\t0\t\n"
                                        "0\t0\t0\t0\t0\t0\t0\t\n"
                                        "0\t0\t0\t0\t0\t0\t0\t\n"
                                        "0\t0\t0\t0\t0\t0\t0\t\n"
                                        "77\t0\t0\t0\t0\t0\t0\t\n");
    // One square east: the west column leaves, the cells keep their squares.
    serverMove(kHere.translated(1, 0));
    EXPECT_EQ(player->dumpWalkMatrix().substr(0, 15), "0\t0\t0\t1\t0\t0\t0\t\n");
    EXPECT_EQ(player->dumpWalkMatrix().find("77"), std::string::npos);
}

TEST_F(LocalPlayerTest, StatisticsTellScriptsOnlyOfChanges)
{
    player->setHealth(100, 200);
    player->setHealth(100, 200);
    player->setMana(50, 40);
    player->setLevel(8, 0.5);
    player->setLevel(8, 0.5);
    player->setSoul(100);
    player->setStates(4);
    player->setStates(4);
    player->setPremium(true);
    player->setPremium(true);
    EXPECT_THAT(takeEvents(),
                ElementsAre("onHealthChange(100,200,-1,-1)", "onManaChange(50,40,-1,-1)", "onLevelChange(8,0.5,-1,-1)",
                            "onSoulChange(100,-1)", "onStatesChange(4,0)", "onPremiumChange(true)"));
    EXPECT_EQ(player->getMaxMana(), 50) << "never below the mana";

    // Skills: the lists grow to a new id; ids beyond them read 0.
    player->setSkill(20, 7, 30);
    player->setSkill(20, 7, 30);
    player->setBaseSkill(20, 5);
    EXPECT_EQ(player->getSkillLevel(20), 7);
    EXPECT_EQ(player->getSkillLevelPercent(20), 30);
    EXPECT_EQ(player->getSkillBaseLevel(20), 5);
    EXPECT_EQ(player->getSkillLevel(19), 0);
    EXPECT_EQ(player->getSkillLevel(255), 0);
    EXPECT_THAT(takeEvents(), ElementsAre("onSkillChange(20,7,30,0,0)", "onBaseSkillChange(20,5,0)"));
}

TEST_F(LocalPlayerTest, InventorySlotsOutsideTheSixteenAreRefused)
{
    const ItemPtr item = Item::create(Ground, 1);
    player->setInventoryItem(3, item);
    player->setInventoryItem(3, item);
    EXPECT_EQ(player->getInventoryItem(3), item);
    EXPECT_EQ(takeEvents().size(), 1u);

    const LogLines log;
    player->setInventoryItem(16, item);
    EXPECT_TRUE(log.contains("invalid slot"));
    EXPECT_THAT(takeEvents(), IsEmpty());
    for (const int slot : {16, 99, -1})
        EXPECT_FALSE(player->getInventoryItem(slot)) << slot;
}

TEST_F(LocalPlayerTest, HealthZeroStopsThePreWalkAndLocksWalking)
{
    player->preWalk(Kav::North);
    player->setHealth(0, 100);
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_FALSE(player->isWalking());
    EXPECT_TRUE(player->isWalkLocked());
    advance(200);
    EXPECT_FALSE(player->isWalkLocked());
}

TEST_F(LocalPlayerTest, AutoWalkTakesItsPathFromTheMapsSearch)
{
    // The map's search runs on the asynchronous worker; its answer comes back through the dispatcher.
    PlayingGame game;
    ASSERT_TRUE(game.connected());
    g_asyncDispatcher.init();
    const Position target = kHere.translated(0, 3);
    ASSERT_TRUE(player->autoWalk(target));
    std::vector<std::string> sent;
    for (int i = 0; i < 20000 && sent.empty(); ++i) {
        g_dispatcher.poll();
        sent = game.sent();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    g_asyncDispatcher.terminate();
    EXPECT_THAT(sent, ElementsAre("64 03 07 07 07")) << "three steps south";
}

// The worker answers in the order asked: the answer to a search given up by a newer one comes first.
TEST_F(LocalPlayerTest, AnAutoWalkAskedAgainTakesOnlyTheNewestPath)
{
    PlayingGame game;
    ASSERT_TRUE(game.connected());
    g_asyncDispatcher.init();
    const Position target = kHere.translated(0, 3);
    const auto answered = [] {
        const auto done = std::make_shared<bool>(false);
        g_asyncDispatcher.dispatch([done] { g_dispatcher.addEvent("marker", [done] { *done = true; }); });
        for (int i = 0; i < 20000 && !*done; ++i) {
            g_dispatcher.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return *done;
    };
    // Pushed a square south by the server, the player clicks the same square again.
    player->autoWalk(target);
    serverMove(kHere.translated(0, 1));
    player->autoWalk(target);
    ASSERT_TRUE(answered());
    EXPECT_THAT(game.sent(), ElementsAre("64 02 07 07")) << "two steps from where it stands";
    EXPECT_TRUE(player->isAutoWalking());

    // Asked twice from the same square, the path goes out once.
    player->autoWalk(target);
    player->autoWalk(target);
    ASSERT_TRUE(answered());
    g_asyncDispatcher.terminate();
    EXPECT_THAT(game.sent(), ElementsAre("64 02 07 07"));
}

TEST_F(LocalPlayerTest, TheGameWalksAPathsFirstStepAheadWhenItCan)
{
    PlayingGame game(player);
    ASSERT_TRUE(game.connected());
    g_game.enableFeature(Kav::GameNewWalking);
    // Walk id 0, no predictive cancel, the start, the flag, two steps east.
    const auto path = [](const char* start, const char* flag) {
        return std::string("45 00 00 00 00 00 00 00 00 ") + start + " " + flag + " 02 00 01 01";
    };
    struct Case
    {
        const char* name;
        Position start;
        std::string bytes;
        size_t preWalks; // the player's afterwards
    };
    const Case cases[] = {
        {"from another square", kHere.translated(0, 1), path("64 00 65 00 07", "04"), 0},
        {"from the player's square", kHere, path("64 00 64 00 07", "05"), 1},
        {"while the step is walked", kHere, path("64 00 64 00 07", "04"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_game.autoWalk({Kav::East, Kav::East}, c.start);
        EXPECT_THAT(game.sent(), ElementsAre(c.bytes));
        EXPECT_EQ(player->getPreWalkCount(), c.preWalks);
    }
    EXPECT_TRUE(player->isPreWalkedByAutoWalk());

    // A single step goes from the square the newest pre-walk starts from.
    player->preWalk(Kav::East);
    g_game.walk(Kav::East, true);
    EXPECT_THAT(game.sent(), ElementsAre("45 00 00 00 00 00 00 00 00 65 00 64 00 07 01 01 00 01"));
}

} // namespace

TEST_F(LocalPlayerTest, AScriptAtTheWalksEndSeesTheStepDurationAsItStands)
{
    // The step ends in the walk's own update; its handler slows the player down and asks.
    setGlobalObject("player", player);
    run(R"(
        player.onWalkFinish = function(self)
            self:setSpeed(110)
            seen = self:getStepDuration(false, 8)
        end)");
    serverMove(kHere.translated(1, 0));
    advance(kStepDone);
    ASSERT_FALSE(player->isWalking());
    g_lua.getGlobal("seen");
    EXPECT_EQ(g_lua.popInteger(), 150000 / 110);
}

TEST_F(LocalPlayerTest, AStepRefusedWhileAFollowEndsTheAutoWalkIsNotRetried)
{
    // A click on the map while following: the path is still being searched when the server refuses a
    // step of the follow. Stopping the player ends the follow, and with it the auto-walk.
    PlayingGame game(player);
    ASSERT_TRUE(game.connected());
    LocalPlayer::setPathSearch(recordSearch);
    const CreaturePtr followed = watched<Creature>({});
    g_map.addThing(followed, kHere.translated(2, 2));
    g_game.follow(followed);
    player->autoWalk(kHere.translated(0, 3));
    g_searches.clear();
    takeEvents();

    player->cancelWalk(Kav::West);
    EXPECT_FALSE(g_game.isFollowing());
    EXPECT_FALSE(player->isAutoWalking());
    EXPECT_EQ(player->getDirection(), Kav::West);
    EXPECT_THAT(takeEvents(), ElementsAre("onCancelWalk(3)"));
    advance(2000);
    EXPECT_THAT(g_searches, IsEmpty()) << "no search for a walk that was stopped";
    EXPECT_THAT(takeEvents(), IsEmpty());
}

TEST_F(LocalPlayerTest, AStepAScriptTakesWhenTheWalkIsStoppedIsWalkedAhead)
{
    // The walk's end tells the script, which takes the next step at once; the stop that ended the
    // walk must not drop that step.
    setGlobalObject("player", player);
    run(R"(
        player.onWalkFinish = function(self)
            if not stepped then stepped = true self:preWalk(2) end
        end)");
    player->preWalk(Kav::East);
    player->cancelWalk(Kav::West);
    ASSERT_TRUE(player->isWalking());
    EXPECT_TRUE(player->isPreWalking());
    EXPECT_EQ(player->getPrewalkingPosition(true), kHere.translated(0, 1));
    advance(kStep / 2);
    EXPECT_GT(player->getWalkOffset().y, 0) << "drawn from its square toward the step";

    g_extras.debugWalking = true;
    const LogLines log;
    serverMove(kHere.translated(0, 1));
    EXPECT_FALSE(log.contains("server walk")) << "the server confirms the step";
    EXPECT_FALSE(player->isServerWalking());
}
