// The outfit items on the GPU: a picture whose mask has yellow, red, green and blue quarters, recorded by
// Outfit::draw and replayed into a frame buffer, comes out in the outfit's palette colours times the
// picture, drawn directly, through the atlas and through a named program; the pixels read back.
#include <client/view/Outfit.h>
#include <client/view/OutfitItems.h>
#include <framework/graphics/Atlas.h>
#include <framework/graphics/Graphics.h>
#include <framework/graphics/ShaderManager.h>
#include <framework/graphics/ShaderProgram.h>
#include <framework/graphics/graphics_test_support.h>
#include <support/OutfitTypes.h>

using namespace outfittest;
using gfxtest::RGBA;

namespace {

// The picture under the mask: full red and blue, half green.
const std::string kBase("\xFF\x80\xFF", 3);

class OutfitItemsTest : public OutfitTypesTest
{
protected:
    void SetUp() override
    {
        // Set up first: a skipped test is still torn down.
        OutfitTypesTest::SetUp();
        GFX_REQUIRE_GL();
        useSprites("mask.spr", maskSprites(kBase));
        g_atlas.reset();
    }

    static Outfit masked(int head, int body, int legs, int feet, const std::string& shader = "")
    {
        Outfit outfit;
        outfit.setId(Masked);
        outfit.setHead(head), outfit.setBody(body), outfit.setLegs(legs), outfit.setFeet(feet);
        outfit.setShader(shader);
        return outfit;
    }
    static void record(const Outfit& outfit, int x)
    {
        Point dest(x, 0);
        outfit.draw(dest, Kav::North, 0, false, nullptr, false); // one x pattern
    }
    // Palette colour `index` times the picture.
    static RGBA expected(int index)
    {
        const Color c = Outfit::paletteColor(index);
        return {int(c.rF() * 255.0f + 0.5f), int(c.gF() * 0x80 + 0.5f), int(c.bF() * 255.0f + 0.5f), 255};
    }
    static void expectNear(const RGBA& actual, const RGBA& wanted, const std::string& where)
    {
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(actual[i], wanted[i], 2) << where << " channel " << i;
    }
    // Each quarter of the 32-pixel frame at x against the colours of head, body, legs and feet.
    static void expectQuarters(gfxtest::Canvas& canvas, int x, const int (&colors)[4])
    {
        const auto pixels = canvas.pixels();
        const int width = canvas.buffer()->getSize().width();
        const Point corners[4] = {{0, 0}, {16, 0}, {0, 16}, {16, 16}};
        for (int part = 0; part < 4; ++part)
            for (const Point& inside : {Point(0, 0), Point(15, 15)}) {
                const Point p = Point(x, 0) + corners[part] + inside;
                expectNear(gfxtest::pixelAt(pixels, width, p.x, p.y), expected(colors[part]),
                           "part " + std::to_string(part) + " at " + std::to_string(p.x) + "," + std::to_string(p.y));
            }
    }
    // Draws the queue into the cleared canvas; returns the draw calls it took.
    static uint32 replay(gfxtest::Canvas& canvas)
    {
        canvas.begin();
        g_painter->drawCallCounter = 0;
        g_drawQueue->draw();
        const uint32 calls = g_painter->drawCallCounter;
        canvas.end();
        return calls;
    }
};

TEST_F(OutfitItemsTest, MaskQuartersTakeThePaletteColoursDirectlyAndFromTheAtlas)
{
    const int colors[4] = {3, 20, 45, 100};
    record(masked(3, 20, 45, 100), 0);
    ASSERT_EQ(g_drawQueue->size(), 1u);
    auto* item = dynamic_cast<DrawQueueItemOutfitLayers*>(g_drawQueue->getItem(0));
    ASSERT_TRUE(item);
    gfxtest::Canvas canvas(Size(32, 32));
    canvas.begin();
    item->draw();
    canvas.end();
    expectQuarters(canvas, 0, colors);
    EXPECT_EQ(g_painter->getShaderProgram(), nullptr);

    replay(canvas);
    expectQuarters(canvas, 0, colors);
}

// The item's own colour (a fading floor lowers its alpha) reaches the pixels drawn directly, as it
// does those drawn from the atlas.
TEST_F(OutfitItemsTest, TheItemsColourTintsTheMaskDrawnDirectlyAsFromTheAtlas)
{
    record(masked(3, 20, 45, 100), 0);
    ASSERT_EQ(g_drawQueue->size(), 1u);
    auto* item = dynamic_cast<DrawQueueItemOutfitLayers*>(g_drawQueue->getItem(0));
    ASSERT_TRUE(item);
    item->setColor(Color(1.0f, 0.5f, 1.0f, 0.5f));
    gfxtest::Canvas canvas(Size(32, 32));
    replay(canvas);
    const auto fromAtlas = canvas.pixels();
    ASSERT_NE(gfxtest::pixelAt(fromAtlas, 32, 0, 0), expected(3)) << "the atlas's rectangle takes the colour";
    canvas.begin();
    item->draw();
    canvas.end();
    const auto direct = canvas.pixels();
    for (const Point& p : {Point(0, 0), Point(20, 4), Point(4, 20), Point(31, 31)})
        expectNear(gfxtest::pixelAt(direct, 32, p.x, p.y), gfxtest::pixelAt(fromAtlas, 32, p.x, p.y),
                   "at " + std::to_string(p.x) + "," + std::to_string(p.y));
}

TEST_F(OutfitItemsTest, EachTextureFrameAndColoursIsColouredOnceThenDrawnFromTheAtlas)
{
    const int first[4] = {3, 20, 45, 100}, second[4] = {110, 7, 0, 132};
    record(masked(3, 20, 45, 100), 0);
    record(masked(110, 7, 0, 132), 32);
    record(masked(3, 20, 45, 100), 64);
    const auto key = [](size_t i) {
        return dynamic_cast<DrawQueueItemOutfitLayers*>(g_drawQueue->getItem(i))->atlasKey();
    };
    EXPECT_EQ(key(0), key(2));
    EXPECT_NE(key(0), key(1));

    gfxtest::Canvas canvas(Size(96, 32));
    EXPECT_EQ(replay(canvas), 3u) << "two colourings, then one batch";
    EXPECT_EQ(replay(canvas), 1u) << "the coloured frames stay in the atlas";
    expectQuarters(canvas, 0, first);
    expectQuarters(canvas, 32, second);
    expectQuarters(canvas, 64, first);
}

TEST_F(OutfitItemsTest, NamedProgramsGetTheColoursAndScaledOnesDrawThroughTheFrameBuffer)
{
    // The body colour wherever the picture is opaque.
    g_shaders.internalCreateShader(
        "body",
        "attribute vec2 a_Vertex; attribute vec2 a_TexCoord; uniform mat3 u_TransformMatrix; uniform mat3 "
        "u_ProjectionMatrix; uniform mat3 u_TextureMatrix; varying vec2 v_TexCoord; void main() { gl_Position = "
        "vec4((u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0)).xy, 1.0, 1.0); v_TexCoord = "
        "(u_TextureMatrix * vec3(a_TexCoord, 1.0)).xy; }\n",
        "uniform mat4 u_Color; uniform sampler2D u_Tex0; varying vec2 v_TexCoord; void main() { gl_FragColor = "
        "vec4(u_Color[1].rgb, texture2D(u_Tex0, v_TexCoord).a); }\n",
        true);
    ASSERT_TRUE(g_shaders.getShader("body"));
    masked(3, 20, 45, 100, "body").drawInRect(Rect(0, 0, 62, 62), Kav::North, 0, false, true, true);
    masked(3, 20, 45, 100, "no such program").drawInRect(Rect(0, 0, 62, 62), Kav::North, 0, false, true, true);
    ASSERT_EQ(g_drawQueue->size(), 2u);

    const Color body = Outfit::paletteColor(20);
    const RGBA bodyColor{int(body.rF() * 255.0f + 0.5f), int(body.gF() * 255.0f + 0.5f), int(body.bF() * 255.0f + 0.5f),
                         255};
    const struct
    {
        size_t item;
        RGBA color;
    } cases[] = {{0, bodyColor}, {1, {255, 0x80, 255, 255}}}; // without its program: the picture as it is
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        auto* shaded = dynamic_cast<DrawQueueItemOutfitShaded*>(g_drawQueue->getItem(c.item));
        ASSERT_TRUE(shaded);
        EXPECT_EQ(shaded->getDest(), Rect(0, 0, 64, 64)) << "twice the 32-pixel frame";
        gfxtest::Canvas canvas(Size(80, 80));
        canvas.begin();
        shaded->draw();
        canvas.end();
        const auto pixels = canvas.pixels();
        // Away from the edges, where smooth scaling reaches the neighbouring frame of the texture.
        for (const Point& p : {Point(1, 1), Point(62, 1), Point(1, 62), Point(62, 62), Point(31, 40)})
            expectNear(gfxtest::pixelAt(pixels, 80, p.x, p.y), c.color, "inside");
        EXPECT_EQ(gfxtest::pixelAt(pixels, 80, 64, 64), gfxtest::kBlack);
        EXPECT_EQ(g_painter->getShaderProgram(), nullptr);
    }
    EXPECT_EQ(g_framebuffers.getTemporaryFrameBuffer(1)->getSize(), Size(32, 32)) << "run at the source size";
    g_shaders.terminate();
}

TEST_F(OutfitItemsTest, TexturesWhoseNumbersAreApartByAMultipleOf65536KeepTheirOwnAtlasSlots)
{
    // Every texture made or replaced takes the next number (the light map one a frame), so a long
    // session reaches textures whose numbers share their low 16 bits.
    const TexturePtr white = gfxtest::solidTexture(64, 32, gfxtest::kWhite);
    const int target = white->getUniqueId() + 65536;
    for (int made = 0; made < target - 1;)
        made = TexturePtr(new Texture(Size(1, 1)))->getUniqueId();
    const TexturePtr black = gfxtest::solidTexture(64, 32, gfxtest::kBlack);
    ASSERT_EQ(black->getUniqueId(), target);

    const Rect src(0, 0, 32, 32);
    const auto item = [&](const TexturePtr& texture, int x) {
        return new DrawQueueItemOutfitLayers(Rect(x, 0, 32, 32), texture, src, Color::white, Point(32, 0), 0x05040302,
                                             false);
    };
    g_drawQueue->add(item(white, 0));
    g_drawQueue->add(item(black, 32));
    gfxtest::Canvas canvas(Size(64, 32));
    replay(canvas);
    EXPECT_NE(canvas.at(8, 8), gfxtest::kBlack);
    EXPECT_EQ(canvas.at(40, 8), gfxtest::kBlack);
}

TEST_F(OutfitItemsTest, FramesPast4096PixelsAcrossKeepTheirOwnAtlasSlots)
{
    // Large sprites make sheets wider than 4096 pixels; a frame that far across must not take the slot
    // of the frame 4096 pixels to its left in the texture made next (a type's next phase).
    if (g_graphics.getMaxTextureSize() < 4160) GTEST_SKIP() << "needs textures wider than 4096 pixels";
    const TexturePtr white = gfxtest::solidTexture(4160, 32, gfxtest::kWhite);
    const TexturePtr black = gfxtest::solidTexture(64, 32, gfxtest::kBlack);
    ASSERT_EQ(black->getUniqueId(), white->getUniqueId() + 1);
    const auto item = [&](const TexturePtr& texture, int left, int x) {
        return new DrawQueueItemOutfitLayers(Rect(x, 0, 32, 32), texture, Rect(left, 0, 32, 32), Color::white,
                                             Point(32, 0), 0x05040302, false);
    };
    g_drawQueue->add(item(white, 4096, 0));
    g_drawQueue->add(item(black, 0, 32));
    gfxtest::Canvas canvas(Size(64, 32));
    replay(canvas);
    EXPECT_NE(canvas.at(8, 8), gfxtest::kBlack);
    EXPECT_EQ(canvas.at(40, 8), gfxtest::kBlack);
}

TEST_F(OutfitItemsTest, FramesPast4096PixelsDownKeepTheirOwnAtlasSlots)
{
    // Sheets of large sprites also grow taller than 4096 pixels; a frame that far down must not take
    // the slot of a frame of the same size one pixel to its right near the top of the same sheet.
    if (g_graphics.getMaxTextureSize() < 4160) GTEST_SKIP() << "needs textures taller than 4096 pixels";
    const TexturePtr sheet =
        gfxtest::makeTexture(96, 4160, [](int, int y) { return y < 4096 ? gfxtest::kBlack : gfxtest::kWhite; });
    const auto item = [&](const Point& corner, int x) {
        return new DrawQueueItemOutfitLayers(Rect(x, 0, 32, 32), sheet, Rect(corner, Size(32, 32)), Color::white,
                                             Point(32, 0), 0x05040302, false);
    };
    g_drawQueue->add(item(Point(0, 4096), 0));
    g_drawQueue->add(item(Point(1, 0), 32));
    gfxtest::Canvas canvas(Size(64, 32));
    replay(canvas);
    EXPECT_NE(canvas.at(8, 8), gfxtest::kBlack);
    EXPECT_EQ(canvas.at(40, 8), gfxtest::kBlack);
}

TEST_F(OutfitItemsTest, NearbyFramesInNearbyColoursKeepTheirOwnAtlasSlots)
{
    // Head colours one apart, in textures four numbers apart (a type's phase textures, made in turn),
    // with frames at the same corner whose heights differ by 27 pixels: every colouring of its own.
    const TexturePtr white = gfxtest::solidTexture(64, 64, gfxtest::kWhite);
    for (int made = 0; made < white->getUniqueId() + 3;)
        made = TexturePtr(new Texture(Size(1, 1)))->getUniqueId();
    const TexturePtr black = gfxtest::solidTexture(64, 64, gfxtest::kBlack);
    ASSERT_EQ(black->getUniqueId(), white->getUniqueId() + 4);
    g_drawQueue->add(new DrawQueueItemOutfitLayers(Rect(0, 0, 32, 59), white, Rect(0, 0, 32, 59), Color::white,
                                                   Point(32, 0), 0x05040303, false));
    g_drawQueue->add(new DrawQueueItemOutfitLayers(Rect(32, 0, 32, 32), black, Rect(0, 0, 32, 32), Color::white,
                                                   Point(32, 0), 0x05040302, false));
    gfxtest::Canvas canvas(Size(64, 64));
    replay(canvas);
    EXPECT_NE(canvas.at(8, 8), gfxtest::kBlack);
    EXPECT_EQ(canvas.at(40, 8), gfxtest::kBlack);
}

} // namespace
