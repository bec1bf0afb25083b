// The outfit palette: greys in column 0, hues across each row, white past the last index.
#include <client/view/Outfit.h>

#include <gtest/gtest.h>

namespace {

struct Rgb
{
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

Rgb bytes(const Color& c) { return {c.r(), c.g(), c.b()}; }

} // namespace

TEST(OutfitPalette, RowsOfGreysAndHuesThenWhite)
{
    struct Case
    {
        int index;
        int r, g, b;
    };
    const Case cases[] = {
        {0, 255, 255, 255}, {1, 255, 212, 191}, {19, 218, 218, 218}, {20, 191, 159, 143},
        {77, 255, 85, 0},   {114, 36, 36, 36},  {132, 127, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bytes(Outfit::paletteColor(c.index)), (Rgb{c.r, c.g, c.b})) << c.index;
    EXPECT_TRUE(Outfit::paletteColor(133) == Color::white);
    EXPECT_TRUE(Outfit::paletteColor(500) == Color::white);
    for (int i = -40; i < 133; ++i) { // a negative index runs through the same arithmetic
        const Color c = Outfit::paletteColor(i);
        EXPECT_FLOAT_EQ(c.aF(), 1.0f) << i;
    }
}
