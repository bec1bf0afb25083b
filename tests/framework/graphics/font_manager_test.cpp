// The font registry: imports by file, the default font's rules, lookups with their fallback, clearing,
// refused files and imports posted to the render thread.
#include "font_test_support.h"

#include <framework/core/EventDispatcher.h>
#include <framework/graphics/Atlas.h>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/FontManager.h>
#include <framework/graphics/QuadBuffer.h>
#include <framework/graphics/TextureManager.h>
#include <memory>
#include <support/FontFiles.h>
#include <thread>

namespace {

class FontManagerTest : public gfxtest::FontTest
{
protected:
    // Writes <file>.zufont for a font of that name, with more keys.
    void writeFont(const std::string& file, const std::string& name, std::vector<std::string> keys = {})
    {
        fonttest::FontSpec spec;
        spec.name = name;
        spec.extraKeys = std::move(keys);
        FontTest::writeFont(spec, file);
    }
};

TEST_F(FontManagerTest, ADuplicateNameKeepsTheFirstFontAndChangesNothing)
{
    writeFont("first", "alpha", {"fixed-glyph-width: 3"});
    writeFont("second", "alpha", {"fixed-glyph-width: 4", "default: true"});
    const BitmapFontPtr before = g_fonts.getDefaultFont();
    g_fonts.importFont("/first");
    g_fonts.importFont("/second.zufont");
    ASSERT_TRUE(g_fonts.fontExists("alpha"));
    EXPECT_EQ(g_fonts.getFont("alpha")->getGlyphsSize()['a'].width(), 3);
    EXPECT_EQ(g_fonts.getDefaultFont(), before) << "not even the default changes";
}

TEST_F(FontManagerTest, TheDefaultChangesOnlyWhenAFileAsksOrThereIsNone)
{
    writeFont("plain", "plain");
    writeFont("no", "no", {"default: false"});
    writeFont("yes", "yes", {"default: true"});
    g_fonts.importFont("/plain");
    g_fonts.importFont("/no");
    EXPECT_EQ(g_fonts.getDefaultFont()->getName(), "emptyfont") << "the first font is not the default by itself";
    g_fonts.importFont("/yes");
    EXPECT_EQ(g_fonts.getDefaultFont()->getName(), "yes");

    g_fonts.setDefaultFont("plain");
    EXPECT_EQ(g_fonts.getDefaultFont()->getName(), "plain");
    gfxtest::LogMark log;
    g_fonts.setDefaultFont("Plain");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR: font 'Plain' not found"});
    EXPECT_EQ(g_fonts.getDefaultFont()->getName(), "plain");

    // After terminate there is no default: the next import takes the place.
    g_fonts.terminate();
    EXPECT_FALSE(g_fonts.getDefaultFont());
    EXPECT_FALSE(g_fonts.fontExists("plain"));
    g_fonts.importFont("/no");
    EXPECT_EQ(g_fonts.getDefaultFont()->getName(), "no");
}

TEST_F(FontManagerTest, LookupsAreExactAndFallBackToTheDefault)
{
    writeFont("plain", "plain");
    g_fonts.importFont("/plain");
    const BitmapFontPtr fallback = g_fonts.getDefaultFont();
    for (const char* name : {"Plain", "", "plain "}) {
        gfxtest::LogMark log;
        EXPECT_EQ(g_fonts.getFont(name), fallback) << name;
        EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR: font '" + std::string(name) + "' not found"});
    }
    EXPECT_EQ(g_fonts.getFont("plain")->getName(), "plain");
}

TEST_F(FontManagerTest, ClearFontsLeavesAFreshEmptyFontThatDrawsNothing)
{
    writeFont("plain", "plain", {"default: true"});
    const int oldEmpty = g_fonts.getDefaultFont()->getId();
    g_fonts.importFont("/plain");
    g_fonts.clearFonts();
    EXPECT_FALSE(g_fonts.fontExists("plain"));
    const BitmapFontPtr empty = g_fonts.getDefaultFont();
    EXPECT_EQ(empty->getName(), "emptyfont");
    EXPECT_NE(empty->getId(), oldEmpty);
    EXPECT_FALSE(g_fonts.fontExists("emptyfont")) << "the default is not in the list";
    EXPECT_EQ(g_fonts.getFont("plain"), empty);
    QuadBuffer coords;
    empty->fillTextCoords(coords, "text", Rect(0, 0, 100, 100), Fw::AlignTopLeft);
    EXPECT_EQ(coords.vertexCount(), 0u);
}

TEST_F(FontManagerTest, FilesThatDoNotLoadAreLoggedAndRegisterNothing)
{
    writeFont("good", "good"); // the image the broken files name
    fonttest::FontSpec wide;
    wide.cellsPerRow = 342; // 2052 pixels
    FontTest::writeFont(wide, "wide");
    const struct
    {
        const char* file;
        const char* content; // null: no file
        const char* reason;
    } cases[] = {
        {"missing", nullptr, "unable to open file"},
        {"nofont", "Other\n  name: x\n", "tag 'Font' not found"},
        {"noname", "Font\n  texture: good\n  glyph-size: 6 8\n  height: 8\n", "'name'"},
        {"zero", "Font\n  name: zero\n  texture: good\n  glyph-size: 0 8\n  height: 8\n", "'glyph-size' must be"},
        {"flat", "Font\n  name: flat\n  texture: good\n  glyph-size: 6 8\n  height: -2\n", "'height' must be"},
        // Registered before its "default" is read: only the default stays as it was.
        {"maybe", "Font\n  name: maybe\n  texture: good\n  glyph-size: 6 8\n  height: 8\n  default: maybe\n", ""},
        // Wider than the atlas takes: refused, and the program goes on.
        {"wide", "Font\n  name: wide\n  texture: wide\n  glyph-size: 6 8\n  height: 8\n",
         "[Atlas] Too big font texture. Max is 2048x2048"},
    };
    for (const auto& c : cases) {
        if (c.content) writeFile(m_sandbox->writeDir() / (std::string(c.file) + ".zufont"), c.content);
        gfxtest::LogMark log;
        g_fonts.importFont(std::string("/") + c.file);
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << c.file;
        const std::string prefix = "ERROR: Unable to load font from file '/" + std::string(c.file) + ".zufont': ";
        EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    }
    for (const char* name : {"x", "zero", "flat", "wide"})
        EXPECT_FALSE(g_fonts.fontExists(name)) << name;
    EXPECT_TRUE(g_fonts.fontExists("maybe"));
    EXPECT_EQ(g_fonts.getDefaultFont()->getName(), "emptyfont");
}

TEST_F(FontManagerTest, ImportsFromAnotherThreadRunOnTheRenderThread)
{
    writeFont("posted", "posted");
    const size_t queued = g_graphicsDispatcher.queuedCount();
    std::thread([] { g_fonts.importFont("/posted"); }).join();
    EXPECT_FALSE(g_fonts.fontExists("posted"));
    EXPECT_EQ(g_graphicsDispatcher.queuedCount(), queued + 1);
    g_graphicsDispatcher.poll();
    EXPECT_TRUE(g_fonts.fontExists("posted"));
    EXPECT_TRUE(g_fonts.getFont("posted")->getTexture());
}

} // namespace

namespace {

// A script that clears its fonts and imports them again, round after round: each round's font takes
// the room of the one gone, where the font layer would fill after 256 rounds of this font's size and
// refuse it.
TEST_F(FontManagerTest, FontsClearedAndImportedAgainFindRoomEveryRound)
{
    writeFont("plain", "plain");
    for (int round = 0; round < 300; ++round) {
        g_fonts.clearFonts();
        g_fonts.importFont("/plain");
        ASSERT_TRUE(g_fonts.fontExists("plain")) << "round " << round;
    }

    // A font that outlives the emptying of the layer gives nothing back: its room belongs to others now.
    BitmapFontPtr kept = g_fonts.getFont("plain");
    g_fonts.clearFonts();
    g_atlas.reset();
    g_fonts.importFont("/plain");
    const std::string withOne = g_atlas.getStats();
    kept = nullptr;
    g_fonts.clearFonts();
    g_fonts.importFont("/plain");
    EXPECT_EQ(g_atlas.getStats(), withOne);
}

} // namespace
