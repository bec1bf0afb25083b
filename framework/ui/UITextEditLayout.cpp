// The text editor's layout (every character placed, clipped and scrolled), hit-testing and drawing.
#include <algorithm>
#include <framework/core/Clock.h>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/DrawQueueItem.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/stdext/numeric.h>
#include <framework/ui/UILayout.h>
#include <framework/ui/UITextEdit.h>

namespace {

// Clips a glyph in text coordinates at the scroll offset (top and left), moves it onto the screen by
// (dx, dy) and clips it at the padding rectangle (bottom and right), its texture rectangle in step. False
// for a glyph wholly outside the padding rectangle. The move is summed wide: a script's offset may lie
// anywhere in the int range, and a glyph moved that far is out of view.
bool clipGlyph(Rect& glyph, Rect& tex, const Point& offset, int64 dx, int64 dy, const Rect& padding)
{
    if (glyph.top() < offset.y) {
        tex.setTop(tex.top() + offset.y - glyph.top());
        glyph.setTop(offset.y);
    }
    if (glyph.left() < offset.x) {
        tex.setLeft(tex.left() + offset.x - glyph.left());
        glyph.setLeft(offset.x);
    }
    const int64 x1 = glyph.left() + dx, y1 = glyph.top() + dy, x2 = glyph.right() + dx, y2 = glyph.bottom() + dy;
    if (padding.isEmpty() || x1 > padding.right() || x2 < padding.left() || y1 > padding.bottom() || y2 < padding.top())
        return false;
    // Now the top-left corner lies inside the padding rectangle, and the far corner is held to it.
    if (y2 > padding.bottom()) tex.setBottom(int(tex.bottom() - (y2 - padding.bottom())));
    if (x2 > padding.right()) tex.setRight(int(tex.right() - (x2 - padding.right())));
    glyph = Rect::fromCorners(int(x1), int(y1), int(std::min<int64>(x2, padding.right())),
                              int(std::min<int64>(y2, padding.bottom())));
    return true;
}

// The room a character takes, as the font's layout counts it: codes below the first glyph (the space
// among them) have no measured height, and no negative width.
Size room(const BitmapFont& font, uint8 c)
{
    const Size& size = font.getGlyphsSize()[c];
    return size.height() < 0 ? Size(std::max(size.width(), 0), font.getGlyphHeight()) : size;
}

// The font's alignment shift, along an axis where the text fits: where it does not, the scroll offset
// shows its part, and the offset counts from the text's start (a shift back would leave the start out of
// reach and show nothing where the offset follows the cursor). Past the visible size (a box shrunk below
// nothing by paddings) no glyph is in view either way, and within it the sums stay in the int range.
Point alignmentShift(const Size& box, const Size& visible, Fw::AlignmentFlag align)
{
    const Point shift = BitmapFont::alignmentShift(box, visible, align);
    const auto hold = [](int value, int length) { return std::clamp(value, 0, std::max(length, 0)); };
    return Point(hold(shift.x, visible.width()), hold(shift.y, visible.height()));
}

// Per position in `text`, its index in `shown`, the same text as wrapping shows it: line breaks and
// hyphens put in, and a space where a line breaks replaced by the break or left out. Empty when the
// two are alike.
std::vector<int> positionsShown(const std::string& text, const std::string& shown)
{
    if (text == shown) return {};
    std::vector<int> at(text.size() + 1);
    size_t j = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Skip what was put in: a break before a space that stays, or a break or hyphen before another
        // character.
        while (j < shown.size() && shown[j] != text[i] &&
               ((text[i] == ' ' && shown[j] == '\n' && j + 1 < shown.size() && shown[j + 1] == ' ') ||
                (text[i] != ' ' && (shown[j] == '\n' || shown[j] == '-'))))
            ++j;
        at[i] = int(j);
        // The character itself, or the break that replaced its space; a space left out takes the
        // place of what follows it.
        if (j < shown.size() && (shown[j] == text[i] || shown[j] == '\n')) ++j;
    }
    at[text.size()] = int(shown.size());
    return at;
}

bool shows(const Color& c)
{
    return c.rF() > 0.001f || c.gF() > 0.001f || c.bF() > 0.001f || c.aF() > 0.001f;
}

} // namespace

std::string UITextEdit::getDisplayedText()
{
    std::string text = m_textHidden ? std::string(getText().size(), '*') : getText();
    m_drawnTextColors = m_textColors;
    if (m_textWrap && m_rect.isValid() && m_font)
        return m_font->wrapText(text, stdext::saturated_int(int64(getPaddingRect().width()) - m_textOffset.x),
                                &m_drawnTextColors);
    return text;
}

void UITextEdit::update(bool focusCursor)
{
    m_drawnText = getDisplayedText();
    // Only wrapping makes the displayed text differ from the text in more than its bytes.
    if (!m_textWrap)
        m_shownAt.clear();
    else
        m_shownAt = positionsShown(m_textHidden ? std::string(getText().size(), '*') : getText(), m_drawnText);
    if (!m_rect.isValid() || !m_font) return;
    m_glyphsMustRecache = true;
    Size box;
    const std::vector<Point>* positions = &m_font->calculateGlyphsPositions(m_drawnText, m_textAlign, &box);
    // The positions are the font's scratch list, which a layout run by the resize may overwrite.
    if (resizeToText(box)) positions = &m_font->calculateGlyphsPositions(m_drawnText, m_textAlign);
    m_laidOutPadding = getPaddingRect();
    const Point oldOffset = m_textVirtualOffset;
    scrollToCursor(*positions, box, focusCursor);
    const bool notify = updateTextArea(box) || m_textVirtualOffset != oldOffset;
    placeGlyphs(*positions, box, alignmentShift(box, m_textVirtualSize, m_textAlign));
    if (notify) onTextAreaUpdate(m_textVirtualOffset, m_textVirtualSize, m_textTotalSize);
}

bool UITextEdit::resizeToText(Size& box)
{
    if (!m_textHorizontalAutoResize && !m_textVerticalAutoResize) return false;
    // Paddings and offsets may be anywhere in the int range: summed wide, the box reaches as far as the
    // layouts place widgets, and the far edges stop at the end of the int range.
    box = Size(UILayout::clampCoord(int64(box.width()) + m_padding.left + m_padding.right + m_textOffset.x),
               UILayout::clampCoord(int64(box.height()) + m_padding.top + m_padding.bottom + m_textOffset.y));
    Size size = getSize();
    if (m_textHorizontalAutoResize && !m_textWrap) size.setWidth(box.width());
    if (m_textVerticalAutoResize) size.setHeight(box.height());
    return setRect(Rect::fromCorners(m_rect.left(), m_rect.top(), endOf(m_rect.left(), size.width()),
                                     endOf(m_rect.top(), size.height())));
}

void UITextEdit::scrollToCursor(const std::vector<Point>& positions, const Size& box, bool focusCursor)
{
    const Rect padding = getPaddingRect();
    const size_t count = m_drawnText.size();
    if (padding.width() >= box.width()) m_textVirtualOffset.x = 0;
    if (padding.height() >= box.height()) m_textVirtualOffset.y = 0;
    if (focusCursor && m_autoScroll) {
        // Following the cursor, the view ends no further than the text: a text that shrank under it, or
        // a view that grew, left empty room past the end while the start stayed out of sight.
        const auto endAt = [](int offset, int boxLength, int visibleLength) {
            return int(std::min<int64>(offset, std::max<int64>(0, int64(boxLength) - visibleLength)));
        };
        m_textVirtualOffset = Point(endAt(m_textVirtualOffset.x, box.width(), padding.width()),
                                    endAt(m_textVirtualOffset.y, box.height(), padding.height()));
    }

    // The visible window in text coordinates: the padding rectangle, on both axes (a window as high as
    // the whole widget took a line hidden under the bottom padding for one in view). A script's offset
    // may lie anywhere in the int range: the far edges stop at its end.
    const Point& offset = m_textVirtualOffset;
    const Rect window =
        Rect::fromCorners(offset.x, offset.y, stdext::saturated_int(int64(offset.x) + padding.width() - 1),
                          stdext::saturated_int(int64(offset.y) + padding.height() - 1));
    const int cursor = shownAt(m_cursorPos);
    const bool hasCursorGlyph = cursor > 0 && count > 0;
    Rect cursorGlyph;
    if (hasCursorGlyph) {
        const size_t i = std::min(size_t(cursor - 1), count - 1);
        cursorGlyph = Rect(positions[i], room(*m_font, uint8(m_drawnText[i])));
    }
    if (!focusCursor || !m_autoScroll) {
        m_cursorInRange = !hasCursorGlyph || window.contains(cursorGlyph);
        return;
    }
    m_cursorInRange = true;
    if (!hasCursorGlyph) {
        m_textVirtualOffset = Point(0, 0);
        return;
    }
    if (window.contains(cursorGlyph)) return;
    // The first line far enough down, and the first character of the cursor's line far enough on, that
    // the cursor's glyph fits the window give its corner. Both taken from one character, the view put the
    // cursor's line at its top whenever it scrolled sideways, hiding the lines above it.
    const int minX = std::max(0, cursorGlyph.right() - padding.width());
    const int minY = std::max(0, cursorGlyph.bottom() - padding.height());
    const int yOffset = m_font->getYOffset();
    const Size& spacing = m_font->getGlyphSpacing();
    bool foundX = false, foundY = false;
    for (size_t i = 0; i < count && !(foundX && foundY); ++i) {
        const Point& p = positions[i];
        if (!foundY && std::max(0, p.y - yOffset - spacing.height()) >= minY) {
            m_textVirtualOffset.y = p.y - yOffset;
            foundY = true;
        }
        if (!foundX && p.y == cursorGlyph.top() && std::max(0, p.x - spacing.width()) >= minX) {
            m_textVirtualOffset.x = p.x;
            foundX = true;
        }
    }
}

bool UITextEdit::updateTextArea(const Size& box)
{
    const Rect padding = getPaddingRect();
    const Size visible = padding.size();
    const Size total(std::max(box.width(), visible.width()), std::max(box.height(), visible.height()));
    const bool changed = visible != m_textVirtualSize || total != m_textTotalSize;
    m_textVirtualSize = visible;
    m_textTotalSize = total;
    // Moved wide: a right-aligned area 2e9 wide moves by as much again.
    const Point shift = alignmentShift(box, visible, m_textAlign);
    m_drawArea = UILayout::clampRect(int64(padding.left()) + shift.x, int64(padding.top()) + shift.y,
                                     int64(padding.right()) + shift.x, int64(padding.bottom()) + shift.y);
    return changed;
}

void UITextEdit::placeGlyphs(const std::vector<Point>& positions, const Size& box, const Point& shift)
{
    const size_t count = m_drawnText.size();
    m_glyphsCoords.resize(count);
    m_glyphsDrawCoords.resize(count);
    m_glyphsTexCoords.resize(count);
    const Rect padding = getPaddingRect();
    const Rect* glyphTexCoords = m_font->getGlyphsTextureCoords();
    const Point& offset = m_textVirtualOffset;
    // From text to screen, wide: the offset may lie anywhere in the int range.
    const int64 dx = int64(padding.left()) - offset.x, dy = int64(padding.top()) - offset.y;
    // An empty first line starts where the alignment puts an empty line in the text box.
    const Point start = count > 0 && m_drawnText[0] != '\n'
                            ? positions[0]
                            : Point(BitmapFont::alignmentShift(Size(0, 0), Size(box.width(), 0), m_textAlign).x,
                                    m_font->getYOffset());
    m_textStart = Point(std::min(UILayout::clampCoord(int64(start.x) + shift.x + dx), padding.right()),
                        UILayout::clampCoord(int64(start.y) + shift.y + dy));
    for (size_t i = 0; i < count; ++i) {
        // A character not drawn still marks its place on the screen with the corner of an empty
        // rectangle: the cursor after a line break stands there, at the start of the new line.
        Rect& coords = m_glyphsCoords[i];
        const Point at(UILayout::clampCoord(int64(positions[i].x) + shift.x + dx),
                       UILayout::clampCoord(int64(positions[i].y) + shift.y + dy));
        coords = Rect::fromCorners(at.x, at.y, at.x - 1, at.y - 1);
        m_glyphsDrawCoords[i] = m_glyphsTexCoords[i] = Rect();
        const uint8 c = uint8(m_drawnText[i]);
        if (c < 32) continue;
        Rect glyph(positions[i] + shift, room(*m_font, c));
        Rect tex = glyphTexCoords[c];
        if (glyph.bottom() < offset.y || glyph.right() < offset.x) continue;
        Rect roomTex = tex;
        if (!clipGlyph(glyph, roomTex, offset, dx, dy, padding)) continue;
        coords = glyph;
        // A code whose cell lies outside the font's image takes its room but has no pixels to show;
        // a glyph wider than its cell shows fewer pixels than its room, one to one.
        if (!tex.isValid()) continue;
        Rect pixels(positions[i] + shift, tex.size());
        if (pixels.bottom() < offset.y || pixels.right() < offset.x) continue;
        if (!clipGlyph(pixels, tex, offset, dx, dy, padding)) continue;
        m_glyphsDrawCoords[i] = pixels;
        m_glyphsTexCoords[i] = tex;
    }
}

int UITextEdit::getTextPos(const Point& pos)
{
    if (getText().empty()) return -1;
    const int reach = m_font ? m_font->getGlyphSpacing().width() + 1 : 1;
    const int rise = m_font ? m_font->getYOffset() + m_font->getGlyphSpacing().height() : 0;
    const int lineHeight = m_font ? m_font->getGlyphHeight() : 0;
    const Rect padding = getPaddingRect();
    // The rows in view: from the top of the first character on one to the bottom of the last visited.
    bool inView = false;
    int firstTop = 0, lastBottom = 0;
    int candidate = -1;
    for (size_t i = 0; i < m_glyphsCoords.size(); ++i) {
        const Rect& r = m_glyphsCoords[i];
        if (r.isEmpty()) {
            // A character not shown marks its place, a line break at the start of its new line: on the
            // point's row, one there or left of the point (any line break, a character scrolled out to
            // the left) makes the place after it the best so far, so a point on an empty line, or right
            // of a line scrolled out of view, finds that line.
            if (r.top() >= padding.top() && r.top() <= padding.bottom()) {
                if (!inView) firstTop = r.top();
                inView = true;
                lastBottom = r.top() + lineHeight - 1;
            }
            const bool lineBreak = i < m_drawnText.size() && uint8(m_drawnText[i]) < 32;
            if (pos.y >= r.top() - rise && pos.y < r.top() + lineHeight && (lineBreak || r.left() <= pos.x))
                candidate = int(i) + 1;
            continue;
        }
        if (!inView) firstTop = r.top();
        inView = true;
        lastBottom = r.bottom();
        const Rect hit = Rect::fromCorners(r.left() - reach, r.top() - rise, r.right(), r.bottom());
        if (hit.contains(pos)) {
            candidate = int(i);
            break;
        }
        if (pos.y < hit.top() || pos.y > hit.bottom()) continue;
        // On the point's row: the first character right of it ends the search; one left of it makes
        // the place after it the best so far.
        if (hit.left() >= pos.x) {
            candidate = int(i);
            break;
        }
        if (hit.right() <= pos.x) candidate = int(i) + 1;
    }
    if (inView && pos.y < firstTop) return 0;
    if (inView && pos.y > lastBottom) return textLength();
    return candidate < 0 ? candidate : std::min(textPosOf(candidate), textLength());
}

int UITextEdit::shownAt(int pos) const
{
    if (m_shownAt.empty() || pos < 0) return pos;
    return m_shownAt[size_t(std::min(pos, int(m_shownAt.size()) - 1))];
}

int UITextEdit::textPosOf(int shown) const
{
    if (m_shownAt.empty()) return shown;
    // The first place shown at or after the index: a hyphen or line break put in belongs to the place
    // after it.
    return int(std::lower_bound(m_shownAt.begin(), m_shownAt.end(), shown) - m_shownAt.begin());
}

void UITextEdit::onTextAreaUpdate(const Point& offset, const Size& visibleSize, const Size& totalSize)
{
    notifyField("onTextAreaUpdate", offset, visibleSize, totalSize);
}

// --- drawing ---

void UITextEdit::drawSelf(Fw::DrawPane pane)
{
    if (pane != Fw::ForegroundPane || !g_drawQueue) return;
    // The border before the text, unlike a plain widget, so a selection may lie on it.
    if (m_backgroundColor.aF() > 0.003f) drawBackground(m_rect);
    drawBorder(m_rect);
    drawImage(m_rect);
    drawIcon(m_rect);
    if (!m_font || !m_font->getTexture()) return;
    if (getPaddingRect() != m_laidOutPadding) update(true);

    // The placeholder has an alignment of its own: the draw area, moved by the text's alignment of an
    // empty text, put it past the right edge of a right-aligned edit.
    if (m_glyphsCoords.empty() && shows(m_placeholderColor) && !m_placeholder.empty() && m_placeholderFont)
        m_placeholderFont->drawText(m_placeholder, getPaddingRect(), m_placeholderAlign, m_placeholderColor, false);
    const bool recache = m_glyphsMustRecache;
    drawGlyphs(recache);
    drawSelection(recache);
    drawCursor();
}

void UITextEdit::drawGlyphs(bool recache)
{
    m_glyphsMustRecache = false;
    // Built even while the colour hides them: the flag is down now, and a colour that shows again
    // finds these quads.
    if (recache) {
        m_glyphsQuads.clear();
        for (size_t i = 0; i < m_glyphsCoords.size(); ++i) {
            if (drawsGlyph(i)) m_glyphsQuads.addRect(m_glyphsDrawCoords[i], m_glyphsTexCoords[i]);
        }
    }
    if (!shows(m_color)) return;
    const TexturePtr& texture = m_font->getTexture();
    if (m_drawnTextColors.empty())
        g_drawQueue->add(new DrawQueueItemTextureCoords(m_glyphsQuads, texture, m_color));
    else if (m_drawnTextColors.size() == 1)
        g_drawQueue->add(new DrawQueueItemTextureCoords(m_glyphsQuads, texture, m_drawnTextColors.front().second));
    else
        g_drawQueue->add(new DrawQueueItemColoredTextureCoords(m_glyphsQuads, texture, quadRuns()));
}

ColorRuns UITextEdit::quadRuns() const
{
    // The runs count the glyphs of the displayed text (bytes above 31), the quads only those drawn:
    // each run ends where its last glyph's quads end.
    std::vector<int> quadsBefore{0};
    const size_t count = std::min(m_drawnText.size(), m_glyphsCoords.size());
    for (size_t i = 0; i < count; ++i) {
        if (uint8(m_drawnText[i]) > 31) quadsBefore.push_back(quadsBefore.back() + (drawsGlyph(i) ? 1 : 0));
    }
    ColorRuns runs = m_drawnTextColors;
    for (auto& run : runs)
        run.first = quadsBefore[size_t(std::clamp(run.first, 0, int(quadsBefore.size()) - 1))];
    return runs;
}

void UITextEdit::drawSelection(bool recache)
{
    if (!hasSelection()) return;
    if (recache) {
        m_selectionQuads.clear();
        m_selectionGlyphQuads.clear();
        // A selection a script set may reach past the characters laid out: only those are read.
        const size_t end = std::min(size_t(shownAt(m_selectionEnd)), m_glyphsCoords.size());
        for (size_t i = size_t(shownAt(m_selectionStart)); i < end; ++i) {
            // Characters scrolled out of sight have nothing to fill; kept, a long selection's
            // background grew past what one draw-queue item takes and was not drawn at all.
            if (m_glyphsCoords[i].isEmpty()) continue;
            m_selectionQuads.addRect(m_glyphsCoords[i], m_glyphsTexCoords[i]);
            // A character without pixels gets the background only.
            if (drawsGlyph(i)) m_selectionGlyphQuads.addRect(m_glyphsDrawCoords[i], m_glyphsTexCoords[i]);
        }
    }
    g_drawQueue->add(new DrawQueueItemFillCoords(m_selectionQuads, m_selectionBackgroundColor));
    g_drawQueue->add(new DrawQueueItemTextureCoords(m_selectionGlyphQuads, m_font->getTexture(), m_selectionColor));
}

void UITextEdit::drawCursor()
{
    if (!m_enabled || !m_cursorVisible || !m_cursorInRange || !isActive() || m_cursorPos < 0) return;
    const ticks_t now = g_clock.millis();
    const int32 elapsed = int32(now - m_cursorTicks);
    if (elapsed > 665) m_cursorTicks = now;
    if (elapsed > 333) return;
    const Rect padding = getPaddingRect();
    // Not laid out in this padding rectangle (its rectangle was not valid), the text has no place yet.
    Point at = m_laidOutPadding == padding ? m_textStart : padding.topLeft();
    const int cursor = shownAt(m_cursorPos);
    if (cursor > 0 && !m_glyphsCoords.empty()) {
        const Rect& previous = m_glyphsCoords[std::min(size_t(cursor - 1), m_glyphsCoords.size() - 1)];
        at = previous.isEmpty() ? previous.topLeft() : Point(previous.right(), previous.top());
    } else if (!padding.contains(at)) {
        return; // the start scrolled out of view
    }
    const bool inSelection = hasSelection() && m_selectionStart <= m_cursorPos && m_cursorPos <= m_selectionEnd;
    g_drawQueue->addFilledRect(Rect(at, Size(1, m_font->getGlyphHeight())), inSelection ? m_selectionColor : m_color);
}
