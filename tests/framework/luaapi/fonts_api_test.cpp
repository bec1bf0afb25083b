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
    EXPECT_EQ(textOf("select(2, pcall(function() g_fonts.importFont('/small') g_fonts.importFont('/large') end)) "
                     "or ''"),
              "");
    EXPECT_EQ(textOf("tostring(g_fonts.fontExists('small'))"), "true");
    EXPECT_EQ(g_fonts.getDefaultFont()->getName(), "large");

    textOf("tostring(g_fonts.setDefaultFont('small'))");
    EXPECT_EQ(g_fonts.getDefaultFont()->getName(), "small");

    const LogLines log;
    textOf("tostring(g_fonts.importFont('/absent'))");
    EXPECT_TRUE(log.contains("Unable to load font from file '/absent.zufont'"));

    textOf("tostring(g_fonts.clearFonts())");
    EXPECT_EQ(textOf("tostring(g_fonts.fontExists('small'))"), "false");
    EXPECT_EQ(textOf("tostring(g_fonts.fontExists('emptyfont'))"), "false");
}

} // namespace
