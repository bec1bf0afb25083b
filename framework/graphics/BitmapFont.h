#pragma once

// A font drawn from one glyph image: a grid of equal cells holding the codes from the first glyph up
// to 255. Text is bytes, one character code each; 10 breaks lines, other codes below 32 take no room.
// Threads: load on the render thread only; afterwards the font is immutable, and layout (which writes
// only per-thread scratch lists) runs on any thread at once. Units: pixels.
#include <framework/graphics/Atlas.h>
#include <framework/graphics/const.h>
#include <framework/graphics/declarations.h>
#include <framework/markup/declarations.h>
#include <framework/stdext/rect.h>
#include <framework/stdext/types.h>
#include <string>
#include <vector>

class BitmapFont : public stdext::shared_object
{
public:
    static constexpr int kGlyphs = 256;

    // Takes the next number of a process-wide counter that starts at 1.
    explicit BitmapFont(const std::string& name);
    ~BitmapFont() override;

    // Fills the font from its "Font" node. Markup errors (missing or bad keys, a cell or height that is
    // not positive) leave as exceptions. A texture that cannot be had leaves the font drawing nothing.
    void load(const ZUMLNodePtr& fontNode);

    // Each byte's top-left corner relative to the text box; the list is the calling thread's scratch
    // (valid until its next call, possibly longer than the text). textBoxSize receives the box size.
    const std::vector<Point>& calculateGlyphsPositions(const std::string& text,
                                                       Fw::AlignmentFlag align = Fw::AlignTopLeft,
                                                       Size* textBoxSize = nullptr) const;
    Size calculateTextRectSize(const std::string& text) const;
    // Two triangles per visible glyph, cut to the target, texture coordinates cut in step. Glyphs
    // (bytes above 31, numbered from 0) that get no quad are appended to `unplaced`, when given.
    void fillTextCoords(QuadBuffer& coords, const std::string& text, const Rect& target, Fw::AlignmentFlag align,
                        std::vector<int>* unplaced = nullptr) const;
    // Where a laid-out text box of `box` starts inside an area of `area` under `align`.
    static Point alignmentShift(const Size& box, const Size& area, Fw::AlignmentFlag align);
    // Line breaks (and hyphens in words too long for a line) so that each line fits maxWidth; the
    // colour runs' positions follow the inserted and removed characters.
    std::string wrapText(const std::string& text, int maxWidth, ColorRuns* colors = nullptr) const;

    // Record text items in the current draw queue (g_drawQueue); nothing without one.
    void drawText(const std::string& text, const Rect& rect, Fw::AlignmentFlag align, const Color& color,
                  bool shadow = false);
    void drawColoredText(const std::string& text, const Rect& rect, Fw::AlignmentFlag align, const ColorRuns& colors,
                         bool shadow = false);
    // Top-left aligned from the point to the bottom-right pixel of the painter's resolution.
    void drawTextAt(const std::string& text, const Point& start, const Color& color, bool shadow = false);

    const std::string& getName() const { return m_name; }
    int getId() const { return m_id; }
    int getGlyphHeight() const { return m_glyphHeight; }
    int getFirstGlyph() const { return m_firstGlyph; }
    int getYOffset() const { return m_yOffset; }
    const Size& getGlyphSpacing() const { return m_glyphSpacing; }
    const TexturePtr& getTexture() const { return m_texture; }
    const Rect* getGlyphsTextureCoords() const { return m_glyphsTextureCoords; }
    const Size* getGlyphsSize() const { return m_glyphsSize; }

protected:
    // Widths from the alpha of each cell; pixels outside the image count as transparent.
    void calculateGlyphWidths(const ImagePtr& image, const Size& cellSize);
    // The glyph rectangles, for the glyph image copied with its top-left at origin.
    void placeGlyphs(const Point& origin, const Size& imageSize, const Size& cellSize);
    // Layout width of a code: unmeasured glyphs (the never-loaded font) take no room.
    int glyphWidth(uint8 code) const { return m_glyphsSize[code].width() > 0 ? m_glyphsSize[code].width() : 0; }

    std::string m_name;
    int m_glyphHeight = 0;
    int m_firstGlyph = 0;
    int m_yOffset = 0;
    int m_id;
    Size m_glyphSpacing{-1, -1};
    TexturePtr m_texture;
    Atlas::FontBlock m_atlasBlock; // given back when the font goes
    Rect m_glyphsTextureCoords[kGlyphs];
    Size m_glyphsSize[kGlyphs];
};
