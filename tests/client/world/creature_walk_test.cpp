// A creature's steps on the map and its jumps, on the settable clock with the dispatcher run: the step
// duration of each version and feature, the walk offsets and walked pixels, the foot phases, the tile
// it is drawn on while it steps, the end of a step and its 50 ms reset, a step ended by leaving the
// map, and the jump's parabola.
#include <client/world/LocalPlayer.h>
#include <client/world/Tile.h>
#include <gmock/gmock.h>
#include <support/CreatureWorld.h>
#include <support/PngFiles.h>
#include <support/SpriteFiles.h>

using namespace creatureworld;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const Position kHere(100, 100, 7);

// A creature walking ahead of the server, as the local player does: only its steps get feature 91's 25 ms.
class ManualWalker : public Creature
{
public:
    bool isServerWalking() const override { return false; }
};

// Shows when its next update falls due.
class Probe : public Creature
{
public:
    ticks_t nextUpdate() const { return m_walkUpdateEvent ? m_walkUpdateEvent->ticks() : -1; }
};

class CreatureWalkTest : public CreatureTest
{
protected:
    void SetUp() override
    {
        CreatureTest::SetUp();
        // The tests' own creatures reach scripts too (their events look for handlers).
        g_lua.bindClass<ManualWalker, Creature>();
        g_lua.bindClass<Probe, Creature>();
    }
    // A square of the map with the ground on it.
    static TilePtr ground(const Position& pos, uint16 item = Ground)
    {
        g_map.addThing(Item::create(item, 1), pos);
        return g_map.getTile(pos);
    }
    // A creature of class C put on the map at pos, its arrival run.
    template<class C = Creature> static stdext::shared_object_ptr<C> placed(const Position& pos, int look = Plain)
    {
        const stdext::shared_object_ptr<C> c(new C);
        Outfit outfit;
        outfit.setId(look);
        c->setOutfit(outfit);
        c->setSpeed(220);
        g_map.addThing(c, pos);
        return c;
    }
    // The creature moves as the session moves it: off its tile and onto the next in one go.
    static void move(const CreaturePtr& c, const Position& to)
    {
        c->allowAppearWalk();
        g_map.removeThing(c);
        g_map.addThing(c, to);
    }
    // Under version 860, a creature on plain ground stepping one square east.
    CreaturePtr steppingEast()
    {
        useVersion(860);
        ground(kHere);
        ground(kHere.translated(1, 0));
        const CreaturePtr c = placed(kHere);
        move(c, kHere.translated(1, 0));
        return c;
    }
    static void useVersion(int version, std::initializer_list<Kav::GameFeature> features = {}, int beat = 50)
    {
        g_game.resetFeatures();
        for (const auto f : features)
            g_game.enableFeature(f);
        g_game.setClientVersion(version);
        GameTestState::setServerBeat(g_game, beat);
    }
    static std::vector<TilePtr> walkingOn(const CreaturePtr& c, std::initializer_list<Position> squares)
    {
        std::vector<TilePtr> tiles;
        for (const Position& pos : squares) {
            const TilePtr& tile = g_map.getTile(pos);
            const auto& list = tile ? tile->getWalkingCreatures() : std::vector<CreaturePtr>();
            if (std::find(list.begin(), list.end(), c) != list.end()) tiles.push_back(tile);
        }
        return tiles;
    }
};

TEST_F(CreatureWalkTest, TheStepDurationFollowsSpeedGroundVersionAndFeatures)
{
    using namespace Kav;
    // One case a line.
    // clang-format off
    const struct
    {
        const char* name;
        int version;
        std::initializer_list<GameFeature> features;
        int speed;
        uint16 ground; // 0: no tile
        bool diagonal, ignoreDiagonal, manual;
        uint16 serverDuration;
        double k1, k2, k3;
        int expected;
    } cases[] = {
        {"860", 860, {}, 220, Ground, false, false, false, 0, -1, -1, -1, 681},
        {"860 after a diagonal step", 860, {}, 220, Ground, true, false, false, 0, -1, -1, -1, 2043},
        {"diagonal ignored", 860, {}, 220, Ground, true, true, false, 0, -1, -1, -1, 681},
        {"810 diagonal counts twice", 810, {}, 220, Ground, true, false, false, 0, -1, -1, -1, 1362},
        {"1000 rounds up to the beat", 1000, {}, 220, Ground, false, false, false, 0, -1, -1, -1, 700},
        {"1000 diagonal", 1000, {}, 220, Ground, true, false, false, 0, -1, -1, -1, 2100},
        {"1000 with feature 90 unrounded", 1000, {GameNewWalking}, 220, Ground, false, false, false, 0, -1, -1, -1, 681},
        {"feature 90 takes the server's", 1000, {GameNewWalking}, 220, Ground, false, false, false, 555, -1, -1, -1, 555},
        {"ground speed 0 counts as 150", 860, {}, 220, ZeroGround, false, false, false, 0, -1, -1, -1, 681},
        {"slow ground", 860, {}, 220, SlowGround, false, false, false, 0, -1, -1, -1, 1363},
        {"no tile: a second", 860, {}, 10, 0, false, false, false, 0, -1, -1, -1, 100},
        {"at least a beat", 860, {}, 220, 0, false, false, false, 0, -1, -1, -1, 50},
        {"speed 0", 860, {}, 0, Ground, false, false, false, 0, -1, -1, -1, 0},
        {"feature 36 doubles the speed", 860, {GameNewSpeedLaw}, 220, Ground, false, false, false, 0, -1, -1, -1, 340},
        {"feature 36, doubled speed wraps to 0", 860, {GameNewSpeedLaw}, 32768, Ground, false, false, false, 0, -1, -1, -1, 0},
        {"feature 36 with coefficients", 860, {GameNewSpeedLaw}, 220, Ground, false, false, false, 0, 100, 0, 0, 278},
        {"coefficients giving a divisor below 1", 860, {GameNewSpeedLaw}, 220, 0, false, false, false, 0, 0, 0, -5, 1000},
        {"speed not above -K2", 860, {GameNewSpeedLaw}, 220, 0, false, false, false, 0, 1, -1000, 0, 1000},
        {"feature 91 only walking ahead", 860, {GameSlowerManualWalking}, 220, Ground, false, false, true, 0, -1, -1, -1, 706},
        {"feature 91 on a server-walked creature", 860, {GameSlowerManualWalking}, 220, Ground, false, false, false, 0, -1, -1, -1, 681},
        {"feature 90 never for a manual step", 1000, {GameNewWalking}, 220, Ground, false, false, true, 555, -1, -1, -1, 681},
    };
    // clang-format on
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        g_map.clean();
        useVersion(k.version, k.features);
        Creature::setSpeedCoefficients(k.k1, k.k2, k.k3);
        if (k.ground) ground(kHere, k.ground);
        const CreaturePtr c = k.manual ? CreaturePtr(new ManualWalker) : CreaturePtr(new Creature);
        c->setSpeed(uint16(k.speed));
        c->setServerStepDuration(k.serverDuration);
        const Position from = k.diagonal ? kHere.translated(-1, -1) : kHere.translated(-1, 0);
        c->setPosition(kHere);
        c->walk(from, kHere);
        EXPECT_EQ(c->getStepDuration(k.ignoreDiagonal), k.expected);
        c->stopWalk();
    }
}

TEST_F(CreatureWalkTest, AGivenDirectionTimesTheStepOntoTheSquareThatWay)
{
    useVersion(860);
    ground(kHere);
    ground(kHere.translated(1, 0), SlowGround);
    const CreaturePtr c = placed(kHere);
    EXPECT_EQ(c->getStepDuration(false, Kav::InvalidDirection), 681);
    EXPECT_EQ(c->getStepDuration(false, Kav::East), 1363);
    EXPECT_EQ(c->getStepDuration(false, Kav::West), 50) << "no tile there";
}

TEST_F(CreatureWalkTest, TheWalkOffsetDrawsTheCreatureBackTowardWhereItCameFrom)
{
    const struct
    {
        Kav::Direction from; // the direction of the step
        Point offset;        // at 10 of 32 pixels
    } cases[] = {
        {Kav::North, Point(0, 22)},       {Kav::East, Point(-22, 0)},       {Kav::South, Point(0, -22)},
        {Kav::West, Point(22, 0)},        {Kav::NorthEast, Point(-22, 22)}, {Kav::SouthEast, Point(-22, -22)},
        {Kav::SouthWest, Point(22, -22)}, {Kav::NorthWest, Point(22, 22)},
    };
    for (const auto& k : cases) {
        const CreaturePtr c(new Creature);
        c->walk(kHere, kHere.translatedToDirection(k.from));
        EXPECT_EQ(c->getWalkDirection(), k.from);
        c->computeWalkOffset(10, false);
        c->computeWalkOffset(32, true);
        EXPECT_EQ(c->getWalkOffset(), k.offset) << k.from;
        EXPECT_EQ(c->getNextWalkOffset(), Point(0, 0)) << k.from;
        c->stopWalk();
    }
}

TEST_F(CreatureWalkTest, AStepStartsOnlyBetweenTwoPositionsAndFacesItsWay)
{
    const CreaturePtr c(new Creature);
    c->walk(kHere, kHere);
    EXPECT_FALSE(c->isWalking());
    c->walk(kHere, Position(100, 100, 6));
    EXPECT_TRUE(c->isWalking());
    EXPECT_EQ(c->getDirection(), Kav::East) << "a floor change walks east";
    c->walk(kHere, kHere.translated(-1, 1));
    EXPECT_EQ(c->getDirection(), Kav::SouthWest);
    EXPECT_EQ(c->getLastStepDirection(), Kav::SouthWest);
    EXPECT_EQ(c->getLastStepFromPosition(), kHere);
    EXPECT_EQ(c->getLastStepToPosition(), kHere.translated(-1, 1));

    c->setSpeed(0);
    EXPECT_FALSE(c->isWalking()) << "re-timed with speed 0, the step ends at its next update";
    c->walk(kHere, kHere.translated(1, 0));
    EXPECT_FALSE(c->isWalking()) << "speed 0: the first update ends the step";
}

TEST_F(CreatureWalkTest, AStepSlidesOverItsDurationAndEndsOnItsNewSquare)
{
    const CreaturePtr c = steppingEast();
    ASSERT_TRUE(c->isWalking());
    EXPECT_EQ(c->getWalkOffset(), Point(-32, 0));
    // Every 681 / 32 ms an update; half-way the creature is half-way.
    advance(346);
    EXPECT_TRUE(c->isWalking());
    EXPECT_NEAR(c->getWalkOffset().x, -16, 1);
    EXPECT_GT(c->getNextWalkOffset().x, c->getWalkOffset().x);
    EXPECT_NEAR(c->getStepProgress(), 346.0f / 681, 0.02f);
    EXPECT_EQ(c->getStepTicksLeft(), 681 - c->getWalkTicksElapsed());
    advance(400);
    EXPECT_FALSE(c->isWalking());
    EXPECT_EQ(c->getWalkOffset(), Point(0, 0));
    EXPECT_EQ(c->getWalkedPixels(), 0);
    EXPECT_THAT(walkingOn(c, {kHere, kHere.translated(1, 0)}), IsEmpty());
}

TEST_F(CreatureWalkTest, TheTicksLeftOfALongPastStepStayNegative)
{
    const CreaturePtr c = steppingEast();
    advance(1000);
    ASSERT_FALSE(c->isWalking());
    // Standing for 25 days and more: the time since the step passes the int range.
    const ticks_t stood = g_clock.millis();
    for (const ticks_t days : {25, 50, 75}) {
        g_clock.updateTo((stood + days * 86400000) * 1000);
        EXPECT_LT(c->getStepTicksLeft(), 0) << days << " days later";
    }
}

TEST_F(CreatureWalkTest, WalkedPixelsStopAtTheSquaresEdgeHoweverLongTheStepRuns)
{
    useVersion(860);
    ground(kHere);
    ground(kHere.translated(0, 1));
    // A step the local player walks ahead of the server runs on until the server answers; the player
    // is drawn from its own square, a whole square on.
    const LocalPlayerPtr player = placed<LocalPlayer>(kHere);
    player->preWalk(Kav::South);
    advance(5000);
    EXPECT_TRUE(player->isWalking());
    EXPECT_EQ(player->getWalkedPixels(), 32);
    EXPECT_EQ(player->getWalkOffset(), Point(0, 32));
    player->stopWalk();
}

// Sprite archives may hold sprites of any size up to 1024 pixels: a step covers that many pixels.
TEST_F(CreatureWalkTest, LargeSpritesWalkTheirWholeSquare)
{
    useVersion(860);
    ground(kHere);
    ground(kHere.translated(1, 0));
    ground(kHere.translated(0, 1));
    const std::string png = pngtest::makePng(1, 1, 8, 6, pngtest::rgbaRows(1, {255, 255, 255, 255}));
    for (const int size : {255, 256, 300, 512, 1024}) {
        SCOPED_TRACE(size);
        writeFile(m_sandbox.writeDir() / "large.cwm", sprfile::cwm(1, size, {{"1", png}}));
        ASSERT_TRUE(g_sprites.loadSpr("/large.cwm"));
        ASSERT_EQ(g_sprites.getSpriteSize(), size);

        // Three quarters of a step east: a quarter of the square is left to go.
        const CreaturePtr c = placed(kHere);
        move(c, kHere.translated(1, 0));
        advance(681 * 3 / 4);
        ASSERT_TRUE(c->isWalking());
        EXPECT_NEAR(c->getWalkOffset().x, -size / 4, size / 32 + 1);
        EXPECT_NEAR(c->getNextWalkOffset().x, -size / 4, size / 32 + 1);
        advance(1000);
        EXPECT_FALSE(c->isWalking());
        g_map.removeThing(c);

        // A pre-walk that the server has not answered stops at the square's far edge.
        const LocalPlayerPtr player = placed<LocalPlayer>(kHere);
        player->preWalk(Kav::South);
        advance(5000);
        EXPECT_EQ(player->getWalkedPixels(), size);
        EXPECT_EQ(player->getWalkOffset(), Point(0, size));
        player->stopWalk();
        g_map.removeThing(player);
        advance(100);
    }
}

TEST_F(CreatureWalkTest, UpdatesComeEveryPixelOrUnderFeature120EveryFrame)
{
    for (const bool smooth : {false, true}) {
        useVersion(860, smooth ? std::initializer_list<Kav::GameFeature>{Kav::GameSmoothWalkTiming}
                               : std::initializer_list<Kav::GameFeature>{});
        g_map.clean();
        ground(kHere);
        ground(kHere.translated(1, 0));
        const auto c = placed<Probe>(kHere);
        move(c, kHere.translated(1, 0));
        // No frames are drawn in the tests: one a second counts, so a whole step's duration.
        EXPECT_EQ(c->nextUpdate() - g_clock.millis(), smooth ? 681 : 681 / 32) << smooth;
        c->stopWalk();
    }
}

TEST_F(CreatureWalkTest, StraightAndDiagonalStepsUpdateAndEndOnTheirOwnDurations)
{
    // An update asks for the duration with and without the diagonal factor, each held for the update:
    // each keeps its own.
    using namespace Kav;
    const struct
    {
        const char* name;
        int version;
        bool smooth; // feature 120
        int dx, dy;
        ticks_t delay, duration;
    } cases[] = {
        {"860 straight", 860, false, 1, 0, 681 / 32, 681},
        {"860 diagonal", 860, false, 1, 1, 2043 / 32, 2043},
        {"810 diagonal", 810, false, -1, 1, 1362 / 32, 1362},
        {"1000 straight", 1000, false, 0, -1, 700 / 32, 700},
        {"1000 diagonal", 1000, false, -1, -1, 2100 / 32, 2100},
        {"feature 120 straight", 860, true, 0, 1, 681, 681},
        {"feature 120 diagonal", 860, true, 1, -1, 681, 2043},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        useVersion(k.version, k.smooth ? std::initializer_list<GameFeature>{GameSmoothWalkTiming}
                                       : std::initializer_list<GameFeature>{});
        g_map.clean();
        const Position to = kHere.translated(k.dx, k.dy);
        ground(kHere);
        ground(to);
        const auto c = placed<Probe>(kHere);
        move(c, to);
        EXPECT_EQ(c->nextUpdate() - g_clock.millis(), k.delay);
        advance(k.duration - 1);
        EXPECT_TRUE(c->isWalking());
        advance(k.delay + 1);
        EXPECT_FALSE(c->isWalking());
    }
}

TEST_F(CreatureWalkTest, TheFootPhasesCycleThroughTheStepAndRest50MsAfterIt)
{
    useVersion(860);
    const struct
    {
        const char* name;
        int look, mount;
        std::vector<int> phases;
    } cases[] = {
        {"five phases", Walker, 0, {2, 3, 4, 1, 0}},
        {"one phase", Plain, 0, {0}},
        {"a mount of fewer phases", Walker, Horse, {2, 1, 2, 1, 0}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        g_map.clean();
        ground(kHere);
        ground(kHere.translated(0, -1));
        const CreaturePtr c = placed(kHere, k.look);
        Outfit outfit = c->getOutfit();
        outfit.setMount(k.mount);
        c->setOutfit(outfit);
        move(c, kHere.translated(0, -1));
        std::vector<int> seen = {c->getWalkAnimationPhase()};
        for (int ms = 0; ms < 1000; ++ms) {
            advance(1);
            if (c->getWalkAnimationPhase() != seen.back()) seen.push_back(c->getWalkAnimationPhase());
        }
        EXPECT_EQ(seen, k.phases);
        EXPECT_FALSE(c->isWalking());
    }
}

TEST_F(CreatureWalkTest, AnEndedStepRestsItsFeet50MsLaterUnlessTheNextStepComesFirst)
{
    useVersion(860);
    for (const Position& pos : {kHere, kHere.translated(1, 0), kHere.translated(2, 0)})
        ground(pos);
    const CreaturePtr c = placed(kHere, Walker);
    move(c, kHere.translated(1, 0));
    advance(100);
    c->stopWalk();
    EXPECT_NE(c->getWalkAnimationPhase(), 0);
    advance(49);
    EXPECT_NE(c->getWalkAnimationPhase(), 0);
    advance(1);
    EXPECT_EQ(c->getWalkAnimationPhase(), 0);

    move(c, kHere.translated(2, 0));
    advance(100);
    c->stopWalk();
    const int phase = c->getWalkAnimationPhase();
    c->walk(kHere.translated(2, 0), kHere.translated(1, 0));
    advance(60);
    EXPECT_NE(c->getWalkAnimationPhase(), 0) << "the next step keeps its frame rhythm (was " << phase << ")";
}

TEST_F(CreatureWalkTest, TheCreatureIsDrawnOnTheTileUnderItsFeetWhileItSteps)
{
    useVersion(860);
    const Position west = kHere.translated(-1, 0);
    ground(kHere);
    ground(west);
    const CreaturePtr c = placed(kHere);
    move(c, west);
    // Stepping west it is drawn from the square it left until the very last pixel.
    EXPECT_THAT(walkingOn(c, {kHere, west}), ElementsAre(g_map.getTile(kHere)));
    advance(600);
    EXPECT_THAT(walkingOn(c, {kHere, west}), ElementsAre(g_map.getTile(kHere)));
    EXPECT_EQ(c->getWalkingTile(), g_map.getTile(kHere));
    advance(100);
    EXPECT_THAT(walkingOn(c, {kHere, west}), IsEmpty());

    // Stepping east it moves onto the new square with the first pixel.
    move(c, kHere);
    advance(50);
    EXPECT_THAT(walkingOn(c, {kHere, west}), ElementsAre(g_map.getTile(kHere)));
    c->stopWalk();
    EXPECT_THAT(walkingOn(c, {kHere, west}), IsEmpty());
    EXPECT_FALSE(c->getWalkingTile());
}

TEST_F(CreatureWalkTest, LeavingTheMapMidStepEndsTheStepAndLeavesNoTileHoldingIt)
{
    useVersion(860);
    const Position east = kHere.translated(1, 0);
    ground(kHere);
    ground(east);
    for (const bool cleanTile : {false, true}) {
        SCOPED_TRACE(cleanTile ? "its tile cleaned" : "removed");
        const CreaturePtr c = placed(kHere);
        move(c, east);
        advance(100);
        ASSERT_EQ(c->getWalkingTile(), g_map.getTile(east));
        if (cleanTile)
            g_map.getTile(east)->clean();
        else
            g_map.removeThing(c);
        settle();
        EXPECT_TRUE(c->isRemoved());
        EXPECT_FALSE(c->isWalking());
        EXPECT_FALSE(c->getWalkingTile());
        EXPECT_THAT(walkingOn(c, {kHere, east}), IsEmpty());
        advance(1000);
        EXPECT_THAT(walkingOn(c, {kHere, east}), IsEmpty());
        if (cleanTile) ground(east);
    }
}

// At the program's end the dispatcher runs no more events, so the disappearance that would end a step
// never comes: the map's end must end the steps itself, or each walking creature and the tile under
// its step would keep each other alive.
TEST_F(CreatureWalkTest, TheMapsEndEndsTheStepsOfItsCreatures)
{
    useVersion(860);
    const Position east = kHere.translated(1, 0);
    ground(kHere);
    ground(east);
    const CreaturePtr rat = placed(kHere);
    const CreaturePtr player = placed<LocalPlayer>(east.translated(0, 1));
    move(rat, east);
    move(player, east);
    advance(100);
    const std::vector<TilePtr> under = {rat->getWalkingTile(), player->getWalkingTile()};
    ASSERT_TRUE(under[0] && under[1]);
    g_map.terminate();
    for (const CreaturePtr& c : {rat, player}) {
        EXPECT_FALSE(c->isWalking());
        EXPECT_FALSE(c->getWalkingTile());
    }
    for (const TilePtr& tile : under)
        EXPECT_THAT(tile->getWalkingCreatures(), IsEmpty());
}

TEST_F(CreatureWalkTest, AJumpRisesAndFallsOnWholePixelsAndEndsAtItsDuration)
{
    const size_t scheduled = g_dispatcher.scheduledCount();
    const CreaturePtr c(new Creature);
    c->jump(20, 400);
    EXPECT_EQ(c->getJumpOffset(), PointF(0, 0));
    int changes = 0;
    float highest = 0;
    PointF last = c->getJumpOffset();
    for (int ms = 1; ms <= 450; ++ms) {
        advance(1);
        const PointF now = c->getJumpOffset();
        EXPECT_EQ(now.x, now.y);
        if (now != last) ++changes;
        last = now;
        highest = std::max(highest, now.y);
        if (ms == 100) {
            EXPECT_NEAR(now.y, 15, 1);
            c->jump(50, 1000); // in the air: ignored
        }
    }
    EXPECT_NEAR(highest, 20, 0.5);
    EXPECT_EQ(c->getJumpOffset(), PointF(0, 0));
    EXPECT_EQ(g_dispatcher.scheduledCount(), scheduled) << "nothing of the jump is left scheduled";
    // About one change a pixel up and one a pixel down.
    EXPECT_GE(changes, 38);
    EXPECT_LE(changes, 42);

    for (const auto& [height, duration] : {std::pair{0, 400}, std::pair{20, 0}, std::pair{-5, 400}}) {
        c->jump(height, duration);
        EXPECT_EQ(g_dispatcher.scheduledCount(), scheduled) << height << " " << duration;
    }
}

} // namespace
