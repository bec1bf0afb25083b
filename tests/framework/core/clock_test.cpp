/*
 * Checks the cached program clock and the timer built on it. The tests share the global g_clock,
 * and each sets it with updateTo first, so no reading left by another test matters.
 */
#include <framework/core/Clock.h>
#include <framework/core/Timer.h>
#include <framework/stdext/timing.h>

#include <gtest/gtest.h>

namespace {

TEST(ClockTest, UpdateCachesOneReadingInThreeUnits)
{
    struct Case
    {
        ticks_t micros;
        ticks_t millis;
        float seconds;
    };
    // Milliseconds are cut, not rounded: 999 microseconds give 0 and 1234567 give 1234.
    const Case cases[] = {
        {0, 0, 0.0f},
        {999, 0, 0.000999f},
        {1234567, 1234, 1.234567f},
        {ticks_t{3000000000000}, 3000000000, 3000000.0f}, // past the 32-bit range of milliseconds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.micros);
        g_clock.updateTo(c.micros);
        EXPECT_EQ(g_clock.micros(), c.micros);
        EXPECT_EQ(g_clock.millis(), c.millis);
        EXPECT_FLOAT_EQ(g_clock.seconds(), c.seconds);
    }
}

TEST(ClockTest, UpdateReadsTheProgramClockAndRealTimeIsNotCached)
{
    g_clock.updateTo(0);
    g_clock.update();
    const ticks_t cached = g_clock.micros();
    EXPECT_GT(cached, 0);
    // Equality is allowed, since both readings may fall within the same microsecond.
    EXPECT_GE(g_clock.realMicros(), cached);
    EXPECT_GE(g_clock.realMillis(), cached / 1000);
}

TEST(MilliTimerTest, MeasuresOnTheCachedClockOnly)
{
    g_clock.updateTo(5000000);
    MilliTimer timer;
    // However much real time passes, nothing has elapsed until the clock is updated.
    stdext::millisleep(3);
    EXPECT_EQ(timer.ticksElapsed(), 0);

    // The timer started at 5000 ms and the clock now reads 5250, so 250 have elapsed; timeElapsed
    // includes its bound, hence true for 250 and false for 251.
    g_clock.updateTo(5250000);
    EXPECT_EQ(timer.ticksElapsed(), 250);
    EXPECT_TRUE(timer.timeElapsed(250));
    EXPECT_FALSE(timer.timeElapsed(251));

    timer.stop();
    EXPECT_TRUE(timer.isStopped());
    timer.restart();
    EXPECT_FALSE(timer.isStopped());
    EXPECT_EQ(timer.ticksElapsed(), 0);

    // Moving the start back makes it read as started earlier.
    timer.setStartTicks(timer.startTicks() - 40);
    // The restart put the start at 5250; moved to 5210, it reads 40.
    EXPECT_EQ(timer.ticksElapsed(), 40);
}

} // namespace
