// Thing-type textures and drawing: the phase texture built from a small sprite file (grid, pasted
// cells, frame geometry), the items queued at a point, fitted into a rectangle, through a shader and
// as outfit parameters, the refusals, and the export and double-size cut-out.
#include <algorithm>
#include <client/data/SpriteManager.h>
#include <client/data/ThingType.h>
#include <client/data/ThingTypeDraw.h>
#include <client/session/Game.h>
#include <client/view/LightView.h>
#include <framework/core/Clock.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/PainterShaders.h>
#include <framework/graphics/ShaderManager.h>
#include <framework/graphics/ShaderProgram.h>
#include <framework/graphics/graphics_test_support.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/Errors.h>
#include <support/Files.h>
#include <support/LogLines.h>
#include <support/PngFiles.h>
#include <support/SpriteFiles.h>
#include <support/WriteDirSandbox.h>

using namespace sprfile;

namespace {

const std::string Red = std::string("\xFF\x00\x00", 3), Green = std::string("\x00\xFF\x00", 3),
                  Blue = std::string("\x00\x00\xFF", 3);

// The runs of a 32-pixel sprite with one opaque block.
std::string block(int x, int y, int w, int h, const std::string& rgb)
{
    std::string out;
    int at = 0;
    for (int row = y; row < y + h; ++row) {
        const int start = row * 32 + x;
        out += pixelRun(start - at, w, repeat(rgb, w));
        at = start + w;
    }
    return out;
}

// Sprites 1 to 6 of the fixture file.
const std::vector<std::optional<std::string>> kSprites = {
    block(30, 28, 2, 4, Red),  // 1: the bottom-right corner
    block(0, 0, 4, 2, Green),  // 2: the top-left corner
    block(10, 10, 1, 1, Blue), // 3: one pixel
    block(31, 31, 1, 1, Blue), // 4: over sprite 1's last pixel
    block(0, 0, 20, 10, Red),  // 5: 20 x 10 pixels
    block(5, 6, 1, 1, Green),  // 6: one pixel elsewhere
};

class ThingTypeDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sandbox.ok());
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        loadSprites(classic(0x1234, kSprites));
    }
    void TearDown() override
    {
        g_drawQueue = nullptr;
        g_sprites.unload();
        g_game.resetFeatures();
    }

    void put(const std::string& name, const std::string& bytes) { writeFile(m_sandbox.writeDir() / name, bytes); }
    void loadSprites(const std::string& file)
    {
        put("things.spr", file);
        ASSERT_TRUE(g_sprites.loadSpr("/things"));
    }
    // A 32-pixel-per-side CWM file whose sprite 1 is one opaque pixel at the top left, at sprite size s.
    void loadCwmSprites(int s)
    {
        const std::string png = pngtest::makePng(1, 1, 8, 6, pngtest::rgbaRows(1, {255, 255, 255, 255}));
        put("big.cwm", cwm(1, s, {{"1", png}}));
        ASSERT_TRUE(g_sprites.loadSpr("/big"));
        ASSERT_EQ(g_sprites.getSpriteSize(), s);
    }

    static ThingTypePtr makeType(ThingCategory category, Size size, int layers, int nx, int ny, int nz, int phases,
                                 std::vector<int> sprites)
    {
        ThingTypePtr type(new ThingType);
        type->setNull(false);
        type->setCategory(category);
        type->setSize(size);
        type->setLayers(layers);
        type->setPatterns(nx, ny, nz);
        type->setAnimationPhases(phases);
        type->setSprites(sprites);
        return type;
    }
    // 2 x 1 cells, two layers merged, two x patterns: frame 0 gets sprites 1 and 4 in its right cell
    // and 2 in its left one; frame 1 sprite 3 in its right cell. Sprite order: w, h, layer, x.
    static ThingTypePtr twoWideItem()
    {
        return makeType(ThingCategory::Item, Size(2, 1), 2, 2, 1, 1, 1, {1, 0, 4, 2, 3, 0, 0, 0});
    }

    DrawQueueItemTexturedRect* item(size_t index) const
    {
        return dynamic_cast<DrawQueueItemTexturedRect*>(g_drawQueue->getItem(index));
    }

    WriteDirSandbox m_sandbox{"thingdraw"};
};

using gfxtest::RGBA;

RGBA texel(const std::vector<uint8>& texels, int width, int x, int y)
{
    const uint8* p = &texels[(size_t(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// --- the phase texture ---

TEST(ThingTypeGrid, SmallestAreaThenSmallestSumFirstFound)
{
    const struct
    {
        int width, height, frames, spriteSize;
        Size grid;
    } cases[] = {
        {1, 1, 1, 32, {1, 1}},      {2, 2, 4, 32, {4, 4}}, // needs 16 cells: (2, 8) loses to (4, 4) on the sum
        {1, 1, 8, 32, {2, 4}},                             // (1, 8), then (2, 4); (4, 2) ties and comes later
        {1, 1, 2, 32, {1, 2}},                             // a creature's two layer slots
        {3, 1, 1, 32, {4, 1}},                             // rounded up to a power of two
        {1, 1, 1025, 32, {32, 32}},                        // nothing fits: S x S
        {64, 1, 1, 32, {32, 32}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThingType::textureGridSize(c.width, c.height, c.frames, c.spriteSize), c.grid)
            << c.width << "x" << c.height << " with " << c.frames << " frames";
}

TEST_F(ThingTypeDrawTest, TextureSizeFollowsTheGridOfEachPhase)
{
    const struct
    {
        ThingTypePtr type;
        Size pixels;
    } cases[] = {
        {makeType(ThingCategory::Item, Size(1, 1), 1, 1, 1, 1, 1, {1}), {32, 32}},
        {makeType(ThingCategory::Item, Size(2, 2), 1, 2, 2, 1, 1, {}), {128, 128}},
        {makeType(ThingCategory::Effect, Size(1, 1), 1, 8, 1, 1, 1, {}), {64, 128}},
        {makeType(ThingCategory::Creature, Size(1, 1), 3, 1, 1, 1, 1, {}), {32, 64}},
        {makeType(ThingCategory::Item, Size(1, 1), 3, 1, 1, 1, 1, {}), {32, 32}}, // layers merged
    };
    for (const auto& c : cases) {
        const TexturePtr& texture = c.type->getTexture(0);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->getSize(), c.pixels);
        EXPECT_TRUE(texture->isSmooth());
    }
}

TEST_F(ThingTypeDrawTest, CellsArePastedFromTheBottomRightWithLaterLayersOnTop)
{
    GFX_REQUIRE_GL();
    const ThingTypePtr type = twoWideItem();
    const TexturePtr texture = type->getTexture(0);
    ASSERT_EQ(texture->getSize(), Size(64, 64)); // 2 x 2 cells: one frame a row
    const std::vector<uint8> texels = gfxtest::texelsOf(*texture);
    std::vector<std::pair<Point, RGBA>> painted;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (texel(texels, 64, x, y)[3] != 0) painted.emplace_back(Point(x, y), texel(texels, 64, x, y));
    std::vector<std::pair<Point, RGBA>> expected;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            expected.push_back({Point(x, y), gfxtest::kGreen}); // w = 1: the left cell
    for (int y = 28; y < 32; ++y)
        for (int x = 62; x < 64; ++x)
            expected.push_back({Point(x, y), x == 63 && y == 31 ? gfxtest::kBlue : gfxtest::kRed});
    expected.push_back({Point(42, 42), gfxtest::kBlue}); // frame 1, one frame height down
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        return a.first.y != b.first.y ? a.first.y < b.first.y : a.first.x < b.first.x;
    });
    EXPECT_EQ(painted, expected);
}

TEST_F(ThingTypeDrawTest, FrameGeometryPlacesTheVisiblePixels)
{
    const ThingTypePtr type = twoWideItem();
    // Frame 1: visible (42, 42) alone in the cell (0, 32)-(63, 63); offset (42, 10).
    ASSERT_TRUE(type->draw(Point(100, 100), 0, 1, 0, 0, 0));
    EXPECT_EQ(item(0)->getSrc(), Rect(42, 42, 1, 1));
    EXPECT_EQ(item(0)->getDest(), Rect(100 + 42 - 32, 100 + 10, 1, 1));
    EXPECT_EQ(item(0)->getTexture(), type->getTexture(0));
    // Frame 0 covers its whole height.
    ASSERT_TRUE(type->draw(Point(0, 0), 0, 0, 0, 0, 0));
    EXPECT_EQ(item(1)->getSrc(), Rect::fromCorners(0, 0, 63, 31));
    EXPECT_EQ(item(1)->getDest(), Rect::fromCorners(-32, 0, 31, 31));
    // From the visible top left to the frame's bottom-right corner.
    EXPECT_EQ(type->getExactSize(0, 1, 0, 0, 0), 64 - 42);
    EXPECT_EQ(type->getExactSize(0, 0, 0, 0, 0), 64);
    EXPECT_EQ(ThingTypePtr(new ThingType)->getExactSize(), 0);
}

TEST_F(ThingTypeDrawTest, CreatureSlotOneHoldsLayerOneAndFurtherLayersAreLeftOut)
{
    // Layers 0, 1 and 2 with sprites 3, 6 and 2; two x patterns, the second one blank.
    const ThingTypePtr type = makeType(ThingCategory::Creature, Size(1, 1), 3, 2, 1, 1, 1, {3, 6, 2, 0, 0, 0});
    ASSERT_TRUE(type->draw(Point(0, 0), 1, 0, 0, 0, 0));
    // Frame 2 (slot 1 after 2 x 1 x 1 frames) in a 2 x 2 grid: the cell at (0, 32), with sprite 6 only.
    EXPECT_EQ(item(0)->getSrc(), Rect(5, 32 + 6, 1, 1));
    ASSERT_TRUE(type->draw(Point(0, 0), 0, 0, 0, 0, 0));
    EXPECT_EQ(item(1)->getSrc(), Rect(10, 10, 1, 1)); // sprite 3, not overdrawn by layer 2
    EXPECT_FALSE(type->draw(Point(0, 0), 2, 0, 0, 0, 0));
}

TEST_F(ThingTypeDrawTest, DisplacementScalesWithTheSpriteSize)
{
    const struct
    {
        int spriteSize;
        int drawShift;
    } cases[] = {{32, 8}, {64, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spriteSize);
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        if (c.spriteSize == 64) loadCwmSprites(64);
        const ThingTypePtr type = makeType(ThingCategory::Item, Size(1, 1), 1, 1, 1, 1, 1, {1});
        const Rect plain = type->frameDrawRect(Point(200, 200), 0, 0, 0, 0, 0);
        type->setDisplacement(Point(8, 8));
        ASSERT_TRUE(type->draw(Point(200, 200), 0, 0, 0, 0, 0));
        EXPECT_EQ(item(0)->getDest(), plain.translated(-c.drawShift, -c.drawShift));
        // The unscaled displacement.
        EXPECT_EQ(type->frameDrawRect(Point(200, 200), 0, 0, 0, 0, 0), plain.translated(-8, -8));
    }
}

TEST_F(ThingTypeDrawTest, OpacityBecomesTheAlphaOfPlainDrawsOnly)
{
    const struct
    {
        float opacity, colorAlpha, queued;
    } cases[] = {{0.5f, 1.0f, 0.5f}, {1.0f, 0.25f, 0.25f}, {1.0f, 1.0f, 1.0f}};
    for (const auto& c : cases) {
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        const ThingTypePtr type = makeType(ThingCategory::Item, Size(1, 1), 1, 1, 1, 1, 1, {1});
        type->setOpacity(c.opacity);
        const Color color(0.2f, 0.4f, 0.6f, c.colorAlpha);
        EXPECT_FLOAT_EQ(type->draw(Point(0, 0), 0, 0, 0, 0, 0, color)->getColor().aF(), c.queued);
        EXPECT_FLOAT_EQ(type->drawInRect(Rect(0, 0, 32, 32), 0, 0, 0, 0, 0, color)->getColor().aF(), c.queued);
        EXPECT_FLOAT_EQ(type->makeDrawOutfitParams(Point(0, 0), 0, 0, 0, 0, 0, color)->color.aF(), c.queued);
        type->drawWithShader(Point(0, 0), 0, 0, 0, 0, 0, "glow");
        EXPECT_EQ(item(2)->getColor(), Color::white);
    }
}

TEST_F(ThingTypeDrawTest, LightSourceAtTheCentreOfWhatIsDrawn)
{
    const ThingTypePtr type = makeType(ThingCategory::Item, Size(1, 1), 1, 1, 1, 1, 1, {1}); // (30, 28)-(31, 31)
    LightView light(nullptr, Size(18, 14), Rect(), Rect(), Color::black, 0.0f);
    type->draw(Point(0, 0), 0, 0, 0, 0, 0, Color::white, &light);
    EXPECT_TRUE(light.getLightSources().empty()); // no Light attribute
    type->setAttribute(ThingAttr::Light, Light{7, 30});
    type->draw(Point(0, 0), 0, 0, 0, 0, 0, Color::white, &light);
    type->drawWithShader(Point(10, 0), 0, 0, 0, 0, 0, "glow", &light);
    type->makeDrawOutfitParams(Point(20, 0), 0, 0, 0, 0, 0, Color::white, &light);
    type->drawInRect(Rect(0, 0, 64, 64), 0, 0, 0, 0, 0);
    ASSERT_EQ(light.getLightSources().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(light.getLightSources()[i].center, Point(30 + 10 * int(i), 29)) << i; // (30 + 31) / 2, (28 + 31) / 2
        EXPECT_EQ(light.getLightSources()[i].color, 30);
        EXPECT_EQ(light.getLightSources()[i].intensity, 7);
    }
}

// --- fitting into a rectangle ---

TEST_F(ThingTypeDrawTest, FitInRectUsesASpriteBoxForSmallPictures)
{
    const struct
    {
        const char* name;
        ThingTypePtr type;
        Rect dest;
        Rect queued;
        Point offset;
    } cases[] = {
        // 2 x 2 with 20 x 10 visible pixels in the bottom-right cell: box 32, offset (6, 11), scale 2.
        {"small picture", makeType(ThingCategory::Item, Size(2, 2), 1, 1, 1, 1, 1, {5, 0, 0, 0}), Rect(10, 10, 64, 64),
         Rect(10 + 12, 10 + 22, 40, 20), Point(6, 11)},
        // 1 x 1: box 32 and the frame's own offset (30, 28); scale the smaller of 1.5 and 2.
        {"single cell", makeType(ThingCategory::Item, Size(1, 1), 1, 1, 1, 1, 1, {1}), Rect(0, 0, 64, 48),
         Rect(45, 42, 3, 6), Point(30, 28)},
        // 2 x 1 whose pixels span 64: box 64 x 32 and the frame's offset (0, 0).
        {"wide picture", makeType(ThingCategory::Item, Size(2, 1), 1, 1, 1, 1, 1, {1, 2}), Rect(0, 0, 32, 32),
         Rect(0, 0, 32, 16), Point(0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        DrawQueueItemTexturedRect* plain = c.type->drawInRect(c.dest, 0, 0, 0, 0, 0);
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->getDest(), c.queued);
        c.type->drawWithShaderInRect(c.dest, 0, 0, 0, 0, 0, "glow");
        auto* shaded = dynamic_cast<DrawQueueItemThingWithShader*>(g_drawQueue->getItem(1));
        ASSERT_TRUE(shaded);
        EXPECT_EQ(shaded->getDest(), c.queued);
        EXPECT_EQ(shaded->getSrc(), plain->getSrc());
        EXPECT_EQ(shaded->getOffset(), c.offset);
        EXPECT_EQ(shaded->getCenter(),
                  Point((c.queued.left() + c.queued.right()) / 2, (c.queued.top() + c.queued.bottom()) / 2));
        EXPECT_EQ(shaded->getShader(), "glow");
    }
}

// --- refusals ---

TEST_F(ThingTypeDrawTest, InvalidArgumentsQueueNothing)
{
    const ThingTypePtr wide = twoWideItem();
    const struct
    {
        const char* name;
        ThingTypePtr type;
        int layer, x, phase;
    } cases[] = {
        {"phase -1", wide, 0, 0, -1},
        {"phase = phase count", wide, 0, 0, 1},
        {"x beyond the patterns", wide, 0, 2, 0},
        {"second layer of merged layers", wide, 1, 0, 0},
        {"null type", ThingTypePtr(new ThingType), 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.type->draw(Point(0, 0), c.layer, c.x, 0, 0, c.phase));
        EXPECT_FALSE(c.type->drawInRect(Rect(0, 0, 32, 32), c.layer, c.x, 0, 0, c.phase));
        EXPECT_FALSE(c.type->makeDrawOutfitParams(Point(0, 0), c.layer, c.x, 0, 0, c.phase));
        EXPECT_EQ(c.type->frameDrawRect(Point(5, 5), c.layer, c.x, 0, 0, c.phase), Rect::fromCorners(0, 0, 0, 0));
        c.type->drawWithShader(Point(0, 0), c.layer, c.x, 0, 0, c.phase, "glow");
        c.type->drawWithShaderInRect(Rect(0, 0, 32, 32), c.layer, c.x, 0, 0, c.phase, "glow");
        EXPECT_EQ(g_drawQueue->size(), 0u);
    }
}

// --- outfit layers ---

TEST_F(ThingTypeDrawTest, OutfitParamsPlaceLayerZeroAndOffsetTheLayer)
{
    // A creature of two layers and two x patterns: slot 1 starts two frames on, one row of the 2 x 2 grid
    // down. Pattern 1's layer 0 is blank.
    const ThingTypePtr type = makeType(ThingCategory::Creature, Size(1, 1), 2, 2, 1, 1, 1, {3, 6, 0, 2});
    const DrawOutfitParamsPtr params = type->makeDrawOutfitParams(Point(50, 60), 1, 0, 0, 0, 0, Color::red);
    ASSERT_TRUE(params);
    EXPECT_EQ(params->src, Rect(10, 10, 1, 1));
    EXPECT_EQ(params->dest, Rect(60, 70, 1, 1));
    EXPECT_EQ(params->texture, type->getTexture(0));
    EXPECT_EQ(params->offset, Point(0, 32));
    EXPECT_EQ(params->color, Color::red);
    EXPECT_FALSE(type->makeDrawOutfitParams(Point(50, 60), 1, 1, 0, 0, 0)); // layer 0 of pattern 1 is empty
    EXPECT_EQ(g_drawQueue->size(), 0u);
}

// --- the shader item on the render thread ---

TEST_F(ThingTypeDrawTest, ShaderItemWithoutItsProgramDrawsAsATexturedRect)
{
    GFX_REQUIRE_GL();
    const ThingTypePtr type = makeType(ThingCategory::Item, Size(1, 1), 1, 1, 1, 1, 1, {5}); // 20 x 10 red
    type->drawWithShader(Point(0, 0), 0, 0, 0, 0, 0, "no such shader");
    auto* shaded = dynamic_cast<DrawQueueItemThingWithShader*>(g_drawQueue->getItem(0));
    ASSERT_TRUE(shaded);
    EXPECT_FALSE(shaded->batch());
    gfxtest::Canvas canvas(Size(32, 32));
    canvas.begin();
    shaded->draw();
    canvas.end();
    EXPECT_EQ(canvas.at(0, 0), gfxtest::kRed);
    EXPECT_EQ(canvas.at(19, 9), gfxtest::kRed);
    EXPECT_EQ(canvas.at(20, 9), gfxtest::kBlack);
    EXPECT_EQ(canvas.at(19, 10), gfxtest::kBlack);
}

TEST_F(ThingTypeDrawTest, ShaderItemDrawsThroughItsProgramScaledByWayOfTheFrameBuffer)
{
    GFX_REQUIRE_GL();
    // Blue wherever the texture is opaque.
    g_shaders.internalCreateShader(
        "blue",
        "attribute vec2 a_Vertex; attribute vec2 a_TexCoord; uniform mat3 u_TransformMatrix; uniform mat3 "
        "u_ProjectionMatrix; uniform mat3 u_TextureMatrix; varying vec2 v_TexCoord; void main() { gl_Position = "
        "vec4((u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0)).xy, 1.0, 1.0); v_TexCoord = "
        "(u_TextureMatrix * vec3(a_TexCoord, 1.0)).xy; }\n",
        "uniform sampler2D u_Tex0; varying vec2 v_TexCoord; void main() { gl_FragColor = vec4(0.0, 0.0, 1.0, "
        "texture2D(u_Tex0, v_TexCoord).a); }\n",
        false);
    ASSERT_TRUE(g_shaders.getShader("blue"));
    const ThingTypePtr type = makeType(ThingCategory::Item, Size(1, 1), 1, 1, 1, 1, 1, {5}); // 20 x 10
    type->drawWithShader(Point(0, 0), 0, 0, 0, 0, 0, "blue");              // same size: drawn directly
    type->drawWithShaderInRect(Rect(0, 0, 64, 64), 0, 0, 0, 0, 0, "blue"); // twice the size
    const struct
    {
        size_t item;
        int width, height;
    } cases[] = {{0, 20, 10}, {1, 40, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        gfxtest::Canvas canvas(Size(64, 64));
        canvas.begin();
        g_drawQueue->getItem(c.item)->draw();
        canvas.end();
        EXPECT_EQ(canvas.at(0, 0), gfxtest::kBlue);
        EXPECT_EQ(canvas.at(c.width - 1, c.height - 1), gfxtest::kBlue);
        EXPECT_EQ(canvas.at(c.width, c.height - 1), gfxtest::kBlack);
        EXPECT_EQ(canvas.at(c.width - 1, c.height), gfxtest::kBlack);
        EXPECT_EQ(g_painter->getShaderProgram(), nullptr);
    }
    g_shaders.terminate();
}

// A blank frame has nothing to draw: through a program it binds no frame buffer, whose size it would
// be, and leaves the log alone at every frame.
TEST_F(ThingTypeDrawTest, BlankFramesThroughAProgramDrawNothingQuietly)
{
    GFX_REQUIRE_GL();
    g_shaders.internalCreateShader("plain",
                                   PainterShaders::vertexMainWithTexCoords + PainterShaders::vertexPositionWithDepth,
                                   PainterShaders::fragmentMain + PainterShaders::fragmentPixelTextured, false);
    ASSERT_TRUE(g_shaders.getShader("plain"));
    const ThingTypePtr blank = makeType(ThingCategory::Item, Size(1, 1), 1, 1, 1, 1, 1, {0});
    blank->drawWithShaderInRect(Rect(0, 0, 64, 64), 0, 0, 0, 0, 0, "plain");
    blank->drawWithShader(Point(0, 0), 0, 0, 0, 0, 0, "plain");
    ASSERT_EQ(g_drawQueue->size(), 2u);
    const LogLines log;
    for (size_t i = 0; i < g_drawQueue->size(); ++i)
        for (int frame = 0; frame < 2; ++frame) {
            gfxtest::Canvas canvas(Size(64, 64));
            canvas.begin();
            g_drawQueue->getItem(i)->draw();
            canvas.end();
            EXPECT_EQ(canvas.at(0, 0), gfxtest::kBlack) << i;
        }
    EXPECT_THAT(log.lines(), testing::IsEmpty());
    g_shaders.terminate();
}

// --- releasing ---

TEST_F(ThingTypeDrawTest, UnloadDropsEveryPhaseAndTheNextDrawRebuilds)
{
    const ThingTypePtr type = makeType(ThingCategory::Item, Size(1, 1), 1, 1, 1, 1, 3, {1, 3, 5});
    g_clock.update();
    const TexturePtr first = type->getTexture(2);
    EXPECT_EQ(type->getLastUse(), int64(g_clock.seconds()));
    EXPECT_TRUE(type->hasTexturesLoaded());
    EXPECT_EQ(type->getTexture(2), first); // built once
    type->unloadTextures();
    EXPECT_FALSE(type->hasTexturesLoaded());
    ASSERT_TRUE(type->draw(Point(0, 0), 0, 0, 0, 0, 2));
    EXPECT_NE(item(0)->getTexture(), first);
    EXPECT_EQ(item(0)->getSrc(), Rect(0, 0, 20, 10));
}

// A sprite the file cannot give (its bytes lie past the end, are cut short, or do not decipher) is
// left blank in the texture: the type still draws its other cells, read after it from the same file,
// and one error tells of it.
TEST_F(ThingTypeDrawTest, ASpriteThatDoesNotDecodeIsLeftBlank)
{
    std::string pastTheEnd = classic(0x1234, {kSprites[0], kSprites[1]});
    pastTheEnd.replace(10, 4, le(5000, 4));
    std::string cut = classic(0x1234, {kSprites[0], kSprites[1]});
    cut.resize(cut.size() - 3);
    const struct
    {
        const char* name;
        std::string file;
        const char* error;
    } cases[] = {
        {"past the end", pastTheEnd,
         "ERROR: thing type 0: sprite 2 of phase 0 cannot be read: in file '/things.spr': "}, // seek, or read
        {"cut short", cut,
         "ERROR: thing type 0: sprite 2 of phase 0 cannot be read: in file '/things.spr': read failed"},
        {"not deciphered", own(7, {"\x01" + block(30, 28, 2, 4, Red + "\xFF"), "\x02" + pixelRun(0, 1, Red)}),
         "ERROR: thing type 0: sprite 2 of phase 0 cannot be read: Invalid sprite encryption"},
    };
    for (const bool streamed : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (streamed ? ", streamed" : ""));
            g_game.setFeature(Kav::GameStreamDataFiles, streamed);
            loadSprites(c.file);
            g_drawQueue = DrawQueuePtr(new DrawQueue);
            // 2 x 1 cells: the broken sprite 2 on the right, read first; sprite 1 on the left.
            const ThingTypePtr type = makeType(ThingCategory::Item, Size(2, 1), 1, 1, 1, 1, 1, {2, 1});
            LogLines log;
            ASSERT_TRUE(type->draw(Point(0, 0), 0, 0, 0, 0, 0));
            ASSERT_TRUE(type->draw(Point(0, 0), 0, 0, 0, 0, 0));
            EXPECT_EQ(item(0)->getSrc(), Rect(30, 28, 2, 4)); // sprite 1's pixels alone
            EXPECT_THAT(log.lines(), testing::ElementsAre(testing::StartsWith(c.error)))
                << "told once, not at each draw";
        }
}

// --- images from outside: custom images and sizes ---

TEST_F(ThingTypeDrawTest, CustomImageStandsForPhaseZero)
{
    // 4 x 2 pixels with one opaque pixel at (3, 1): smaller than the 32 x 32 grid.
    std::vector<uint8> rgba(4 * 2 * 4, 0);
    for (int c = 0; c < 4; ++c)
        rgba[(1 * 4 + 3) * 4 + c] = 255;
    put("custom.png", pngtest::makePng(4, 2, 8, 6, pngtest::rgbaRows(4, rgba)));
    const ThingTypePtr type = makeType(ThingCategory::Item, Size(1, 1), 1, 1, 1, 1, 2, {1, 3});
    type->setCustomImage("/custom.png");
    ASSERT_TRUE(type->draw(Point(0, 0), 0, 0, 0, 0, 0));
    EXPECT_EQ(item(0)->getTexture()->getSize(), Size(4, 2));
    EXPECT_EQ(item(0)->getSrc(), Rect(3, 1, 1, 1));
    ASSERT_TRUE(type->draw(Point(0, 0), 0, 0, 0, 0, 1)); // other phases from the sprites
    EXPECT_EQ(item(1)->getSrc(), Rect(10, 10, 1, 1));

    const LogLines log;
    const ThingTypePtr missing = makeType(ThingCategory::Item, Size(1, 1), 1, 1, 1, 1, 1, {1});
    missing->setCustomImage("/missing.png");
    EXPECT_FALSE(missing->makeDrawOutfitParams(Point(0, 0), 0, 0, 0, 0, 0)); // blank: inverted visible rectangle
    ASSERT_TRUE(missing->draw(Point(0, 0), 0, 0, 0, 0, 0));
    EXPECT_EQ(item(2)->getSrc(), Rect::fromCorners(31, 31, 0, 0));
    EXPECT_TRUE(log.contains("unable to load image '/missing.png'"));
}

// A texture wider or taller than the device takes would end the program: the data is refused.
TEST_F(ThingTypeDrawTest, TexturesBeyondTheDeviceSideAreRefused)
{
    const int max = g_graphics.getMaxTextureSize();
    g_graphics.setMaxTextureSize(64);
    put("wide.png", pngtest::makePng(65, 1, 8, 6, pngtest::rgbaRows(65, std::vector<uint8>(65 * 4, 255))));
    const LogLines log;

    // Shown as a custom image that does not load: a blank phase.
    const ThingTypePtr custom = makeType(ThingCategory::Item, Size(1, 1), 1, 1, 1, 1, 1, {1});
    custom->setCustomImage("/wide.png");
    ASSERT_TRUE(custom->draw(Point(0, 0), 0, 0, 0, 0, 0));
    EXPECT_EQ(item(0)->getTexture()->getSize(), Size(32, 32));
    EXPECT_EQ(item(0)->getSrc(), Rect::fromCorners(31, 31, 0, 0));

    // Eight frames of 32 pixels take a grid of 64 x 128 pixels.
    const ThingTypePtr tall = makeType(ThingCategory::Item, Size(1, 1), 1, 8, 1, 1, 1, std::vector<int>(8, 1));
    EXPECT_FALSE(tall->draw(Point(0, 0), 0, 0, 0, 0, 0));
    EXPECT_FALSE(tall->draw(Point(0, 0), 0, 0, 0, 0, 0));
    g_graphics.setMaxTextureSize(max);
    EXPECT_THAT(log.lines(),
                testing::ElementsAre("ERROR: thing type 0: the image '/wide.png' is 65x1 pixels, too large",
                                     "ERROR: thing type 0: the texture of phase 0 would be 64x128 pixels, too large"));
    tall->unloadTextures();
    EXPECT_TRUE(tall->getTexture(0)) << "built for a device that takes it";
}

TEST_F(ThingTypeDrawTest, OutsizedTexturesAndExportsAreRefusedNotAllocated)
{
    // The largest sprite size a CWM file may have, and 32 x 32 frames: 32768 pixels a side.
    loadCwmSprites(1024);
    const ThingTypePtr type = makeType(ThingCategory::Item, Size(1, 1), 1, 32, 32, 1, 1, {1});
    const LogLines log;
    const auto times = [&](const std::string& line) {
        const std::vector<std::string> lines = log.lines();
        return std::count(lines.begin(), lines.end(), line);
    };
    const std::string tooLarge = "ERROR: thing type 0: the texture of phase 0 would be 32768x32768 pixels, too large";
    EXPECT_FALSE(type->getTexture(0));
    EXPECT_FALSE(type->draw(Point(0, 0), 0, 0, 0, 0, 0));
    EXPECT_FALSE(type->draw(Point(0, 0), 0, 0, 0, 0, 0));
    EXPECT_EQ(times(tooLarge), 1) << "refused once, not at each draw: " << testing::PrintToString(log.lines());
    type->unloadTextures();
    EXPECT_FALSE(type->getTexture(0));
    EXPECT_EQ(times(tooLarge), 2) << "tried again after an unload";
    EXPECT_EQ(thrownMessage([&] { type->exportImage("/huge.png"); }),
              "cannot export thingtype as an image of 32768x32768 pixels");

    // Patterns of a corrupt record: more frames than the 32 x 32 cells of a grid.
    loadSprites(classic(0x1234, kSprites));
    const ThingTypePtr crowded = makeType(ThingCategory::Creature, Size(1, 1), 2, 255, 255, 255, 1, {1});
    EXPECT_FALSE(crowded->draw(Point(0, 0), 0, 0, 0, 0, 0));
    EXPECT_FALSE(crowded->draw(Point(0, 0), 0, 0, 0, 0, 0));
    EXPECT_EQ(times("ERROR: thing type 0: phase 0 has 33162750 frames, more than a texture holds"), 1);
    EXPECT_TRUE(type->getTexture(0)) << "built again for the new sprite size";
}

// --- export and cut-out ---

TEST_F(ThingTypeDrawTest, ExportLaysOutEverySpriteAndTheCutOutReadsItBackDoubled)
{
    // 2 x 1 cells, 2 layers, 1 x 1 x 2 patterns, 2 phases: 128 x 128 pixels.
    std::vector<int> sprites(16, 0);
    sprites[0] = 1;                             // w0 layer 0, z 0, phase 0
    sprites[1 + 2 * (1 + 2 * (1 + 2 * 1))] = 3; // w1 layer 1, z 1, phase 1
    const ThingTypePtr type = makeType(ThingCategory::Item, Size(2, 1), 2, 1, 1, 2, 2, sprites);
    type->exportImage("/export.png");
    const ImagePtr image = Image::loadPNG("/export.png");
    ASSERT_TRUE(image);
    ASSERT_EQ(image->getSize(), Size(128, 128));
    // Sprite 1 at x 32 (w 0 is the right cell), y 0; sprite 3 at x 64 (layer 1), y 32 * (1 + 2 * 1) = 96.
    EXPECT_EQ(painted(*image).size(), 8u + 1u);
    EXPECT_EQ(pixel(*image, 28 * 128 + 62), 0xFF0000FFu);
    EXPECT_EQ(pixel(*image, (96 + 10) * 128 + 64 + 10), 0x0000FFFFu);

    image->upscale()->savePNG("/double.png");
    std::map<int, ImagePtr> cut;
    type->cutDoubleSizeSprites(cut, "/double.png");
    ASSERT_EQ(cut.size(), 2u); // sprite 0 has no image
    for (const int id : {1, 3}) {
        const ImagePtr expected = g_sprites.getSpriteImage(id)->upscale();
        EXPECT_EQ(cut[id]->getSize(), Size(64, 64));
        EXPECT_EQ(cut[id]->getPixels(), expected->getPixels()) << id;
    }

    EXPECT_EQ(thrownMessage([&] { type->cutDoubleSizeSprites(cut, "/nothing.png"); }),
              "can't load image from /nothing.png");
    EXPECT_EQ(thrownMessage([] { ThingTypePtr(new ThingType)->exportImage("/x.png"); }),
              "cannot export null thingtype");
    const ThingTypePtr bare = makeType(ThingCategory::Item, Size(1, 1), 1, 1, 1, 1, 1, {});
    EXPECT_EQ(thrownMessage([&] { bare->exportImage("/x.png"); }), "cannot export thingtype without sprites");
    EXPECT_EQ(thrownMessage([&] { bare->cutDoubleSizeSprites(cut, "/double.png"); }),
              "cannot export thingtype without sprites");
}

// A type drawn before a sprite file replaced the loaded one is drawn from the new file's sprites, at
// the new file's sprite size.
TEST_F(ThingTypeDrawTest, ATypeDrawnBeforeASpriteLoadDrawsTheNewSprites)
{
    const ThingTypePtr type = makeType(ThingCategory::Item, Size(1, 1), 1, 1, 1, 1, 1, {1});
    ASSERT_TRUE(type->draw(Point(0, 0), 0, 0, 0, 0, 0));
    ASSERT_EQ(item(0)->getSrc(), Rect(30, 28, 2, 4)); // sprite 1 of the fixture file

    // Sprite 1 is now the fixture's sprite 5: 20 x 10 pixels at the top left.
    loadSprites(classic(0x5678, {kSprites[4]}));
    ASSERT_TRUE(type->draw(Point(0, 0), 0, 0, 0, 0, 0));
    EXPECT_EQ(item(1)->getSrc(), Rect(0, 0, 20, 10));

    // A 64-pixel file: sprite 1 is one pixel at the top left of a 64 x 64 cell.
    loadCwmSprites(64);
    ASSERT_TRUE(type->draw(Point(0, 0), 0, 0, 0, 0, 0));
    EXPECT_EQ(item(2)->getSrc(), Rect(0, 0, 1, 1));
    EXPECT_EQ(type->getTexture(0)->getSize(), Size(64, 64));
}

} // namespace
