// The light map drawn on the GPU over a white map: underground without light it turns the map black,
// a white source keeps its own tile white and fades with the distance, and the source rectangle picks
// the texels under the destination.
#include <client/view/LightView.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/graphics_test_support.h>

namespace {

constexpr int kS = 32; // no sprites loaded: the classic size
const Size kDimension(18, 14);
const Rect kWhole(0, 0, 18 * kS, 14 * kS);
constexpr uint8 kWhite = 215;

class LightViewDrawTest : public ::testing::Test
{
protected:
    void SetUp() override { GFX_REQUIRE_GL(); }

    // The pixel under the centre of tile (x, y) after the light view was drawn over white.
    static gfxtest::RGBA drawnOverWhite(LightView& light, gfxtest::Canvas& canvas, int x, int y)
    {
        canvas.begin(Color::white);
        light.draw();
        canvas.end();
        return canvas.at(x * kS + kS / 2, y * kS + kS / 2);
    }
    static void expectNear(const gfxtest::RGBA& actual, int channel, const char* what)
    {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(actual[c], channel, 2) << what << " channel " << c;
    }
};

TEST_F(LightViewDrawTest, UndergroundWithoutLightTheMapIsBlackAndALitTileStaysWhite)
{
    gfxtest::Canvas canvas(kWhole.size());
    const TexturePtr texture(new Texture(kDimension, true));
    {
        LightView dark(texture, kDimension, kWhole, kWhole, Color::black, 0.0f);
        for (const Point& tile : {Point(0, 0), Point(9, 7), Point(17, 13)})
            expectNear(drawnOverWhite(dark, canvas, tile.x, tile.y), 0, "underground, no light");
    }
    LightView lit(texture, kDimension, kWhole, kWhole, Color::black, 0.0f);
    lit.addLightSource(Point(9 * kS + kS / 2, 7 * kS + kS / 2), kWhite, 5);
    expectNear(drawnOverWhite(lit, canvas, 9, 7), 255, "the source's own tile");
    // Three tiles away: (5 - 3) x 0.2 = 0.4 of white at the tile's centre.
    expectNear(canvas.at(12 * kS + kS / 2, 7 * kS + kS / 2), 102, "three tiles east");
    expectNear(canvas.at(0 * kS + kS / 2, 0 * kS + kS / 2), 0, "out of reach");
}

TEST_F(LightViewDrawTest, TheSourceRectangleChoosesTheTexelsUnderTheDestination)
{
    // Only tiles 1 to 16 by 1 to 12 are shown, stretched over the whole canvas.
    gfxtest::Canvas canvas(kWhole.size());
    const TexturePtr texture(new Texture(kDimension, true));
    const Rect src(kS, kS, 16 * kS, 12 * kS);
    LightView lit(texture, kDimension, kWhole, src, Color::black, 0.0f);
    lit.addLightSource(Point(kS + kS / 2, kS + kS / 2), kWhite, 1); // lights tile (1, 1) only: 0.2
    canvas.begin(Color::white);
    lit.draw();
    canvas.end();
    // The canvas shows 16 x 12 tiles of 36 x 37.33 pixels; tile (1, 1) lies at its top-left.
    EXPECT_NEAR(canvas.at(18, 18)[0], 51, 3);
    EXPECT_NEAR(canvas.at(kWhole.width() - 2, kWhole.height() - 2)[0], 0, 2);
}

} // namespace
