// g_fonts as scripts call it. The font files name no glyph image, so nothing needs GL: such a font is
// registered and draws nothing.
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/FontManager.h>
#include <support/ApiTest.h>
#include <support/Files.h>
#include <support/LogLines.h>

namespace {

class FontsApiTest : public ApiTest
{
protected:
    void TearDown() override
    {
        g_fonts.clearFonts();
        ApiTest::TearDown();
    }
    // The error a statement raises, "" when it runs.
    std::string errorOf(const std::string& statement)
    {
        return textOf("select(2, pcall(function() " + statement + " end)) or ''");
    }
    void writeFont(const std::string& name, const std::string& extra = {})
    {
        writeFile(m_root / (name + ".zufont"),
                  "Font\n  name: " + name + "\n  texture: none\n  glyph-size: 6 8\n  height: 8\n" + extra);
    }
};

TEST_F(FontsApiTest, ImportLookupDefaultAndClear)
{
    writeFont("small");
    writeFont("large", "  default: true\n");
    EXPECT_EQ(textOf("tostring(g_fonts.fontExists('small'))"), "false");
    EXPECT_EQ(errorOf("g_fonts.importFont('/small') g_fonts.importFont('/large')"), "");
    EXPECT_EQ(textOf("tostring(g_fonts.fontExists('small'))"), "true");
    EXPECT_EQ(g_fonts.getDefaultFont()->getName(), "large");

    EXPECT_EQ(errorOf("g_fonts.setDefaultFont('small')"), "");
    EXPECT_EQ(g_fonts.getDefaultFont()->getName(), "small");

    const LogLines log;
    EXPECT_EQ(errorOf("g_fonts.importFont('/absent')"), "") << "logged, not raised";
    EXPECT_TRUE(log.contains("Unable to load font from file '/absent.zufont'"));

    EXPECT_EQ(errorOf("g_fonts.clearFonts()"), "");
    EXPECT_EQ(textOf("tostring(g_fonts.fontExists('small'))"), "false");
    EXPECT_EQ(textOf("tostring(g_fonts.fontExists('emptyfont'))"), "false");
}

} // namespace
