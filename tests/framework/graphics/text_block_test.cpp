// Text blocks: the font taken at construction, measuring, colour runs from text and colour pairs,
// and wrapping that carries the runs along.
#include "font_test_support.h"

#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/FontManager.h>
#include <framework/graphics/TextBlock.h>
#include <framework/graphics/TextureManager.h>
#include <memory>
#include <support/FontFiles.h>

namespace {

std::vector<int> runEnds(const ColorRuns& runs)
{
    std::vector<int> ends;
    for (const auto& run : runs)
        ends.push_back(run.first);
    return ends;
}

// Each glyph of the text (bytes above 31) followed by the number of the run that colours it.
std::string glyphRuns(const std::string& text, const ColorRuns& runs)
{
    std::string out;
    int glyph = 0;
    size_t run = 0;
    for (const char c : text) {
        if (static_cast<uint8>(c) <= 31) continue;
        while (run < runs.size() && runs[run].first <= glyph)
            ++run;
        out += c;
        out += run < runs.size() ? char('0' + run) : '_';
        ++glyph;
    }
    return out;
}

class TextBlockTest : public gfxtest::FontTest
{
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        if (IsSkipped()) return;
        // Every glyph and the space 10 wide, no spacing.
        fonttest::FontSpec spec;
        spec.name = "ten";
        spec.cellWidth = 10;
        spec.litWidth = [](int code) { return code == 32 ? 0 : 10; };
        spec.extraKeys = {"default: true"};
        writeFont(spec);
        g_fonts.importFont("/ten");
        ASSERT_EQ(g_fonts.getDefaultFont()->getName(), "ten");
    }
};

TEST_F(TextBlockTest, TakesTheDefaultFontOfItsConstruction)
{
    TextBlock block;
    EXPECT_EQ(block.getTextSize(), Size(-1, -1));
    g_fonts.clearFonts();
    block.setText("abc");
    EXPECT_EQ(block.getFont()->getName(), "ten") << "a later default does not reach it";
    EXPECT_EQ(block.getTextSize(), Size(30, 8));
    EXPECT_EQ(TextBlock().getFont()->getName(), "emptyfont");

    block.setFont(g_fonts.getDefaultFont());
    EXPECT_EQ(block.getTextSize(), Size(0, 0)) << "measured again, with the font that was never loaded";
}

TEST_F(TextBlockTest, ColouredTextCountsGlyphsAcrossPairs)
{
    const Color white;
    const struct
    {
        std::vector<std::string> pairs;
        std::string text;
        std::vector<int> ends;
        std::vector<Color> colors;
    } cases[] = {
        {{"Hi ", "red", "you", "#00ff00"}, "Hi you", {3, 6}, {Color::red, Color::green}},
        // Line feeds and other control bytes are not glyphs.
        {{"a\nb", "blue",
          "\x01"
          "c",
          "#ffffff80"},
         "a\nb\x01"
         "c",
         {2, 3},
         {Color::blue, Color::fromRGBA8(255, 255, 255, 128)}},
        // Colours that do not read give white; a last text without its colour is ignored.
        {{"x", "#12345", "y", "crimsonish", "z"}, "xy", {1, 2}, {white, white}},
        {{"alone"}, "", {}, {}},
    };
    for (const auto& c : cases) {
        TextBlock block;
        block.setColoredText(c.pairs);
        EXPECT_EQ(block.getText(), c.text);
        EXPECT_EQ(runEnds(block.getColors()), c.ends) << c.text;
        for (size_t i = 0; i < c.colors.size() && i < block.getColors().size(); ++i)
            EXPECT_EQ(block.getColors()[i].second, c.colors[i]) << c.text << " run " << i;
        EXPECT_EQ(block.getTextSize(), block.getFont()->calculateTextRectSize(c.text));
    }

    TextBlock block;
    block.setColoredText({"Hi ", "red", "you", "#00ff00"});
    block.setText("plain");
    EXPECT_TRUE(block.getColors().empty()) << "a plain text draws in one colour";
    EXPECT_EQ(block.getTextSize(), Size(50, 8));
}

TEST_F(TextBlockTest, WrappingCarriesTheColourRuns)
{
    TextBlock block;
    // The space before "bbb" is dropped at the break: later runs move back one.
    block.setColoredText({"aaa", "red", " bbb", "blue", "\ncc", "green"});
    block.wrapText(45);
    EXPECT_EQ(block.getText(), "aaa\nbbb\ncc");
    EXPECT_EQ(runEnds(block.getColors()), (std::vector<int>{3, 6, 8}));
    EXPECT_EQ(block.getTextSize(), Size(30, 24));

    // A word too long for the line gets a hyphen: later runs move on one.
    block.setColoredText({"abcd", "red", "ef", "blue"});
    block.wrapText(35);
    EXPECT_EQ(block.getText(), "abc-\ndef");
    EXPECT_EQ(runEnds(block.getColors()), (std::vector<int>{5, 7}));

    block.setText("aa bb");
    block.wrapText(35);
    EXPECT_EQ(block.getText(), "aa\n bb");
    EXPECT_TRUE(block.getColors().empty());

    // Every glyph keeps the colour of its piece; a hyphen takes the colour of the glyph before it.
    const struct
    {
        std::vector<std::string> pairs;
        std::string text, glyphs;
    } cases[] = {
        {{"aa ", "red", "bb", "blue"}, "aa\n bb", "a0a0 0b1b1"},
        {{"ab", "red", "cdefgh", "blue"}, "abc-\ndef-\ngh", "a0b0c1-1d1e1f1-1g1h1"},
        {{"aa ", "red", "bbbbb", "blue"}, "aa\nbb-\nbbb", "a0a0b1b1-1b1b1b1"},
    };
    for (const auto& c : cases) {
        block.setColoredText(c.pairs);
        block.wrapText(35);
        EXPECT_EQ(block.getText(), c.text);
        EXPECT_EQ(glyphRuns(block.getText(), block.getColors()), c.glyphs) << c.text;
    }
}

} // namespace
