// Text layout of a bitmap font: glyph positions, text box sizes, glyph quads and wrapping.
#include <algorithm>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/QuadBuffer.h>
#include <framework/stdext/numeric.h>

namespace {

// The logic and render threads lay out with the same font at once; each keeps its own lists, which
// only grow.
thread_local std::vector<Point> t_glyphsPositions;
thread_local std::vector<int> t_lineWidths;

// Keeps colour runs on their glyphs while wrapping drops spaces and inserts hyphens. Glyphs are
// numbered in the text given; the runs come in increasing order, so a change reaches a tail of the
// list, and every run of that tail has moved by the same amount so far.
class RunShifter
{
public:
    explicit RunShifter(ColorRuns* runs) : m_runs(runs) {}

    // Every run that ends after glyph `glyph` moves by delta.
    void shiftAfter(int glyph, int delta)
    {
        if (!m_runs) return;
        while (m_first < m_runs->size() && (*m_runs)[m_first].first - m_moved <= glyph)
            ++m_first;
        for (size_t i = m_first; i < m_runs->size(); ++i)
            (*m_runs)[i].first += delta;
        m_moved += delta;
    }

private:
    ColorRuns* m_runs;
    size_t m_first = 0;
    int m_moved = 0;
};

} // namespace

const std::vector<Point>& BitmapFont::calculateGlyphsPositions(const std::string& text, Fw::AlignmentFlag align,
                                                               Size* textBoxSize) const
{
    std::vector<Point>& positions = t_glyphsPositions;
    const int length = static_cast<int>(text.size());
    if (length == 0) {
        if (textBoxSize) *textBoxSize = Size(0, m_glyphHeight);
        return positions;
    }
    if (positions.size() < text.size()) positions.resize(text.size());
    // The font that was never loaded has no metrics: its texts take no room.
    if (m_glyphHeight <= 0) {
        std::fill_n(positions.begin(), text.size(), Point(0, 0));
        if (textBoxSize) *textBoxSize = Size(0, 0);
        return positions;
    }

    const bool measure = (align & (Fw::AlignRight | Fw::AlignHorizontalCenter)) || textBoxSize;
    std::vector<int>& lineWidths = t_lineWidths;
    int boxWidth = 0;
    if (measure) {
        // Spacing follows every glyph but the last of the text or of its line: added to each, taken
        // back at the line's end.
        const int spacing = m_glyphSpacing.width();
        lineWidths.clear();
        int width = 0;
        uint8 previous = '\n';
        for (int i = 0; i < length; ++i) {
            const uint8 c = static_cast<uint8>(text[i]);
            if (c == '\n') {
                lineWidths.push_back(previous >= 32 ? width - spacing : width);
                width = 0;
            } else if (c >= 32) {
                width += glyphWidth(c) + spacing;
            }
            previous = c;
        }
        lineWidths.push_back(previous >= 32 ? width - spacing : width);
        boxWidth = *std::max_element(lineWidths.begin(), lineWidths.end());
    }

    const auto lineStart = [&](int line) {
        if (!measure) return 0;
        if (align & Fw::AlignRight) return boxWidth - lineWidths[line];
        if (align & Fw::AlignHorizontalCenter) return (boxWidth - lineWidths[line]) / 2;
        return 0;
    };
    int x = lineStart(0), y = m_yOffset, line = 0;
    for (int i = 0; i < length; ++i) {
        const uint8 c = static_cast<uint8>(text[i]);
        if (c == '\n') {
            y += m_glyphHeight + m_glyphSpacing.height();
            x = lineStart(++line);
        }
        positions[i] = Point(x, y);
        if (c > 31) x += glyphWidth(c) + m_glyphSpacing.width();
    }
    if (textBoxSize) *textBoxSize = Size(boxWidth, y + m_glyphHeight);
    return positions;
}

Size BitmapFont::calculateTextRectSize(const std::string& text) const
{
    Size size;
    calculateGlyphsPositions(text, Fw::AlignTopLeft, &size);
    return size;
}

Point BitmapFont::alignmentShift(const Size& box, const Size& area, Fw::AlignmentFlag align)
{
    // Taken wide: an area turned inside out, or a box grown by paddings, may lie 2^31 or more away.
    const auto along = [](int areaLength, int boxLength, bool end, bool centre) {
        const int64 room = int64(areaLength) - boxLength;
        return stdext::saturated_int(end ? room : centre ? room / 2 : 0);
    };
    return Point(along(area.width(), box.width(), align & Fw::AlignRight, align & Fw::AlignHorizontalCenter),
                 along(area.height(), box.height(), align & Fw::AlignBottom, align & Fw::AlignVerticalCenter));
}

void BitmapFont::fillTextCoords(QuadBuffer& coords, const std::string& text, const Rect& target,
                                Fw::AlignmentFlag align, std::vector<int>* unplaced) const
{
    if (!target.isValid() || !m_texture) return;
    Size box;
    const std::vector<Point>& positions = calculateGlyphsPositions(text, align, &box);

    const Point shift = alignmentShift(box, target.size(), align);

    int glyphNumber = -1;
    const auto skip = [&] {
        if (unplaced) unplaced->push_back(glyphNumber);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8 c = static_cast<uint8>(text[i]);
        if (c <= 31) continue;
        ++glyphNumber;
        Rect source = m_glyphsTextureCoords[c];
        if (!source.isValid()) {
            skip();
            continue;
        }
        // The glyph's pixels, which may be fewer than the room it takes.
        Rect glyph(positions[i] + shift, source.size());

        if (glyph.right() < 0 || glyph.bottom() < 0) {
            skip();
            continue;
        }
        if (glyph.left() < 0) {
            source.setLeft(source.left() - glyph.left());
            glyph.setLeft(0);
        }
        if (glyph.top() < 0) {
            source.setTop(source.top() - glyph.top());
            glyph.setTop(0);
        }

        glyph.translate(target.topLeft());
        if (!target.intersects(glyph)) {
            skip();
            continue;
        }
        if (glyph.bottom() > target.bottom()) {
            source.setBottom(source.bottom() - (glyph.bottom() - target.bottom()));
            glyph.setBottom(target.bottom());
        }
        if (glyph.right() > target.right()) {
            source.setRight(source.right() - (glyph.right() - target.right()));
            glyph.setRight(target.right());
        }
        coords.addRect(glyph, source);
    }
}

std::string BitmapFont::wrapText(const std::string& text, int maxWidth, ColorRuns* colors) const
{
    std::string out;
    out.reserve(text.size() * 2);
    const auto advance = [this](uint8 c) { return glyphWidth(c) + m_glyphSpacing.width(); };
    const auto appendWord = [&](size_t from, size_t to) { out.append(text, from, to - from); };
    const auto startsWithSpace = [&](size_t at) { return at < text.size() && text[at] == ' '; };

    RunShifter runs(colors);
    size_t wordStart = 0;
    // glyphs: those of the text before i; openingSpace: the glyph of the space that opens the word.
    int wordWidth = 0, lineWidth = 0, glyphs = 0, openingSpace = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8 c = static_cast<uint8>(text[i]);
        if (c == ' ' || c == '\n') {
            lineWidth += wordWidth;
            if (lineWidth > maxWidth) {
                // The word moves to the next line without the space that opened it. A space that
                // opens the text or a line is this very character, not a word behind it.
                if (wordStart < i && startsWithSpace(wordStart)) {
                    ++wordStart;
                    runs.shiftAfter(openingSpace, -1);
                }
                out += '\n';
                lineWidth = wordWidth;
            }
            appendWord(wordStart, i);
            if (c == '\n') {
                out += '\n';
                wordStart = i + 1;
                wordWidth = lineWidth = 0;
            } else {
                wordStart = i;
                wordWidth = advance(c);
                openingSpace = glyphs++;
            }
        } else if (c > 32) {
            wordWidth += advance(c);
            if (wordWidth > maxWidth) {
                // A word wider than a line is cut with a hyphen.
                if (lineWidth != 0) out += '\n';
                if (startsWithSpace(wordStart)) {
                    ++wordStart;
                    runs.shiftAfter(openingSpace, -1);
                }
                appendWord(wordStart, i);
                // The hyphen takes the colour of the glyph before it.
                runs.shiftAfter(glyphs - 1, 1);
                out += "-\n";
                lineWidth = 0;
                wordStart = i;
                wordWidth = advance(c);
            }
            ++glyphs;
        }
    }
    // A line feed is no glyph: the runs stay.
    if (wordWidth + lineWidth > maxWidth) out += '\n';
    appendWord(wordStart, text.size());
    return out;
}
