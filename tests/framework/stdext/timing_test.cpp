/*
 * Checks the clocks, the sleeps and the date texts without relying on exact durations. Readings
 * are compared only by order or sign, so a slow machine cannot fail them.
 */
#include <ctime>
#include <framework/stdext/ticks.h>
#include <framework/stdext/timing.h>
#include <gtest/gtest.h>
#include <regex>

namespace {

// Read while this file's globals are initialised, before main: the start point must already be usable.
const ticks_t g_microsBeforeMain = stdext::micros();

TEST(Time, MonotonicCountersFromTheStartPoint)
{
    EXPECT_GE(g_microsBeforeMain, 0);
    const ticks_t a = stdext::micros();
    const ticks_t b = stdext::micros();
    // Equal readings pass, since two calls can fall within one microsecond.
    EXPECT_GE(a, g_microsBeforeMain);
    EXPECT_GE(b, a);
    EXPECT_GE(stdext::millis(), 0);
}

TEST(Time, TickSpansInWholeMicroseconds)
{
    const uint64 start = stdext::ticks();
    EXPECT_EQ(stdext::ticks_to_micros(start, start), 0u);
    // The end comes first and the start second; a plain unsigned difference would wrap to a huge
    // span here.
    EXPECT_EQ(stdext::ticks_to_micros(start + 100, start), 0u) << "a later start reads as no time";
    EXPECT_LT(stdext::ticks_to_micros(start, start + 1), 1u) << "one tick is less than a microsecond";
}

TEST(Time, SleepsOfNothingReturn)
{
    // INT64_MIN can be neither negated nor scaled to a finer unit without overflow.
    for (int64 v : {int64(0), int64(-5), INT64_MIN}) {
        stdext::millisleep(v);
        stdext::microsleep(v);
    }
    stdext::microsleep(1);
}

TEST(Time, DateTexts)
{
    const std::regex shape(R"([A-Z][a-z]{2} \d{2} \d{4} \d{2}:\d{2}:\d{2})");
    EXPECT_TRUE(std::regex_match(stdext::date_time_string(), shape)) << stdext::date_time_string();
    // Only the shape is compared, as the text for 0 depends on the time zone.
    EXPECT_TRUE(std::regex_match(stdext::format_date_time(0), shape));
    std::tm local{};
    const std::time_t t = 1700000000;
    // The expected text is built in the machine's own zone, so the comparison holds anywhere.
    localtime_r(&t, &local);
    char expected[32];
    std::strftime(expected, sizeof(expected), "%b %d %Y %H:%M:%S", &local);
    EXPECT_EQ(stdext::format_date_time(1700000000), expected);
    const int64 now = stdext::time();
    EXPECT_GT(now, 1700000000);
}

} // namespace
