// Animators: the file block read and written back, the phase walk on the frame clock (loops,
// back and forth, synchronous phases), setting and resetting phases, and the shared seed of
// phaseAfterTime.
#include <client/data/Animator.h>
#include <framework/core/Clock.h>
#include <framework/core/Timer.h>
#include <framework/resources/FileStream.h>
#include <framework/stdext/numeric.h>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <stdexcept>
#include <support/Errors.h>
#include <support/LittleEndian.h>
#include <vector>

namespace {

struct Durations
{
    uint32_t minimum;
    uint32_t maximum;
};

std::string block(int mode, int32_t loopCount, int8_t startPhase, const std::vector<Durations>& durations)
{
    std::string bytes;
    standin::putLE(bytes, mode, 1);
    standin::putLE(bytes, static_cast<uint32_t>(loopCount), 4);
    standin::putLE(bytes, static_cast<uint8_t>(startPhase), 1);
    for (const auto& d : durations) {
        standin::putLE(bytes, d.minimum, 4);
        standin::putLE(bytes, d.maximum, 4);
    }
    return bytes;
}

FileStreamPtr memoryStream(const std::string& bytes = {})
{
    return FileStreamPtr(new FileStream("animator.bin", bytes));
}

AnimatorPtr animatorOf(int phases, const std::string& bytes)
{
    AnimatorPtr animator(new Animator);
    animator->unserialize(phases, memoryStream(bytes));
    return animator;
}

std::string serialized(const Animator& animator)
{
    const FileStreamPtr out = memoryStream();
    animator.serialize(out);
    std::string bytes(out->size(), '\0');
    out->seek(0);
    out->read(bytes.data(), 1, out->size());
    return bytes;
}

class AnimatorTest : public ::testing::Test
{
protected:
    static void setMillis(ticks_t millis) { g_clock.updateTo(millis * 1000); }
    void SetUp() override { setMillis(10000); }
    void TearDown() override { g_clock.update(); }
};

TEST_F(AnimatorTest, BlockIsReadAndWrittenBack)
{
    const AnimatorPtr animator = animatorOf(2, block(0, 0, -1, {{100, 200}, {300, 300}}));
    EXPECT_TRUE(animator->isAsync());
    EXPECT_EQ(animator->getLoopCount(), 0);
    EXPECT_EQ(animator->getStartPhase(), -1);
    ASSERT_EQ(animator->getPhaseDurations().size(), 2u);
    EXPECT_EQ(animator->getPhaseDurations()[0].minimum, 100);
    EXPECT_EQ(animator->getPhaseDurations()[0].range, 100);
    EXPECT_EQ(animator->getPhaseDurations()[1].range, 0);
    EXPECT_EQ(animator->getTotalDuration(), 500);

    const struct
    {
        std::string in;
        std::string out;
    } cases[] = {
        {block(0, 0, -1, {{100, 200}, {300, 300}}), block(0, 0, -1, {{100, 200}, {300, 300}})},
        // Any mode but 0 is synchronous and comes back as 1; a maximum below the minimum as the minimum.
        {block(7, -1, 2, {{50, 10}, {0, 0}, {INT32_MAX, INT32_MAX}}),
         block(1, -1, 2, {{50, 50}, {0, 0}, {INT32_MAX, INT32_MAX}})},
        {block(1, 3, 0, {{1, 2}, {3, 4}}), block(1, 3, 0, {{1, 2}, {3, 4}})},
    };
    for (const auto& c : cases) {
        const int phases = static_cast<int>((c.in.size() - 6) / 8);
        EXPECT_EQ(serialized(*animatorOf(phases, c.in)), c.out);
    }
}

TEST_F(AnimatorTest, StartPhaseIsRandomWhenNegativeOrBeyondThePhases)
{
    std::set<int> negative, beyond;
    for (int i = 0; i < 200; ++i) {
        negative.insert(animatorOf(2, block(0, 0, -1, {{100, 100}, {100, 100}}))->getPhase());
        beyond.insert(animatorOf(2, block(0, 0, 5, {{100, 100}, {100, 100}}))->getPhase());
    }
    EXPECT_EQ(negative, (std::set<int>{0, 1}));
    EXPECT_EQ(beyond, (std::set<int>{0, 1}));
    EXPECT_EQ(animatorOf(2, block(0, 0, 1, {{100, 100}, {100, 100}}))->getPhase(), 1);
}

TEST_F(AnimatorTest, SeededGeneratorReplaysRandomStartsAndDurations)
{
    // What the program's generator gives after the seed: a draw below 2^31, then its remainder.
    std::mt19937 reference(77);
    auto pick = [&](int count) {
        uint32_t d;
        do {
            d = reference();
        } while (d >= 0x80000000u);
        return int(d % uint32_t(count));
    };
    stdext::seed_random(77);
    const AnimatorPtr animator = animatorOf(5, block(0, 0, -1, {{100, 140}, {10, 10}, {10, 10}, {10, 10}, {10, 10}}));
    EXPECT_EQ(animator->getPhase(), pick(5));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(animator->getPhaseDuration(0), 100 + pick(41)) << i;
}

TEST_F(AnimatorTest, BadBlocksFailClearlyAndChangeNothing)
{
    const std::string good = block(0, 4, 1, {{100, 100}, {200, 200}});
    const AnimatorPtr animator = animatorOf(2, good);
    const std::string before = serialized(*animator);

    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_EQ(thrownMessage([&] { animator->unserialize(2, memoryStream(good.substr(0, cut))); }),
                  "in file 'animator.bin': read failed")
            << "cut at " << cut;

    EXPECT_EQ(thrownMessage([&] {
                  animator->unserialize(2, memoryStream(block(0, 0, 0, {{1, 2}, {0x80000000u, 1}})));
              }),
              "invalid animation phase duration 2147483648 at phase 1");
    EXPECT_EQ(thrownMessage([&] { animator->unserialize(0, memoryStream(good)); }), "invalid animation phase count 0");

    EXPECT_EQ(serialized(*animator), before);
    EXPECT_EQ(animator->getPhase(), 1);
}

TEST_F(AnimatorTest, PhaseDurationsPickWithinTheRange)
{
    const AnimatorPtr animator = animatorOf(2, block(0, 0, 0, {{100, 102}, {7, 7}}));
    std::set<int> picks;
    for (int i = 0; i < 2000; ++i)
        picks.insert(animator->getPhaseDuration(0));
    EXPECT_EQ(picks, (std::set<int>{100, 101, 102}));
    EXPECT_EQ(animator->getPhaseDuration(1), 7);
    EXPECT_THROW(animator->getPhaseDuration(-1), std::out_of_range);
    EXPECT_THROW(animator->getPhaseDuration(2), std::out_of_range);
}

// Async animators with phases of 100 ms, stepped one phase length at a time.
TEST_F(AnimatorTest, LoopCountsShapeThePhaseWalk)
{
    const struct
    {
        int32_t loopCount;
        std::vector<int> phases;
        bool complete;
    } cases[] = {
        {0, {0, 1, 2, 0, 1, 2, 0, 1}, false},
        {2, {0, 1, 2, 0, 1, 2, 2, 2, 2}, true},
        {1, {0, 1, 2, 2, 2}, true},
        {-1, {0, 1, 2, 1, 0, 1, 2, 1, 0}, false},
    };
    for (const auto& c : cases) {
        setMillis(10000);
        const AnimatorPtr animator = animatorOf(3, block(0, c.loopCount, 0, {{100, 100}, {100, 100}, {100, 100}}));
        animator->resetAnimation();
        std::vector<int> seen;
        for (size_t i = 0; i < c.phases.size(); ++i) {
            setMillis(10000 + 100 * static_cast<ticks_t>(i));
            seen.push_back(animator->currentPhase());
        }
        EXPECT_EQ(seen, c.phases) << "loop count " << c.loopCount;
        EXPECT_EQ(animator->isComplete(), c.complete) << "loop count " << c.loopCount;
    }
}

TEST_F(AnimatorTest, CurrentPhaseCarriesTheTimeOver)
{
    const AnimatorPtr animator = animatorOf(3, block(0, 0, 0, {{100, 100}, {200, 200}, {300, 300}}));
    animator->resetAnimation();

    setMillis(10060);
    EXPECT_EQ(animator->currentPhase(), 0);
    EXPECT_EQ(animator->currentPhase(), 0); // the same millisecond again changes nothing
    // 40 ms were left of phase 0: 130 ms later 90 ms of phase 1 are spent.
    setMillis(10190);
    EXPECT_EQ(animator->currentPhase(), 1);
    setMillis(10299);
    EXPECT_EQ(animator->currentPhase(), 1);
    setMillis(10300);
    EXPECT_EQ(animator->currentPhase(), 2);
    // Overshooting the next phase too: an async animator takes one phase per update.
    setMillis(12000);
    EXPECT_EQ(animator->currentPhase(), 0);
    setMillis(12001);
    EXPECT_EQ(animator->currentPhase(), 1);
}

TEST_F(AnimatorTest, SynchronousAnimatorsFollowTheClock)
{
    // Spans 0-100, 100-300 and 300-600 of every 600 ms.
    const AnimatorPtr animator = animatorOf(3, block(1, 0, 0, {{100, 100}, {200, 200}, {300, 300}}));
    const struct
    {
        ticks_t now;
        int phase;
    } cases[] = {{6000, 0}, {6099, 0}, {6100, 1}, {6299, 1}, {6300, 2}, {6599, 2}, {7150, 2}, {7210, 0}};
    for (const auto& c : cases) {
        setMillis(c.now);
        animator->syncPhaseToClock();
        EXPECT_EQ(animator->getPhase(), c.phase) << c.now;
    }

    // Setting a phase, resetting, and falling behind all put it where the clock says.
    setMillis(6150);
    animator->setPhase(2);
    EXPECT_EQ(animator->getPhase(), 1);
    setMillis(6350);
    animator->resetAnimation();
    EXPECT_EQ(animator->getPhase(), 2);
    setMillis(8050); // the next phase would be 0, but the clock is in phase 1 by now
    EXPECT_EQ(animator->currentPhase(), 1);
    setMillis(8120);
    EXPECT_EQ(animator->currentPhase(), 2);
}

TEST_F(AnimatorTest, SynchronousAnimatorWithoutDurationHoldsItsFirstPhase)
{
    const AnimatorPtr animator = animatorOf(3, block(1, 0, 2, {{0, 0}, {0, 0}, {0, 0}}));
    EXPECT_EQ(animator->getTotalDuration(), 0);
    for (ticks_t now : {10000, 10001, 10500}) {
        setMillis(now);
        EXPECT_EQ(animator->currentPhase(), 0);
    }
    animator->setPhase(2);
    EXPECT_EQ(animator->getPhase(), 0);
}

TEST_F(AnimatorTest, SetPhaseOfAnAsyncAnimator)
{
    const struct
    {
        int requested;
        std::set<int> phases;
    } cases[] = {
        {255, {0}}, {254, {0, 1, 2, 3}}, {2, {2}}, {3, {3}}, {4, {1}}, {-3, {1}}, {100, {1}},
    };
    for (const auto& c : cases) {
        std::set<int> seen;
        for (int i = 0; i < 200; ++i) {
            const AnimatorPtr animator =
                animatorOf(4, block(0, 1, 1, {{100, 100}, {100, 100}, {100, 100}, {100, 100}}));
            animator->setPhase(3); // leaves phase 1 so that every request is a change
            animator->setPhase(c.requested);
            seen.insert(animator->getPhase());
        }
        EXPECT_EQ(seen, c.phases) << c.requested;
    }

    // A new phase starts its full duration and clears a finished run.
    const AnimatorPtr animator = animatorOf(2, block(0, 1, 0, {{100, 100}, {100, 100}}));
    animator->resetAnimation();
    setMillis(10100);
    animator->currentPhase();
    setMillis(10200);
    animator->currentPhase();
    ASSERT_TRUE(animator->isComplete());
    animator->setPhase(0);
    EXPECT_FALSE(animator->isComplete());
    setMillis(10299);
    EXPECT_EQ(animator->currentPhase(), 0);
    setMillis(10300);
    EXPECT_EQ(animator->currentPhase(), 1);
}

TEST_F(AnimatorTest, ResetStartsOverFromTheStartPhase)
{
    const AnimatorPtr animator = animatorOf(3, block(0, -1, 1, {{100, 100}, {100, 100}, {100, 100}}));
    animator->resetAnimation();
    for (ticks_t t = 100; t <= 300; t += 100) { // 1, 2, then back to 1 and 0
        setMillis(10000 + t);
        animator->currentPhase();
    }
    ASSERT_EQ(animator->getPhase(), 0);
    animator->resetAnimation();
    EXPECT_EQ(animator->getPhase(), 1);
    setMillis(10400);
    EXPECT_EQ(animator->currentPhase(), 2); // forward again
}

TEST_F(AnimatorTest, SuccessorsOfLoopsAndBackAndForth)
{
    const AnimatorPtr loop = animatorOf(3, block(0, 2, 2, {{1, 1}, {1, 1}, {1, 1}}));
    EXPECT_EQ(loop->loopPhase(), 0); // a second pass begins
    EXPECT_EQ(loop->loopPhase(), 2); // the passes are used up

    const AnimatorPtr endless = animatorOf(3, block(0, 0, 2, {{1, 1}, {1, 1}, {1, 1}}));
    EXPECT_EQ(endless->loopPhase(), 0);

    const AnimatorPtr pingPong = animatorOf(3, block(0, -1, 2, {{1, 1}, {1, 1}, {1, 1}}));
    EXPECT_EQ(pingPong->pingPongPhase(), 1);
    pingPong->setPhase(0);
    EXPECT_EQ(pingPong->pingPongPhase(), 1); // turned forward at the start

    // One phase has nowhere to go: the walk ends there instead of reaching phase -1.
    const AnimatorPtr single = animatorOf(1, block(0, -1, 0, {{100, 100}}));
    single->resetAnimation();
    setMillis(10500);
    EXPECT_EQ(single->currentPhase(), 0);
    EXPECT_TRUE(single->isComplete());
}

int32_t nextSeed(int32_t seed)
{
    return static_cast<int32_t>(static_cast<uint32_t>(seed) * 7u + 11u);
}

TEST_F(AnimatorTest, PhaseAfterTimeWalksThePhasesWithTheSharedSeed)
{
    const AnimatorPtr fixed = animatorOf(3, block(0, 0, 0, {{100, 100}, {100, 100}, {100, 100}}));
    const AnimatorPtr ranged = animatorOf(2, block(0, 0, 0, {{500, 1500}, {500, 1500}}));

    setMillis(10000);
    MilliTimer timer;
    setMillis(10150);
    int32_t seed = Animator::phaseSeed();
    EXPECT_EQ(fixed->phaseAfterTime(timer, 0), 1);
    EXPECT_EQ(timer.ticksElapsed(), 50); // the time already spent in phase 1
    seed = nextSeed(nextSeed(seed));
    EXPECT_EQ(Animator::phaseSeed(), seed); // every phase visited moves the seed on

    EXPECT_EQ(fixed->phaseAfterTime(timer, 3), 0); // start at the phase count
    EXPECT_EQ(Animator::phaseSeed(), seed);

    setMillis(10500);
    const ticks_t start = timer.startTicks();
    EXPECT_EQ(fixed->phaseAfterTime(timer, 1), 0); // all phases used up: the timer stays
    EXPECT_EQ(timer.startTicks(), start);
    seed = nextSeed(nextSeed(seed));
    EXPECT_EQ(Animator::phaseSeed(), seed);

    // The other animator picks its durations from the same seed, past the point where it turns
    // negative and the truncating remainder drops a duration below its minimum.
    bool belowMinimum = false;
    for (int i = 0; i < 40; ++i) {
        const int first = 500 + seed % 1000;
        seed = nextSeed(seed);
        int expected = 0;
        if (first <= 499) {
            const int second = 500 + seed % 1000;
            seed = nextSeed(seed);
            expected = second > 499 - first ? 1 : 0;
        }
        MilliTimer t;
        setMillis(t.startTicks() + 499);
        EXPECT_EQ(ranged->phaseAfterTime(t, 0), expected) << "first duration " << first;
        EXPECT_EQ(Animator::phaseSeed(), seed);
        belowMinimum = belowMinimum || first < 500;
    }
    EXPECT_TRUE(belowMinimum);
}

} // namespace
