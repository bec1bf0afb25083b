// The light map's data and its texels computed on the CPU: the fall-off of one source by distance,
// the colour cube, the merging of repeated sources, the first-source table that lets solid ground
// hide deeper floors' lights, the ambient colour and the shared pixel buffer.
#include <client/view/LightView.h>
#include <framework/graphics/DrawQueue.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int kS = 32; // no sprites loaded: the classic size
const Size kDimension(18, 14);
constexpr uint8 kWhite = 215;

LightView makeLight(const Color& ambient = Color::black, float intensity = 0.0f)
{
    return LightView(nullptr, kDimension, Rect(0, 0, 480, 352), Rect(32, 32, 480, 352), ambient, intensity);
}

Point centreOf(int x, int y)
{
    return Point(x * kS + kS / 2, y * kS + kS / 2);
}

struct Texel
{
    int r, g, b, a;
    bool operator==(const Texel&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Texel& t)
{
    return out << "(" << t.r << ", " << t.g << ", " << t.b << ", " << t.a << ")";
}

Texel texelAt(const std::vector<uint8>& pixels, int x, int y)
{
    const size_t i = (size_t(y) * kDimension.width() + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

std::vector<uint8> texelsOf(const LightView& light)
{
    std::vector<uint8> pixels;
    light.computeTexels(pixels);
    return pixels;
}

TEST(LightView, WhiteSourceFallsOffByTilesFromItsCentre)
{
    struct Case
    {
        Point offset; // from the texel's centre, in pixels
        uint8 intensity;
        int channel;
    };
    const Case cases[] = {
        {{0, 0}, 5, 255},     {{32, 0}, 5, 204},    {{0, 64}, 5, 153},   {{96, 0}, 5, 102},
        {{0, 128}, 5, 51},    {{156, 9}, 5, 5},     // about 4.9 tiles
        {{158, 0}, 5, 3},     {{159, 0}, 5, 0},     // 4.94 tiles is still lit, 4.97 no longer
        {{160, 0}, 5, 0},     {{-16, 0}, 5, 229},   // 5 tiles; half a tile west
        {{3200, 0}, 255, 255}, {{0, 0}, 0, 0},      // saturated 100 tiles away; intensity 0 lights nothing
    };
    for (const Case& c : cases) {
        LightView light = makeLight();
        light.addLightSource(centreOf(2, 3) + c.offset, kWhite, c.intensity);
        const std::vector<uint8> pixels = texelsOf(light);
        EXPECT_EQ(texelAt(pixels, 2, 3), (Texel{c.channel, c.channel, c.channel, 255}))
            << c.offset.x << "," << c.offset.y << " intensity " << int(c.intensity);
    }
}

TEST(LightView, ColoursComeFromTheCubeAndOutsideItLightNothing)
{
    struct Case
    {
        uint8 color;
        Texel texel;
    };
    const Case cases[] = {
        {1, {0, 0, 51, 255}},     {6, {0, 51, 0, 255}},   {36, {51, 0, 0, 255}}, {210, {255, 255, 0, 255}},
        {0, {0, 0, 0, 255}},      {216, {0, 0, 0, 255}},  {255, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        LightView light = makeLight();
        light.addLightSource(centreOf(5, 1), c.color, 200);
        EXPECT_EQ(texelAt(texelsOf(light), 5, 1), c.texel) << "colour " << int(c.color);
    }
    // Each channel takes the larger of the ambient light and every source.
    LightView light = makeLight(Color(0.5f, 0.2f, 0.0f), 1.0f);
    light.addLightSource(centreOf(0, 0), 1, 5);  // blue 51
    light.addLightSource(centreOf(0, 0), 36, 5); // red 51, below the ambient red
    EXPECT_EQ(texelAt(texelsOf(light), 0, 0), (Texel{127, 51, 51, 255}));
}

TEST(LightView, OnlyConsecutiveRegistrationsOfOneLightMerge)
{
    LightView light = makeLight();
    light.addLightSource(Point(10, 10), 7, 3);
    light.addLightSource(Point(10, 10), 7, 6);
    light.addLightSource(Point(10, 10), 7, 2);
    ASSERT_EQ(light.getLightSources().size(), 1u);
    EXPECT_EQ(light.getLightSources()[0].intensity, 6);

    light.addLightSource(Point(10, 10), 8, 1); // another colour
    light.addLightSource(Point(11, 10), 8, 1); // another point
    light.addLightSource(Point(10, 10), 7, 9); // the first again, not consecutive
    ASSERT_EQ(light.getLightSources().size(), 4u);
    EXPECT_EQ(light.getLightSources()[0].intensity, 6);
    EXPECT_EQ(light.getLightSources()[3].intensity, 9);
}

TEST(LightView, SolidGroundOfAnUpperFloorHidesTheLightsOfDeeperFloors)
{
    LightView light = makeLight();
    light.addLightSource(centreOf(4, 4), kWhite, 5); // registered while the deeper floor was drawn
    const uint64 upperStart = light.getLightSources().size();
    // The upper floor's ground covers tile (4, 4) only; its own light shines from the west.
    light.setFieldBrightness(centreOf(4, 4) - Point(10, 10), upperStart);
    light.addLightSource(centreOf(2, 4), kWhite, 5);
    // Points off the table change nothing: not wrapped to the next row, not clamped into the first.
    for (const Point& off : {Point(kDimension.width() * kS, 0), Point(0, kDimension.height() * kS), Point(-1, 40),
                             Point(40, -1)})
        light.setFieldBrightness(off, 99);

    const std::vector<uint8> pixels = texelsOf(light);
    EXPECT_EQ(texelAt(pixels, 4, 4), (Texel{153, 153, 153, 255})) << "only the upper floor's light, two tiles away";
    EXPECT_EQ(texelAt(pixels, 5, 4), (Texel{204, 204, 204, 255})) << "both lights beside the ground";
    for (size_t i = 0; i < light.getTileLights().size(); ++i)
        EXPECT_EQ(light.getTileLights()[i].start, i == 4 * 18 + 4 ? upperStart : 0u) << i;
}

TEST(LightView, AmbientFillsEveryTexelAndTheBufferOnlyGrows)
{
    // Underground without light: black, opaque.
    std::vector<uint8> pixels(10, 7);
    makeLight().computeTexels(pixels);
    ASSERT_EQ(pixels.size(), size_t(18 * 14 * 4));
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 18; ++x)
            ASSERT_EQ(texelAt(pixels, x, y), (Texel{0, 0, 0, 255})) << x << "," << y;

    // The ambient channels are truncated; a larger buffer keeps its size and its tail.
    const Color ambient = Color::fromCubeIndex(215 - 36); // (0.8, 1, 1)
    std::vector<uint8> large(18 * 14 * 4 + 8, 7);
    makeLight(Color(ambient.rF() * 0.5f, ambient.gF() * 0.5f, ambient.bF() * 0.5f), 0.5f).computeTexels(large);
    ASSERT_EQ(large.size(), size_t(18 * 14 * 4 + 8));
    EXPECT_EQ(texelAt(large, 17, 13), (Texel{102, 127, 127, 255}));
    EXPECT_EQ(large.back(), 7);
}

TEST(LightView, IsADrawQueueItemTheQueueOwns)
{
    DrawQueue queue;
    auto* light = new LightView(nullptr, kDimension, Rect(0, 0, 10, 10), Rect(0, 0, 10, 10), Color::black, 0.0f);
    queue.add(light);
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.getItem(0), light);
    EXPECT_FALSE(light->getTexture());
    EXPECT_EQ(light->getColor(), Color::white);
    EXPECT_FALSE(light->batch());
    EXPECT_EQ(light->getSpriteSize(), kS);
    EXPECT_EQ(light->getTileLights().size(), size_t(18 * 14));
}

} // namespace
