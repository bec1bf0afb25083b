// Bitmap fonts loaded from font files the tests write: glyph widths, rectangles, the refused
// descriptions, text boxes and positions, glyph quads with their clipping, and wrapping.
#include "font_test_support.h"

#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/QuadBuffer.h>
#include <framework/graphics/TextureManager.h>
#include <framework/markup/ZUMLDocument.h>
#include <framework/markup/ZUMLException.h>
#include <framework/markup/ZUMLNode.h>
#include <memory>
#include <support/FontFiles.h>

namespace {

constexpr int kH = 8; // glyph height of the fonts below

class BitmapFontTest : public gfxtest::FontTest
{
protected:
    // Glyph width 5 for every code but the space (width 6, its empty cell), one pixel between glyphs.
    BitmapFontPtr spacedFont()
    {
        fonttest::FontSpec spec;
        spec.name = "spaced";
        spec.extraKeys = {"spacing: 1 2", "y-offset: 3"};
        return load(spec);
    }
    // Every glyph 10 wide (its whole cell), no spacing.
    BitmapFontPtr gridFont()
    {
        fonttest::FontSpec spec;
        spec.name = "grid";
        spec.cellWidth = 10;
        spec.litWidth = [](int code) { return code == 32 ? 0 : 10; };
        return load(spec);
    }
};

TEST_F(BitmapFontTest, GlyphWidthsComeFromTheAlphaOfEachCell)
{
    fonttest::FontSpec spec;
    spec.litWidth = [](int code) {
        switch (code) {
        case 'A':
            return 3;
        case 'B':
            return 1; // only its first column
        case 'C':
            return 0; // an empty cell
        case 'D':
            return 6; // the whole cell
        case 32:
            return 0;
        default:
            return 2;
        }
    };
    const BitmapFontPtr font = load(spec);
    const struct
    {
        int code;
        Size size;
    } cases[] = {{'A', {3, kH}},
                 {'B', {1, kH}},
                 {'C', {6, kH}},
                 {'D', {6, kH}},
                 {255, {2, kH}},
                 {200, {2, kH}},
                 // Set whatever the image holds: 127 and the line feed one pixel wide, the space from
                 // "space-width", which defaults to the cell width.
                 {127, {1, kH}},
                 {10, {1, kH}},
                 {32, {6, kH}},
                 {31, {-1, -1}}};
    for (const auto& c : cases)
        EXPECT_EQ(font->getGlyphsSize()[c.code], c.size) << c.code;
    EXPECT_EQ(font->getGlyphHeight(), kH);
    EXPECT_EQ(font->getGlyphSpacing(), Size(0, 0));
    EXPECT_TRUE(font->getTexture());
}

TEST_F(BitmapFontTest, FixedGlyphWidthGivesEveryGlyphFromTheFirstOneWidth)
{
    fonttest::FontSpec spec;
    spec.firstGlyph = 40;
    spec.extraKeys = {"fixed-glyph-width: 4", "space-width: 2"};
    const BitmapFontPtr font = load(spec);
    const Size* sizes = font->getGlyphsSize();
    for (int code = 40; code < 256; ++code)
        EXPECT_EQ(sizes[code].width(), code == 127 ? 1 : 4) << code;
    EXPECT_EQ(sizes[32].width(), 2);
    EXPECT_EQ(sizes[10], Size(1, kH));
    EXPECT_EQ(sizes[39], Size(-1, -1));
    EXPECT_FALSE(font->getGlyphsTextureCoords()[39].isValid()) << "below the first glyph";
}

TEST_F(BitmapFontTest, GlyphRectanglesFollowTheCellGrid)
{
    fonttest::FontSpec spec;
    spec.litWidth = [](int code) { return 1 + code % 5; };
    const BitmapFontPtr font = load(spec);
    const Rect* rects = font->getGlyphsTextureCoords();
    // Where the font texture went is the atlas's business: everything is relative to the first cell.
    const Point origin = rects[32].topLeft();
    for (int code : {32, 33, 47, 48, 65, 127, 200, 255}) {
        const int k = code - 32;
        const Rect expected(origin + Point(6 * (k % 16), 8 * (k / 16)), Size(font->getGlyphsSize()[code].width(), kH));
        EXPECT_EQ(rects[code], expected) << code;
    }
}

TEST_F(BitmapFontTest, CellsBeyondTheGlyphImageGetNoRectangle)
{
    // An image of the printable ASCII cells only (codes 32 to 127, six rows of 16 cells 8 x 16): the
    // cells of the codes above lie past its bottom, where the atlas holds other blocks.
    fonttest::FontSpec spec;
    spec.name = "ascii";
    spec.cellWidth = 8;
    spec.cellHeight = spec.height = 16;
    int width = 0, height = 0;
    std::vector<uint8> rgba = fonttest::glyphPixels(spec, width, height);
    height = 6 * 16;
    rgba.resize(size_t(width) * size_t(height) * 4);
    writeFile(m_sandbox->writeDir() / "ascii.png",
              pngtest::makePng(width, height, 8, 6, pngtest::rgbaRows(width, rgba)));
    writeFile(m_sandbox->writeDir() / "ascii.zufont", fonttest::fontFileText(spec, "ascii"));
    const BitmapFontPtr font = loadFile("/ascii.zufont", "ascii");

    const Rect* rects = font->getGlyphsTextureCoords();
    const Rect image(rects[32].topLeft(), Size(width, height));
    for (int code : {32, 65, 127})
        EXPECT_TRUE(image.contains(rects[code])) << code;
    for (int code : {128, 160, 200, 255})
        EXPECT_FALSE(rects[code].isValid()) << code;
    EXPECT_EQ(font->getGlyphsSize()[200], Size(8, 16)) << "it still takes the room of a blank cell";
}

TEST_F(BitmapFontTest, GlyphTexturesStayInsideTheirCellAndTheImage)
{
    // Pixels right of a cell are the next glyph's; past the image they are other blocks of the atlas.
    // A glyph wider or taller than what its cell holds in the image keeps its room but shows only that.
    fonttest::FontSpec base; // cells 6 x 8, a 96 x 112 image
    const struct
    {
        const char* what;
        int cellWidth;
        const char* keys;
        int imageHeight; // cut from the bottom of the image when smaller
        int code;
        Size shown; // what the glyph of `code` shows of its room
    } cases[] = {
        {"space wider than its cell", 6, "space-width: 10", 112, ' ', {6, 8}},
        {"fixed width wider than a cell", 6, "fixed-glyph-width: 9", 112, 'A', {6, 8}},
        {"image narrower than a cell", 200, "", 112, ' ', {96, 8}},
        {"last row of cells cut short", 6, "", 108, 255, {5, 4}},
    };
    for (const auto& c : cases) {
        int width = 0, height = 0;
        std::vector<uint8> rgba = fonttest::glyphPixels(base, width, height);
        rgba.resize(size_t(width) * size_t(c.imageHeight) * 4);
        writeFile(m_sandbox->writeDir() / "odd.png",
                  pngtest::makePng(width, c.imageHeight, 8, 6, pngtest::rgbaRows(width, rgba)));
        writeFile(m_sandbox->writeDir() / "odd.zufont",
                  "Font\n  name: odd\n  texture: odd\n  glyph-size: " + std::to_string(c.cellWidth) +
                      " 8\n  height: 8\n  " + c.keys + "\n");
        g_textures.clearCache();
        const BitmapFontPtr font = loadFile("/odd.zufont", "odd");
        const Rect* rects = font->getGlyphsTextureCoords();
        const Point origin = rects[32].topLeft();
        const Rect image(origin, Size(width, c.imageHeight));
        const Size cell(c.cellWidth, 8);
        const int perRow = std::max(width / cell.width(), 1);
        int strays = 0;
        for (int code = 32; code < 256; ++code) {
            const int k = code - 32;
            const Rect own(origin + Point(cell.width() * (k % perRow), cell.height() * (k / perRow)), cell);
            if (rects[code].isValid() && !own.intersection(image).contains(rects[code])) ++strays;
        }
        EXPECT_EQ(strays, 0) << c.what;
        EXPECT_EQ(rects[c.code].size(), c.shown) << c.what;
    }
}

TEST_F(BitmapFontTest, DescriptionsThatDoNotReadRaiseTheMarkupError)
{
    fonttest::FontSpec spec;
    writeFont(spec); // the image the descriptions name
    const char* cases[] = {
        "glyph-size: 6 8\n  height: 8",                   // no texture
        "texture: test\n  height: 8",                     // no glyph-size
        "texture: test\n  glyph-size: 6 8",               // no height
        "texture: test\n  glyph-size: 6 8\n  height: x",  // not an integer
        "texture: test\n  glyph-size: six\n  height: 8",  // not a size
        "texture: test\n  glyph-size: 0 8\n  height: 8",  // a cell of no width
        "texture: test\n  glyph-size: 6 8\n  height: 0",  // no height
        "texture: test\n  glyph-size: 6 -8\n  height: 8", // negative
        "texture: test\n  glyph-size: 6 8\n  height: 8\n  first-glyph: 256",
        "texture: test\n  glyph-size: 6 8\n  height: 8\n  spacing: 1",
        "texture: test\n  glyph-size: 6 8\n  height: 8\n  fixed-glyph-width: wide",
    };
    for (const char* keys : cases) {
        writeFile(m_sandbox->writeDir() / "bad.zufont", std::string("Font\n  name: bad\n  ") + keys + "\n");
        EXPECT_THROW(loadFile("/bad.zufont", "bad"), ZUMLException) << keys;
    }
}

TEST_F(BitmapFontTest, ImageNarrowerThanOneCellIsMeasuredInsideItsPixels)
{
    fonttest::FontSpec spec; // a 96 x 112 image
    writeFont(spec);
    writeFile(m_sandbox->writeDir() / "wide.zufont", "Font\n  name: wide\n  texture: test\n  glyph-size: 200 8\n"
                                                     "  height: 8\n");
    const BitmapFontPtr font = loadFile("/wide.zufont", "wide");
    // One cell a row: cell k covers rows 8k to 8k + 7 of the image, which has 14 such rows.
    const Size* sizes = font->getGlyphsSize();
    EXPECT_EQ(sizes[33].width(), 6 * 15 + 5) << "the widest lit column of the image's second row of cells";
    for (int code = 32 + 14; code < 256; ++code) {
        if (code == 127) continue; // always one pixel wide
        ASSERT_EQ(sizes[code].width(), 200) << "cells below the image are transparent: " << code;
    }
}

TEST_F(BitmapFontTest, MissingTextureLeavesAFontThatDrawsNothing)
{
    writeFile(m_sandbox->writeDir() / "blind.zufont", "Font\n  name: blind\n  texture: nowhere\n  glyph-size: 6 8\n"
                                                      "  height: 8\n");
    gfxtest::LogMark log;
    const BitmapFontPtr font = loadFile("/blind.zufont", "blind");
    EXPECT_TRUE(log.contains("unable to load image '/nowhere.png'"));
    EXPECT_FALSE(font->getTexture());
    QuadBuffer coords;
    font->fillTextCoords(coords, "abc", Rect(0, 0, 100, 100), Fw::AlignTopLeft);
    EXPECT_EQ(coords.vertexCount(), 0u);
    EXPECT_EQ(font->calculateTextRectSize("abc"), Size(0, kH)) << "unmeasured glyphs take no room";
}

TEST_F(BitmapFontTest, TextBoxSizes)
{
    const BitmapFontPtr font = spacedFont(); // glyphs 5, space 6, spacing (1, 2), y-offset 3
    const struct
    {
        const char* text;
        Size box;
    } cases[] = {
        {"", {0, kH}},        // no y-offset for the empty text
        {"A", {5, 3 + kH}},   // one line: y-offset + height
        {"AB", {11, 3 + kH}}, // spacing between glyphs, not after the last
        {"A B", {5 + 1 + 6 + 1 + 5, 3 + kH}},
        {"AB\nA", {11, 3 + kH + 2 + kH}}, // no spacing before a line feed
        {"\n\n", {0, 3 + 2 * (kH + 2) + kH}},
        {"A\x01\x7f", {5 + 1 + 1, 3 + kH}}, // a control byte takes no room but is followed by spacing
        {"\xe9\xff", {11, 3 + kH}},         // codes 128-255 are glyphs like any other
    };
    for (const auto& c : cases)
        EXPECT_EQ(font->calculateTextRectSize(c.text), c.box) << c.text;
}

TEST_F(BitmapFontTest, GlyphPositionsFollowLinesAndAlignment)
{
    const BitmapFontPtr font = spacedFont();
    const int line2 = 3 + kH + 2;
    {
        const auto& p = font->calculateGlyphsPositions("AB\n\x01"
                                                       "A");
        EXPECT_EQ(p[0], Point(0, 3));
        EXPECT_EQ(p[1], Point(6, 3));
        EXPECT_EQ(p[2], Point(0, line2)) << "the line feed stands at the start of its new line";
        EXPECT_EQ(p[3], Point(0, line2));
        EXPECT_EQ(p[4], Point(0, line2)) << "the control byte took no room";
    }
    {
        Size box;
        const auto& p = font->calculateGlyphsPositions("ABA\nA", Fw::AlignTopRight, &box);
        EXPECT_EQ(box, Size(17, line2 + kH));
        EXPECT_EQ(p[2].x + 5, p[4].x + 5) << "lines end together";
        EXPECT_EQ(p[4], Point(12, line2));
    }
    {
        // Line widths 17 and 6 (spacing follows the A, a control byte comes next): 11 halves to 5.
        const auto& p = font->calculateGlyphsPositions("ABA\nA\x01", Fw::AlignTopCenter);
        EXPECT_EQ(p[0].x, 0);
        EXPECT_EQ(p[4].x, 5);
        EXPECT_EQ(p[5].x, 11);
    }
}

TEST_F(BitmapFontTest, GlyphQuadsAreCutAtTheTargetWithTheirTextureInStep)
{
    const BitmapFontPtr font = spacedFont(); // "AA" is 11 x 11 (y-offset 3)
    const Rect a = font->getGlyphsTextureCoords()['A'];
    ASSERT_EQ(a.size(), Size(5, kH));
    const struct
    {
        const char* what;
        Rect target;
        int align;
        std::vector<Rect> screen, texture;
    } cases[] = {
        {"inside", Rect(100, 50, 20, 20), Fw::AlignTopLeft, {Rect(100, 53, 5, kH), Rect(106, 53, 5, kH)}, {a, a}},
        // Right-aligned in 8 pixels the box starts at -3: the first glyph loses three columns.
        {"left edge",
         Rect(100, 50, 8, 20),
         Fw::AlignTopRight,
         {Rect(100, 53, 2, kH), Rect(103, 53, 5, kH)},
         {Rect::fromCorners(a.left() + 3, a.top(), a.right(), a.bottom()), a}},
        // Right-aligned in 3 pixels the box starts at -8: the first glyph ends left of the target.
        {"far left",
         Rect(0, 0, 3, 20),
         Fw::AlignTopRight,
         {Rect(0, 3, 3, kH)},
         {Rect::fromCorners(a.left() + 2, a.top(), a.right(), a.bottom())}},
        // Bottom-aligned in 9 rows the box starts at -2: y-offset 3 leaves the glyphs at 1; the second
        // glyph is cut at the right edge.
        {"bottom-aligned",
         Rect(0, 0, 8, 9),
         Fw::AlignBottomLeft,
         {Rect(0, 1, 5, kH), Rect(6, 1, 2, kH)},
         {a, Rect::fromCorners(a.left(), a.top(), a.left() + 1, a.bottom())}},
        {"bottom edge",
         Rect(0, 0, 20, 9),
         Fw::AlignTopLeft,
         {Rect(0, 3, 5, 6), Rect(6, 3, 5, 6)},
         {Rect(a.topLeft(), Size(5, 6)), Rect(a.topLeft(), Size(5, 6))}},
        // Centred in 6 rows the box starts at -2 (the odd difference truncated): the glyph top is 1.
        {"centre",
         Rect(10, 10, 11, 6),
         Fw::AlignCenter,
         {Rect(10, 11, 5, 5), Rect(16, 11, 5, 5)},
         {Rect(a.left(), a.top(), 5, 5), Rect(a.left(), a.top(), 5, 5)}},
        {"right of the target", Rect(0, 0, 5, 20), Fw::AlignTopLeft, {Rect(0, 3, 5, kH)}, {a}},
        {"invalid target", Rect(0, 0, 0, 20), Fw::AlignTopLeft, {}, {}},
    };
    for (const auto& c : cases) {
        QuadBuffer coords;
        font->fillTextCoords(coords, "AA", c.target, Fw::AlignmentFlag(c.align));
        EXPECT_EQ(gfxtest::rectsOf(coords.getVertexArray()), c.screen) << c.what;
        EXPECT_EQ(gfxtest::rectsOf(coords.getTextureCoordArray()), c.texture) << c.what;
    }

    QuadBuffer coords;
    font->fillTextCoords(coords, "A\n\x01 A", Rect(0, 0, 50, 50), Fw::AlignTopLeft);
    EXPECT_EQ(coords.vertexCount(), 3u * 6) << "control bytes get no quad, the space does";
}

TEST_F(BitmapFontTest, FillingACachedBufferLeavesTheSharedArraysAlone)
{
    const BitmapFontPtr font = spacedFont();
    QuadBuffer coords;
    font->fillTextCoords(coords, "A", Rect(0, 0, 20, 20), Fw::AlignTopLeft);
    const QuadBuffer shared = coords; // marks both cached
    font->fillTextCoords(coords, "A", Rect(0, 0, 20, 20), Fw::AlignTopLeft);
    EXPECT_EQ(shared.vertexCount(), 6u);
    EXPECT_EQ(coords.vertexCount(), 12u);
}

TEST_F(BitmapFontTest, WrapTextBreaksLinesAndMovesColourRuns)
{
    const BitmapFontPtr font = gridFont(); // every advance 10
    const Color red = Color::red;
    const struct
    {
        const char* text;
        int width;
        const char* wrapped;
        std::vector<int> runsIn, runsOut;
    } cases[] = {
        // A word followed by a space moves down without the space; the last word keeps it. Runs after
        // the dropped space move back one; line feeds move none.
        {"aa bb cc", 35, "aa\nbb\n cc", {2, 5, 8}, {2, 4, 7}},
        {"\xe9\xe9 \xe9", 25, "\xe9\xe9\n \xe9", {}, {}},
        {"aaa bbb\ncc", 45, "aaa\nbbb\ncc", {3, 7, 9}, {3, 6, 8}},
        {"aa\nbb", 35, "aa\nbb", {2, 4}, {2, 4}},
        {"a\x01"
         "b c",
         100,
         "a\x01"
         "b c",
         {3, 4},
         {3, 4}},
        // A word wider than the line is cut into fragments ending in a hyphen and a line feed; each
        // hyphen moves the runs that reach past the cut on one.
        {"abcdefgh", 35, "abc-\ndef-\ngh", {2, 8}, {2, 10}},
        // After a line the cut word starts a new line without its space: one back, one on.
        {"aa bbbbb", 35, "aa\nbb-\nbbb", {2, 3, 8}, {2, 2, 8}},
        {"", 10, "", {}, {}},
        {"", -1, "\n", {}, {}},
        {"ab", -5, "-\na-\n\nb", {1, 2}, {3, 4}},
        // A space that opens the text or a line is no word to move yet: nothing is copied twice.
        {" a", -1, "\n-\n\na", {}, {}},
        {"a\n b", -1, "-\n\na\n\n-\n\nb", {}, {}},
    };
    for (const auto& c : cases) {
        ColorRuns runs;
        for (int end : c.runsIn)
            runs.emplace_back(end, red);
        EXPECT_EQ(font->wrapText(c.text, c.width, &runs), c.wrapped) << c.text << " at " << c.width;
        std::vector<int> ends;
        for (const auto& run : runs)
            ends.push_back(run.first);
        EXPECT_EQ(ends, c.runsOut) << c.text << " at " << c.width;
        EXPECT_EQ(font->wrapText(c.text, c.width), c.wrapped) << "without runs";
    }
}

} // namespace
