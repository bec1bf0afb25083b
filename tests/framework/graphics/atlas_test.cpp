// The texture atlas on the graphics brought up for real: block placement, refusals, the reset after
// running full, the font layer, and the fatal paths (in child processes).
#include "graphics_test_support.h"

#include <framework/stdext/exception.h>

#include <cstdio>
#include <framework/graphics/Atlas.h>
#include <framework/stdext/format.h>
#include <map>
#include <set>

namespace {

using gfxtest::RGBA;

class AtlasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GFX_REQUIRE_GL();
        ASSERT_EQ(g_atlas.getSize(), 4096) << "the driver's textures reach 4096";
        g_atlas.reset();
    }

    static Point place(size_t id, const Size& size)
    {
        bool isNew = false;
        return g_atlas.place(id, size, isNew);
    }
    static std::string maxSuffix() { return "(4096|" + std::to_string(g_graphics.getMaxTextureSize()) + ")"; }
};

// The texture bound on a unit, and the width of its level 0.
std::pair<GLint, GLint> boundOnUnit(GLenum unit)
{
    glActiveTexture(unit);
    GLint id = 0, width = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glActiveTexture(GL_TEXTURE0);
    return {id, width};
}

TEST_F(AtlasTest, FreshLayersAreWholeBlocksBoundOnUnitsSixAndSeven)
{
    // The layers' frame buffers are made when first asked for, not at start-up.
    g_atlas.terminate();
    g_atlas.init();
    EXPECT_FALSE(g_atlas.hasLayer(0));
    EXPECT_FALSE(g_atlas.hasLayer(1));
    EXPECT_EQ(g_atlas.getStats(), "0 0 0 0 0 0 4 | 0 0 0 0 0 0 1 | " + maxSuffix());
    ASSERT_TRUE(g_atlas.getTexture());
    ASSERT_TRUE(g_atlas.getFontTexture());
    EXPECT_EQ(g_atlas.getStats(), "0 0 0 0 0 0 4 | 0 0 0 0 0 0 1 | " + maxSuffix());
    const int max = g_graphics.getMaxTextureSize();
    bool logged = false;
    for (const auto& line : gfxtest::GraphicsSuite::initLog())
        logged |= line == stdext::format("[Atlas] Texture size is: 4096x4096 (max: %ix%i)", max, max);
    EXPECT_TRUE(logged);

    const auto [textures, texturesWidth] = boundOnUnit(GL_TEXTURE6);
    EXPECT_EQ(GLuint(textures), g_atlas.getTexture()->getId());
    EXPECT_EQ(texturesWidth, 4096);
    const auto [fonts, fontsWidth] = boundOnUnit(GL_TEXTURE7);
    EXPECT_NE(fonts, 0);
    EXPECT_NE(fonts, textures);
    EXPECT_EQ(fontsWidth, 2048);
}

TEST_F(AtlasTest, BlocksAreTakenInQuadrantOrder)
{
    const Point expected[] = {{0, 0}, {0, 32}, {32, 0}, {32, 32}, {0, 64}};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(place(i + 100, Size(32, 32)), expected[i]) << i;
    // The first 2048 block went down to 32s, and the fifth 32 took a second 64.
    EXPECT_EQ(g_atlas.getStats(), "3 2 3 3 3 3 3 | 0 0 0 0 0 0 1 | " + maxSuffix());
}

TEST_F(AtlasTest, ATextureTakesTheClassOfItsLongerSide)
{
    const struct
    {
        Size size;
        const char* stats; // layer 0 after the one placement
    } cases[] = {
        {Size(33, 10), "0 3 3 3 3 3 3 "}, {Size(32, 32), "3 3 3 3 3 3 3 "},   {Size(10, 64), "0 3 3 3 3 3 3 "},
        {Size(1, 65), "0 0 3 3 3 3 3 "},  {Size(300, 300), "0 0 0 0 3 3 3 "}, {Size(512, 1), "0 0 0 0 3 3 3 "},
    };
    for (const auto& c : cases) {
        g_atlas.reset();
        EXPECT_EQ(place(100, c.size), Point(0, 0)) << c.stats;
        EXPECT_EQ(g_atlas.getStats().substr(0, 14), c.stats) << c.size.width() << "x" << c.size.height();
    }
}

TEST_F(AtlasTest, ExistingPlaceLeavesIsNewAsTheCallerSetIt)
{
    bool isNew = false;
    const Point first = g_atlas.place(7, Size(16, 16), isNew);
    EXPECT_TRUE(isNew);
    for (bool preset : {true, false}) {
        isNew = preset;
        EXPECT_EQ(g_atlas.place(7, Size(16, 16), isNew), first);
        EXPECT_EQ(isNew, preset);
    }
}

TEST_F(AtlasTest, EveryPlaceIsFoundAgainAmongThousands)
{
    // Ids in a run and spread far apart, enough for the place table to grow several times.
    std::vector<size_t> ids;
    for (size_t i = 0; i < 2000; ++i)
        ids.push_back(100 + i);
    for (size_t i = 1; i <= 2000; ++i)
        ids.push_back(i << 20);
    std::map<size_t, Point> placed;
    std::set<std::pair<int, int>> taken;
    for (size_t id : ids) {
        const Point at = place(id, Size(32, 32));
        ASSERT_GE(at.x, 0) << id;
        EXPECT_TRUE(taken.insert({at.x, at.y}).second) << "place given twice, id " << id;
        placed[id] = at;
    }
    for (const auto& [id, at] : placed) {
        bool isNew = false;
        EXPECT_EQ(g_atlas.place(id, Size(32, 32), isNew), at) << id;
        EXPECT_FALSE(isNew) << id;
    }
}

TEST_F(AtlasTest, TexturesAbove512AreRefusedWithoutTakingSpace)
{
    const std::string before = g_atlas.getStats();
    for (const Size& size : {Size(513, 1), Size(1, 513), Size(2048, 2048)}) {
        bool isNew = true;
        EXPECT_EQ(g_atlas.place(100, size, isNew), Point(-1, -1));
        EXPECT_FALSE(isNew);
    }
    EXPECT_EQ(g_atlas.getStats(), before);
}

TEST_F(AtlasTest, FullLayerRefusesOnceThenStartsAgainForgettingEveryPlace)
{
    // 64 blocks of 512 fill a 4096 layer.
    for (size_t id = 0; id < 64; ++id)
        ASSERT_GE(place(id, Size(512, 512)).x, 0) << id;
    bool isNew = true;
    EXPECT_EQ(g_atlas.place(64, Size(1, 1), isNew), Point(-1, -1));
    EXPECT_FALSE(isNew);
    // The next call empties the layer first and places anew.
    EXPECT_EQ(g_atlas.place(64, Size(512, 512), isNew), Point(0, 0));
    EXPECT_TRUE(isNew);
    isNew = false;
    EXPECT_EQ(g_atlas.place(0, Size(512, 512), isNew), Point(0, 512)) << "id 0 was forgotten";
    EXPECT_TRUE(isNew);
}

TEST_F(AtlasTest, SplitBlockCheckedRefusesWhatIsOutOfRange)
{
    EXPECT_FALSE(g_atlas.splitBlockChecked(2, 0));
    EXPECT_FALSE(g_atlas.splitBlockChecked(0, 6));
    EXPECT_TRUE(g_atlas.splitBlockChecked(1, 5));
    EXPECT_EQ(g_atlas.getStats(), "0 0 0 0 0 0 4 | 0 0 0 0 0 4 0 | " + maxSuffix());
    EXPECT_FALSE(g_atlas.splitBlockChecked(1, 5)) << "no 2048 block left to split";
}

TEST_F(AtlasTest, FontTexturesAreCopiedIntoTheFontLayer)
{
    // Red in the top-left texel, blue elsewhere.
    const TexturePtr font =
        gfxtest::makeTexture(100, 20, [](int x, int y) { return x == 0 && y == 0 ? gfxtest::kRed : gfxtest::kBlue; });
    EXPECT_EQ(g_atlas.findFontSpace(font), Point(0, 0));
    EXPECT_EQ(g_atlas.findFontSpace(font), Point(0, 128)) << "a 128 block each";

    // The layer is a frame buffer: its rows are stored bottom up.
    const auto [fonts, width] = boundOnUnit(GL_TEXTURE7);
    ASSERT_EQ(width, 2048);
    std::vector<uint32> texels(size_t(2048) * 2048);
    glBindTexture(GL_TEXTURE_2D, GLuint(fonts));
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    g_painter->refreshState();
    const auto texel = [&](int x, int y) { return gfxtest::pixelAt(texels, 2048, x, 2047 - y); };
    EXPECT_EQ(texel(0, 0), gfxtest::kRed);
    EXPECT_EQ(texel(99, 19), gfxtest::kBlue);
    EXPECT_EQ(texel(100, 0), (RGBA{0, 0, 0, 0}));
    EXPECT_EQ(texel(0, 128), gfxtest::kRed);
}

TEST_F(AtlasTest, A2048AtlasRefusesAbove256)
{
    const int max = g_graphics.getMaxTextureSize();
    g_atlas.terminate();
    g_graphics.setMaxTextureSize(2048);
    g_atlas.init();
    EXPECT_EQ(g_atlas.getSize(), 2048);
    EXPECT_EQ(g_atlas.getStats(), "0 0 0 0 0 0 1 | 0 0 0 0 0 0 1 | (2048|2048)");
    EXPECT_EQ(place(1, Size(300, 300)), Point(-1, -1));
    EXPECT_EQ(place(2, Size(256, 256)), Point(0, 0));

    g_atlas.terminate();
    g_graphics.setMaxTextureSize(max);
    g_atlas.init();
    EXPECT_EQ(place(1, Size(300, 300)), Point(0, 0));
}

// Each path runs in a child of this test program: the fatal ones end it, and the refused fonts fill
// the atlas's font layer.
TEST(AtlasChild, FatalPath)
{
    const char* what = std::getenv("VELORIX_ATLAS_CHILD");
    if (!what) GTEST_SKIP() << "child process only";
    GFX_REQUIRE_GL();
    const std::string path = what;
    try {
        if (path == "big-font") {
            g_atlas.findFontSpace(TexturePtr(new Texture(Size(2049, 1))));
        } else if (path == "full-fonts") {
            g_atlas.findFontSpace(TexturePtr(new Texture(Size(1025, 1))));
            g_atlas.findFontSpace(TexturePtr(new Texture(Size(1, 1))));
        }
    } catch (const stdext::exception& e) {
        std::printf("refused: %s\n", e.what());
    }
    if (path == "small-device") {
        g_atlas.terminate();
        g_graphics.setMaxTextureSize(1024);
        g_atlas.init();
    }
    std::printf("survived\n");
    std::fflush(stdout);
}

// A device too small for the atlas ends the program; a font the atlas cannot take (it comes from a file)
// is refused with an exception, which the font registry logs.
TEST(Atlas, FatalPathsEndTheProgramAndFontsAreRefused)
{
    if (!gfxtest::haveDisplay()) GTEST_SKIP() << "needs an X display with GLX";
    const struct
    {
        const char* what;
        const char* message;
        bool survives;
    } cases[] = {
        {"big-font", "refused: [Atlas] Too big font texture. Max is 2048x2048", true},
        {"full-fonts",
         "refused: [Atlas] Out of space for new fonts, compile with BIG_FONTS or DONT_CACHE_FONTS definition", true},
        {"small-device",
         "FATAL ERROR: [Atlas] The texture atlas needs textures of 2048x2048, but this device allows "
         "at most 1024x1024",
         false},
    };
    for (const auto& c : cases) {
        const auto child = gfxtest::runChild("AtlasChild.FatalPath", {{"VELORIX_ATLAS_CHILD", c.what}});
        EXPECT_EQ(child.exitCode, c.survives ? 0 : 255) << child.output;
        EXPECT_NE(child.output.find(c.message), std::string::npos) << child.output;
        EXPECT_EQ(child.output.find("survived") != std::string::npos, c.survives) << c.what;
    }
}

} // namespace
