/*
 * Checks how colours are read from names and hex text, written as hex, cut to 8-bit channels,
 * compared, and mapped to and from a colour cube. Channels are floats, and two conversions meet in
 * these tests: reading hex multiplies a byte by byteFactor, while the 8-bit form multiplies by 255
 * and truncates. They are not exact inverses, so expectations for hex input are built with the
 * same factor.
 */
#include <framework/stdext/cast.h>
#include <framework/stdext/color.h>
#include <gtest/gtest.h>

namespace {

struct Rgba
{
    int r, g, b, a;
};

Rgba bytes(const Color& c)
{
    return {c.r(), c.g(), c.b(), c.a()};
}

// A macro rather than a function, so that a failure is reported at the line of the calling test.
// The colour expression is evaluated once, and the loop wrapper makes the whole a single
// statement.
#define EXPECT_RGBA(color, R, G, B, A)                                                                                 \
    do {                                                                                                               \
        const Rgba got = bytes(color);                                                                                 \
        EXPECT_EQ(got.r, R);                                                                                           \
        EXPECT_EQ(got.g, G);                                                                                           \
        EXPECT_EQ(got.b, B);                                                                                           \
        EXPECT_EQ(got.a, A);                                                                                           \
    } while (0)

TEST(Color, ReaderAcceptsNamesAndHexForms)
{
    struct Case
    {
        const char* text;
        bool ok;
        Color expected;
    };
    const float k = Color::byteFactor;
    const Case cases[] = {
        {"red", true, Color::red},
        {" red", true, Color::red}, // the name's word extraction skips blanks
        {"Red", false, {}},
        {"red ", false, {}}, // recognised, but the text is not used up
        {"#ff0000", true, {255 * k, 0, 0, 255 * k}},
        {"#FF000080", true, {255 * k, 0, 0, 128 * k}},
        {"#zzzzzz", true, {0, 0, 0, 255 * k}}, // the pairs read as 0
        {" #ff0000", false, {}},
        {"#fff", false, {}},
        {"#ff00000", false, {}},
        {"#", false, {}},
        {"", false, {}},
        {"lightGray", true, Color::lightGray},
        {"orange", true, Color::orange},
    };
    for (const auto& c : cases) {
        // Blue is not expected by any row, so a reader that succeeds without storing a colour is
        // noticed.
        Color color = Color::blue;
        EXPECT_EQ(stdext::try_from_string(c.text, color), c.ok) << c.text;
        if (c.ok) {
            EXPECT_TRUE(color == c.expected) << c.text << " read as " << color;
            // The colour comparison is tolerant; this one allows only float rounding, which
            // separates a parsed alpha of 255 * 0.003921 = 0.999855 from the 1 of a named colour.
            EXPECT_FLOAT_EQ(color.aF(), c.expected.aF()) << c.text;
        }
    }
    EXPECT_FLOAT_EQ(Color::fromString("#ff0000").rF(), 0.999855f);
}

TEST(Color, HexWriterAndTheLossyRoundTrip)
{
    EXPECT_EQ(Color::white.toHexString(), "#ffffffff");
    EXPECT_EQ(Color::alpha.toHexString(), "#00000000");
    EXPECT_EQ(Color::orange.toHexString(), "#ff8c00ff");
    EXPECT_EQ(Color::darkRed.toHexString(), "#800000ff");
    // 0.003921 is a little under 1/255: every pass through the 8-bit form loses a step.
    EXPECT_EQ(Color::fromString("#ff0000").toHexString(), "#fe0000fe");
    // Traced for red: 254 * 0.003921 = 0.995934, times 255 is 253.96, truncated to 253, or fd.
    EXPECT_EQ(Color::fromString("#fe0000fe").toHexString(), "#fd0000fd");
}

TEST(Color, EightBitChannelsTruncateAndWrap)
{
    // Clamping would turn the last three channels into 255, 0 and 255, so these inputs tell it
    // apart from wrapping.
    Color c(0.5f, 1.5f, -0.01f, 2.0f);
    // int(channel * 255) toward zero, low 8 bits: 127.5 -> 127, 382.5 -> 126, -2.55 -> 254, 510 -> 254.
    EXPECT_RGBA(c, 127, 126, 254, 254);
}

TEST(Color, EqualityTolerance)
{
    // The tolerance lies between 0.0005 and 0.002 for red, and the last check differs in alpha
    // alone to show that alpha takes part.
    EXPECT_TRUE(Color(0.5f, 0.5f, 0.5f, 1) == Color(0.5005f, 0.5f, 0.5f, 1));
    EXPECT_TRUE(Color(0.5f, 0.5f, 0.5f, 1) != Color(0.502f, 0.5f, 0.5f, 1));
    EXPECT_TRUE(Color(0.5f, 0.5f, 0.5f, 1) != Color(0.5f, 0.5f, 0.5f, 0.99f));
}

TEST(Color, ColourCube)
{
    // An index is 36 * red + 6 * green + blue with levels 0 to 5, so 215 is 5, 5, 5. Indexes
    // outside 0 to 215 give black.
    EXPECT_TRUE(Color::fromCubeIndex(215) == Color::white);
    EXPECT_TRUE(Color::fromCubeIndex(216) == Color::black);
    EXPECT_TRUE(Color::fromCubeIndex(0) == Color::black);
    EXPECT_TRUE(Color::fromCubeIndex(-3) == Color::black);
    EXPECT_EQ(Color::white.toCubeIndex(), 215);
    // Each level is a step of 51: levels 1, 2 and 3 become 51, 102 and 153.
    EXPECT_RGBA(Color::fromCubeIndex(1 * 36 + 2 * 6 + 3), 51, 102, 153, 255);
    for (int i = 1; i <= 215; ++i)
        EXPECT_EQ(Color::fromCubeIndex(i).toCubeIndex(), i);
}

} // namespace
