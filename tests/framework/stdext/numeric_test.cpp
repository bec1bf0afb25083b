#include <framework/stdext/numeric.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(Math, RoundHalfAwayFromZero)
{
    const std::pair<double, double> cases[] = {{0.5, 1},  {-0.5, -1},  {2.5, 3}, {-2.5, -3},
                                               {2.49, 2}, {-2.49, -2}, {0, 0},   {1e15 + 0.5, 1e15 + 1}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(stdext::round(in), out) << in;
}

TEST(Math, RandomRangeStaysInsideItsBounds)
{
    bool seen[5] = {};
    for (int i = 0; i < 2000; ++i) {
        const int v = stdext::random_range(-2, 2);
        ASSERT_GE(v, -2);
        ASSERT_LE(v, 2);
        seen[v + 2] = true;
    }
    for (bool s : seen)
        EXPECT_TRUE(s);
    EXPECT_EQ(stdext::random_range(7, 7), 7);
    // Bounds in the wrong order and the full int range neither crash nor leave the range.
    const int swapped = stdext::random_range(3, 1);
    EXPECT_TRUE(swapped >= 1 && swapped <= 3);
    stdext::random_range(INT32_MIN, INT32_MAX);
    for (int i = 0; i < 2000; ++i) {
        const float f = stdext::random_range(1.0f, 2.0f);
        ASSERT_GE(f, 1.0f);
        ASSERT_LT(f, 2.0f);
    }
}

TEST(Math, OneSeedReplaysTheIntegerAndFloatPicks)
{
    // The rule on a generator of the test's own: draws of 2^31 and above are drawn again.
    std::mt19937 reference(2024);
    auto nextBelow2To31 = [&] {
        uint32 d;
        do {
            d = reference();
        } while (d >= 0x80000000u);
        return d;
    };
    stdext::seed_random(2024);
    std::vector<int> picks;
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(stdext::random_range(-3, 9), -3 + int(nextBelow2To31() % 13)) << i;
        // A float pick takes the next draw of the same generator.
        const float f = stdext::random_range(0.0f, 1.0f);
        EXPECT_EQ(f, float(reference()) * 0x1p-32f) << i;
        picks.push_back(stdext::random_range(0, 1000));
        nextBelow2To31();
    }
    stdext::seed_random(2024);
    for (int i = 0; i < 50; ++i) {
        stdext::random_range(-3, 9);
        stdext::random_range(0.0f, 1.0f);
        EXPECT_EQ(stdext::random_range(0, 1000), picks[i]) << i;
    }
}

// The definition, reduced after every byte.
uint32 naive_adler32(const std::string& data)
{
    uint32 a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

TEST(Math, Adler32)
{
    EXPECT_EQ(stdext::adler32(nullptr, 0), 1u);
    EXPECT_EQ(stdext::adler32("Wikipedia", 9), 0x11E60398u);
    // Long runs of 0xFF cross the 5552-byte reduction blocks at their worst case.
    for (size_t size : {1u, 7u, 5551u, 5552u, 5553u, 100000u}) {
        const std::string data(size, '\xFF');
        EXPECT_EQ(stdext::adler32(data.data(), size), naive_adler32(data)) << size;
    }
}

} // namespace
