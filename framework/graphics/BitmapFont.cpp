/*
 * Turns a font description into glyph sizes and texture rectangles, and passes text on to the draw
 * queue. load sets the sizes first, from a fixed width or by measuring the image, then copies the
 * texture into the atlas's font layer and works out where each glyph lies there. The sizes say how
 * much room a glyph takes, the rectangles which pixels it shows, and the second step reads the
 * results of the first.
 */
#include <algorithm>
#include <atomic>
#include <framework/graphics/Atlas.h>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/Image.h>
#include <framework/graphics/Painter.h>
#include <framework/graphics/Texture.h>
#include <framework/graphics/TextureManager.h>
#include <framework/markup/ZUMLException.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/stdext/format.h>
#include <framework/stdext/text.h>

namespace {

// The atomic increment gives each font its own id, starting at 1, even when fonts are made on
// several threads.
std::atomic<int> s_fontCounter{1};

// Metrics beyond the largest font texture cannot describe a glyph; bounding them keeps layout
// arithmetic far from overflow.
constexpr int kMaxMetric = 2048;

// Both bounds are allowed values. The node goes into the exception, so the error concerns the
// offending entry and not the whole font.
void checkRange(const ZUMLNodePtr& node, const std::string& key, int value, int low, int high)
{
    if (value < low || value > high)
        throw ZUMLException(node, stdext::format("'%s' must be from %d to %d", key, low, high));
}

int intAt(const ZUMLNodePtr& font, const std::string& key, int low, int high)
{
    const ZUMLNodePtr node = font->at(key);
    const int value = node->value<int>();
    checkRange(node, key, value, low, high);
    return value;
}

// The default is not range-checked, so callers pass one that already fits, such as the checked
// cell width for "space-width".
int intAtOr(const ZUMLNodePtr& font, const std::string& key, int def, int low, int high)
{
    return font->get(key) ? intAt(font, key, low, high) : def;
}

Size sizeAt(const ZUMLNodePtr& font, const std::string& key, int low, int high)
{
    const ZUMLNodePtr node = font->at(key);
    const Size size = node->value<Size>();
    checkRange(node, key, size.width(), low, high);
    checkRange(node, key, size.height(), low, high);
    return size;
}

Size sizeAtOr(const ZUMLNodePtr& font, const std::string& key, const Size& def, int low, int high)
{
    return font->get(key) ? sizeAt(font, key, low, high) : def;
}

} // namespace

BitmapFont::BitmapFont(const std::string& name) : m_name(name), m_id(s_fontCounter.fetch_add(1)) {}

BitmapFont::~BitmapFont()
{
    // Without a placed texture the block still has class -1, and the atlas ignores it.
    Atlas::giveBackFontBlock(m_atlasBlock);
}

void BitmapFont::load(const ZUMLNodePtr& fontNode)
{
    const std::string file = stdext::resolve_path(fontNode->valueAt("texture"), fontNode->source());
    const Size cellSize = sizeAt(fontNode, "glyph-size", 1, kMaxMetric);
    m_glyphHeight = intAt(fontNode, "height", 1, kMaxMetric);
    m_yOffset = intAtOr(fontNode, "y-offset", 0, -kMaxMetric, kMaxMetric);
    m_firstGlyph = intAtOr(fontNode, "first-glyph", 32, 0, kGlyphs - 1);
    m_glyphSpacing = sizeAtOr(fontNode, "spacing", Size(0, 0), -kMaxMetric, kMaxMetric);
    const int spaceWidth = intAtOr(fontNode, "space-width", cellSize.width(), 0, kMaxMetric);

    if (fontNode->get("fixed-glyph-width")) {
        const int width = intAt(fontNode, "fixed-glyph-width", 0, kMaxMetric);
        // Codes below the first glyph are left as they are; the image has no cells for them.
        for (int code = m_firstGlyph; code < kGlyphs; ++code)
            m_glyphsSize[code] = Size(width, m_glyphHeight);
    } else if (const ImagePtr image = Image::load(file)) {
        calculateGlyphWidths(image, cellSize);
    }
    // These overrides must follow the measuring, which would replace them. A blank space cell, for
    // one, measures as a full cell, and "space-width" has to win over that.
    m_glyphsSize[127].setWidth(1);
    m_glyphsSize[10] = Size(1, m_glyphHeight);
    m_glyphsSize[32].setWidth(spaceWidth);

    const TexturePtr texture = g_textures.getTexture(file);
    // Without a texture the font keeps its sizes but gets no glyph rectangles and takes no atlas
    // space.
    if (!texture) return;
    placeGlyphs(g_atlas.findFontSpace(texture, m_atlasBlock), texture->getSize(), cellSize);
    // Glyph rectangles are in layer coordinates, so the font draws from the shared layer and not
    // from its own file's texture.
    m_texture = g_atlas.getFontTexture();
}

void BitmapFont::drawText(const std::string& text, const Rect& rect, Fw::AlignmentFlag align, const Color& color,
                          bool shadow)
{
    // With no draw queue the text is silently dropped.
    if (g_drawQueue) g_drawQueue->addText(BitmapFontPtr(this), text, rect, align, color, shadow);
}

void BitmapFont::drawColoredText(const std::string& text, const Rect& rect, Fw::AlignmentFlag align,
                                 const ColorRuns& colors, bool shadow)
{
    if (g_drawQueue) g_drawQueue->addColoredText(BitmapFontPtr(this), text, rect, align, colors, shadow);
}

void BitmapFont::drawTextAt(const std::string& text, const Point& start, const Color& color, bool shadow)
{
    const Size resolution = g_painter ? g_painter->getResolution() : Size(0, 0);
    // The rectangle runs from start to the last pixel of the screen: at 800x600 its far corner is
    // (799, 599).
    drawText(text, Rect(start, Point(resolution.width() - 1, resolution.height() - 1)), Fw::AlignTopLeft, color,
             shadow);
}

// Measures each glyph as the position of its rightmost column with a non-transparent pixel, plus
// one. In a 16 pixel cell lit up to column 6 the width is 7; a blank cell, or one outside the
// image, gets the full 16.
void BitmapFont::calculateGlyphWidths(const ImagePtr& image, const Size& cellSize)
{
    const int imageWidth = image->getWidth(), imageHeight = image->getHeight();
    const uint8* pixels = image->getPixelData();
    // An image narrower than one cell still holds one column of cells.
    const int perRow = std::max(imageWidth / cellSize.width(), 1);
    for (int code = m_firstGlyph; code < kGlyphs; ++code) {
        // Cells run left to right, then down. With 16 cells of 16x16 per row and first glyph 32,
        // code 65 is k 33: column 1, row 2, so left 16 and top 32.
        const int k = code - m_firstGlyph;
        const int left = (k % perRow) * cellSize.width(), top = (k / perRow) * cellSize.height();
        // Only the part of the cell inside the image is scanned: the rest is transparent.
        const int columns = std::clamp(imageWidth - left, 0, cellSize.width());
        const int rows = std::clamp(imageHeight - top, 0, m_glyphHeight);
        int lastLit = -1;
        // Scans from the right edge inwards, so the first lit pixel found settles the width and
        // ends both loops.
        for (int column = columns - 1; column >= 0 && lastLit < 0; --column) {
            for (int row = 0; row < rows && lastLit < 0; ++row) {
                // Four bytes per pixel with alpha last. The size_t casts keep the offset from
                // overflowing int on large images.
                if (pixels[(size_t(top + row) * size_t(imageWidth) + size_t(left + column)) * 4 + 3] != 0)
                    lastLit = column;
            }
        }
        m_glyphsSize[code] = Size(lastLit < 0 ? cellSize.width() : lastLit + 1, m_glyphHeight);
    }
}

void BitmapFont::placeGlyphs(const Point& origin, const Size& imageSize, const Size& cellSize)
{
    // Must give the same cells per row as calculateGlyphWidths, or sizes and rectangles would
    // describe different glyphs.
    const int perRow = std::max(imageSize.width() / cellSize.width(), 1);
    for (int code = m_firstGlyph; code < kGlyphs; ++code) {
        const int k = code - m_firstGlyph;
        const int left = cellSize.width() * (k % perRow), top = cellSize.height() * (k / perRow);
        // A cell past the image has no pixels of this font: the atlas keeps other blocks there.
        if (left >= imageSize.width() || top >= imageSize.height()) continue;
        // A glyph wider or taller than its cell, or than what the image holds of it, keeps its room
        // but shows only its own pixels: beyond them lie the next glyph or other blocks of the atlas.
        const int width = std::min({m_glyphsSize[code].width(), cellSize.width(), imageSize.width() - left});
        const int height = std::min({m_glyphHeight, cellSize.height(), imageSize.height() - top});
        // With origin (512, 0), a cell at left 16 and top 32 lands at (528, 32). A fixed width of
        // 20 in a 16 pixel cell shows 16 pixels here, while the glyph size stays 20.
        m_glyphsTextureCoords[code] = Rect(origin.x + left, origin.y + top, std::max(width, 0), height);
    }
}
