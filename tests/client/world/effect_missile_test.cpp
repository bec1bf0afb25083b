// Effects and missiles on the map: ids without a thing type, an effect's life and phases on the clock,
// a missile's path (direction, duration, pixel delta), its frame per direction, its flight and its
// removal on arrival. Time moves only on the tests' clock.
#include <client/world/Effect.h>
#include <client/world/Missile.h>
#include <client/world/Tile.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/WorldTiles.h>

using namespace worldtiles;

namespace {

const Position kHere(100, 100, 7);

class EffectMissileTest : public WorldTest
{
protected:
    static EffectPtr effect(int id)
    {
        const EffectPtr e(new Effect);
        e->setId(id);
        return e;
    }
    static MissilePtr missile(int id, const Position& from, const Position& to)
    {
        const MissilePtr m(new Missile);
        m->setId(id);
        m->setPath(from, to);
        return m;
    }
    bool onTile(const EffectPtr& e) { return g_map.getTile(kHere) && g_map.getTile(kHere)->getEffect(e->getId()); }
    bool inFlight(const MissilePtr& m)
    {
        const auto& list = g_map.getFloorMissiles(m->getPosition().z);
        return std::find(list.begin(), list.end(), m) != list.end();
    }
    // The source rectangle of a missile frame with these patterns, as the thing type places it.
    static Rect missileFrame(int xPattern, int yPattern)
    {
        const DrawQueuePtr current = g_drawQueue;
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        g_things.getThingType(Arrow, ThingCategory::Missile)->draw(Point(), 0, xPattern, yPattern, 0, 0);
        const Rect src = dynamic_cast<const DrawQueueItemTexturedRect&>(*g_drawQueue->getItem(0)).getSrc();
        g_drawQueue = current;
        return src;
    }
};

TEST_F(EffectMissileTest, IdsWithoutAThingTypeBecomeZeroAndDrawNothing)
{
    for (const uint32 id : {uint32(kEffects + 1), 65536u + 1, 70000u}) {
        EXPECT_EQ(effect(int(id))->getId(), 0u) << id;
        const MissilePtr m(new Missile);
        m->setId(id);
        EXPECT_EQ(m->getId(), 0u) << id;
    }
    EXPECT_EQ(effect(kEffects)->getId(), uint32(kEffects));
    const MissilePtr none(new Missile);
    none->setId(kMissiles + 1);
    none->setPath(kHere, kHere.translated(2, 0));
    none->draw(Point(0, 0), true, nullptr);
    effect(kEffects + 1)->drawEffect(Point(0, 0), true, nullptr);
    EXPECT_EQ(g_drawQueue->size(), 0u);
    // What an effect without a type is made of: nothing.
    EXPECT_FALSE(effect(0)->isGround());
    EXPECT_TRUE(effect(0)->isEffect());
}

TEST_F(EffectMissileTest, AnEffectLivesItsPhasesOnTheMapThenLeavesIt)
{
    const struct
    {
        int id;
        bool feature59;
        ticks_t life;
    } cases[] = {
        {SlowEffect, false, 3000}, // 10 phases of 300 ms
        {TenPhases, false, 750},   // 10 phases of 75 ms
        {TenPhases, true, 1000},   // no animator under feature 59
        {1, false, 75},
    };
    for (const auto& c : cases) {
        g_game.setFeature(Kav::GameAnimationTimings, c.feature59);
        const EffectPtr e = effect(c.id);
        g_map.addThing(e, kHere);
        EXPECT_EQ(e->getPosition(), kHere);
        advance(c.life - 1);
        EXPECT_TRUE(onTile(e)) << c.id << " at " << c.life - 1;
        advance(1);
        EXPECT_FALSE(onTile(e)) << c.id << " at " << c.life;
    }
}

TEST_F(EffectMissileTest, AnEffectsPhaseFollowsItsTimeAndStaysAtTheLast)
{
    const EffectPtr e = effect(FourPhases);
    g_map.addThing(e, kHere);
    const struct
    {
        ticks_t at;
        bool animate;
        int phase;
    } steps[] = {{0, true, 0}, {74, true, 0}, {200, true, 2}, {300, false, 2}, {1000, true, 3}};
    ticks_t now = 0;
    for (const auto& s : steps) {
        advance(s.at - now);
        now = s.at;
        e->drawEffect(Point(64, 32), s.animate, nullptr);
        EXPECT_EQ(e->getPhase(), s.phase) << s.at;
        const std::vector<Drawn> frames = takeFrames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], (Drawn{ThingCategory::Effect, FourPhases, s.phase, Point(64, 32)}));
    }
}

TEST_F(EffectMissileTest, TheMissilePathOfTheExample)
{
    const MissilePtr m = missile(Arrow, Position(100, 100, 7), Position(103, 104, 7));
    EXPECT_NEAR(m->getDuration(), 335.41f, 0.01f);
    EXPECT_EQ(m->getDirection(), Kav::SouthEast);
    EXPECT_EQ(m->getDelta(), Point(96, 128));
    EXPECT_EQ(m->getPosition(), Position(100, 100, 7));
    EXPECT_EQ(m->getSource(), Position(100, 100, 7));
    EXPECT_EQ(m->getDestination(), Position(103, 104, 7));

    // It flies along the delta by the share of its time flown, and is gone on arrival.
    g_map.addThing(m, m->getSource());
    EXPECT_TRUE(inFlight(m));
    const Point dest(200, 200);
    m->draw(dest, true, nullptr);
    advance(167);
    m->draw(dest, true, nullptr);
    m->draw(dest, false, nullptr);
    const float f = 167.0f / m->getDuration();
    EXPECT_THAT(takeFrames(), ::testing::ElementsAre(Drawn{ThingCategory::Missile, Arrow, 0, dest},
                                                     Drawn{ThingCategory::Missile, Arrow, 0,
                                                           dest + Point(int(96.0f * f), int(128.0f * f))}));
    advance(167);
    EXPECT_TRUE(inFlight(m)) << "335 ms";
    advance(1);
    EXPECT_FALSE(inFlight(m));
}

TEST_F(EffectMissileTest, AMissileDrawnLongAfterItsTimeStaysWithinTheIntRange)
{
    // A script's path given before the missile is on the map: the removal finds nothing, so the missile
    // stays and flies on along its delta, here a million squares of it.
    const MissilePtr m(new Missile);
    m->setId(Arrow);
    setGlobalObject("m", m);
    run("m:setPath({x = 0, y = 100, z = 7}, {x = 1000000, y = 100, z = 7})");
    advance(int64(m->getDuration()) * 100);
    run("g_map.addThing(m, {x = 0, y = 100, z = 7}, -1) m = nil");
    ASSERT_TRUE(inFlight(m));
    const Point dest(200, 200);
    m->draw(dest, true, nullptr);
    // Far past the int range (3.2e9 pixels): the frame stops 2^30 off, far off any screen, on its side.
    EXPECT_THAT(takeFrames(),
                ::testing::ElementsAre(Drawn{ThingCategory::Missile, Arrow, 0, dest + Point(1 << 30, 0)}));
}

TEST_F(EffectMissileTest, EachDirectionHasItsFrame)
{
    const struct
    {
        int dx, dy;
        Kav::Direction direction;
        int xPattern, yPattern;
    } cases[] = {
        {0, -5, Kav::North, 1, 0},    {5, -5, Kav::NorthEast, 2, 0},  {5, -2, Kav::East, 2, 1},
        {5, 2, Kav::East, 2, 1},      {2, 5, Kav::South, 1, 2},       {-5, 5, Kav::SouthWest, 0, 2},
        {-5, 0, Kav::West, 0, 1},     {-5, -5, Kav::NorthWest, 0, 0}, {3, 4, Kav::SouthEast, 2, 2},
        {5, 3, Kav::SouthEast, 2, 2}, {1, -2, Kav::NorthEast, 2, 0},
    };
    for (const auto& c : cases) {
        const MissilePtr m = missile(Arrow, kHere, kHere.translated(c.dx, c.dy));
        EXPECT_EQ(m->getDirection(), c.direction) << c.dx << "," << c.dy;
        m->draw(Point(0, 0), true, nullptr);
        ASSERT_EQ(g_drawQueue->size(), 1u);
        EXPECT_EQ(dynamic_cast<const DrawQueueItemTexturedRect&>(*g_drawQueue->getItem(0)).getSrc(),
                  missileFrame(c.xPattern, c.yPattern))
            << c.dx << "," << c.dy;
        takeFrames();
    }
}

TEST_F(EffectMissileTest, AMissileToItsOwnSquareFliesEastForNoTimeAndGoesAtTheNextCycle)
{
    const MissilePtr m = missile(Arrow, kHere, kHere);
    EXPECT_EQ(m->getDirection(), Kav::East);
    EXPECT_EQ(m->getDuration(), 0.0f);
    EXPECT_EQ(m->getDelta(), Point(0, 0));
    g_map.addThing(m, kHere);
    m->draw(Point(50, 50), true, nullptr);
    EXPECT_THAT(takeFrames(), ::testing::ElementsAre(Drawn{ThingCategory::Missile, Arrow, 0, Point(50, 50)}));
    EXPECT_TRUE(inFlight(m));
    g_dispatcher.poll();
    EXPECT_FALSE(inFlight(m));

    // A floor outside the map lists nothing.
    const MissilePtr deep = missile(Arrow, Position(100, 100, 20), Position(101, 100, 20));
    g_map.addThing(deep, deep->getSource());
    EXPECT_TRUE(g_map.getFloorMissiles(20).empty());
    EXPECT_FALSE(g_map.removeThing(deep));
}

TEST_F(EffectMissileTest, AMissileAScriptSendsFromAnotherFloorStillLeavesTheMap)
{
    // Filed under floor 7, then given a path from floor 6: its removal must still find it.
    const MissilePtr m(new Missile);
    m->setId(Arrow);
    setGlobalObject("m", m);
    run(R"(
        m:setPath({x = 100, y = 100, z = 7}, {x = 102, y = 100, z = 7})
        g_map.addThing(m, {x = 100, y = 100, z = 7}, -1)
        m:setPath({x = 100, y = 100, z = 6}, {x = 101, y = 100, z = 6})
        m = nil
    )");
    ASSERT_EQ(g_map.getFloorMissiles(7).size(), 1u);
    advance(1000);
    EXPECT_TRUE(g_map.getFloorMissiles(7).empty());
    EXPECT_TRUE(g_map.getFloorMissiles(6).empty());
}

TEST_F(EffectMissileTest, AnEffectAScriptMovesStillLeavesItsTile)
{
    const EffectPtr e = effect(TenPhases);
    g_map.addThing(e, kHere);
    setGlobalObject("e", e);
    run("e:setPosition({x = 101, y = 100, z = 6}) e = nil");
    advance(750);
    EXPECT_FALSE(onTile(e));
    EXPECT_EQ(e->getPosition(), Position(101, 100, 6));
}

} // namespace
