// The text editor's cursor, selection and editing operations.
#include <algorithm>
#include <framework/core/Clock.h>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/FontManager.h>
#include <framework/platform/PlatformWindow.h>
#include <framework/ui/UITextEdit.h>

// The placeholder starts with the default font and keeps it until setPlaceholderFont replaces it.
UITextEdit::UITextEdit() : m_cursorTicks(g_clock.millis()), m_placeholderFont(g_fonts.getDefaultFont())
{
    // Set directly: the rectangle is not valid yet, so there is nothing to lay out.
    m_textAlign = Fw::AlignTopLeft;
    setCursor("text");
}

// --- cursor and selection ---

void UITextEdit::setCursorPos(int pos)
{
    // The negative case is resolved before the comparison, so asking for the end while the cursor
    // is already there returns without a new layout. A position past the text is clamped only when
    // stored.
    if (pos < 0) pos = textLength();
    if (pos == m_cursorPos) return;
    m_cursorPos = std::min(pos, textLength());
    update(true);
}

// Stepping past either end wraps: in a text of 3 bytes, right from 3 gives 0 and left from 0 gives
// 3.
void UITextEdit::moveCursorHorizontally(bool right)
{
    const int length = textLength();
    if (right)
        m_cursorPos = m_cursorPos + 1 > length ? 0 : m_cursorPos + 1;
    else
        m_cursorPos = m_cursorPos <= 0 ? length : m_cursorPos - 1;
    m_cursorTicks = g_clock.millis();
    update(true);
}

// Works on the line feeds in the text itself, not on lines made by wrapping. The column is
// measured afresh on each call, so a short line loses it: in "abcd\nxy", down from 3 stops at 7,
// the end of "xy", and up from there gives 2.
void UITextEdit::moveCursorVertically(bool up)
{
    const std::string& text = getText();
    const size_t pos = size_t(std::clamp(m_cursorPos, 0, textLength()));
    const auto lineStartBefore = [&](size_t at) -> size_t {
        // The search starts one byte back because a line feed at the position ends the current
        // line. At 0 there is nothing before, and the subtraction would wrap around and search the
        // whole text.
        const size_t lineBreak = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
        return lineBreak == std::string::npos ? 0 : lineBreak + 1;
    };
    const size_t lineStart = lineStartBefore(pos);
    const size_t column = pos - lineStart;
    size_t target;
    if (up) {
        // With no line above, up goes to the start of the text; with none below, down goes to its
        // end.
        if (lineStart == 0) {
            target = 0;
        } else {
            const size_t previousEnd = lineStart - 1; // its line break
            target = std::min(lineStartBefore(previousEnd) + column, previousEnd);
        }
    } else {
        const size_t lineBreak = text.find('\n', pos);
        if (lineBreak == std::string::npos) {
            target = text.size();
        } else {
            const size_t nextStart = lineBreak + 1;
            // On the last line find returns npos, the largest size_t, so the minimum picks the
            // text's size.
            const size_t nextEnd = std::min(text.find('\n', nextStart), text.size());
            target = std::min(nextStart + column, nextEnd);
        }
    }
    m_cursorPos = int(target);
    m_cursorTicks = g_clock.millis();
    update(true);
}

// Equal ends mean no selection, which is why clearSelection passes 0 and 0.
void UITextEdit::setSelection(int start, int end)
{
    if (start == m_selectionStart && end == m_selectionEnd) return;
    if (start > end) std::swap(start, end);
    const int length = textLength();
    end = end == -1 ? length : std::min(end, length);
    start = std::min(start, length);
    m_selectionStart = std::max(start, 0);
    m_selectionEnd = std::max(end, 0);
    m_glyphsMustRecache = true;
}

std::string UITextEdit::getSelection() const
{
    // substr throws when its start lies past the end of the text, so such a start gives an empty
    // string instead.
    if (!hasSelection() || m_selectionStart >= textLength()) return {};
    return getText().substr(size_t(m_selectionStart), size_t(m_selectionEnd - m_selectionStart));
}

// With 2 to 6 selected by a double click and a stale anchor of 0, a `from` of 6 anchors at 2; a
// cursor now at 7 then selects 2 to 7. The cursor must already have moved when this is called.
void UITextEdit::extendSelection(int from)
{
    if (!hasSelection()) {
        m_selectionReference = from;
    } else if (m_selectionReference != m_selectionStart && m_selectionReference != m_selectionEnd) {
        // Selected some other way (a double click, Ctrl+A, a script): the end away from the cursor
        // holds, not an anchor left from an earlier selection.
        m_selectionReference = from <= m_selectionStart ? m_selectionEnd : m_selectionStart;
    }
    setSelection(m_selectionReference, m_cursorPos);
}

void UITextEdit::blinkCursor()
{
    m_cursorTicks = g_clock.millis();
}

// --- editing ---

bool UITextEdit::allowed(const std::string& bytes) const
{
    if (m_validCharacters.empty()) return true;
    bool valid[256] = {};
    // Read as unsigned because bytes above 127 would be negative indexes where char is signed.
    for (const unsigned char c : m_validCharacters)
        valid[c] = true;
    return std::all_of(bytes.begin(), bytes.end(), [&](unsigned char c) { return valid[c]; });
}

void UITextEdit::storeText(std::string text, int cursorPos)
{
    m_cursorPos = cursorPos;
    setText(std::move(text));
}

void UITextEdit::appendText(const std::string& text)
{
    if (hasSelection()) del(false);
    if (m_cursorPos < 0) return;
    std::string insert;
    insert.reserve(text.size());
    for (const char c : text) {
        if (c == '\n' && !m_multiline)
            insert += ' ';
        else if (c == '\t')
            insert += "  ";
        else if (c != '\r')
            insert += c;
    }
    if (insert.empty()) return;
    // A maximum of 0 means no limit. The length counted is that after the replacements: with a
    // maximum of 5 and "abc" present, a tab and an "x" add 3 bytes and are refused.
    if (m_maxLength != 0 && getText().size() + insert.size() > m_maxLength) return;
    // Also tested after the replacements, so a pasted tab needs the space among the valid
    // characters, not the tab.
    if (!allowed(insert)) return;
    const int at = std::min(m_cursorPos, textLength());
    std::string edited = getText();
    edited.insert(size_t(at), insert);
    storeText(std::move(edited), at + int(insert.size()));
}

void UITextEdit::appendCharacter(char c)
{
    // Tested before the selection is deleted, so Enter in a single-line edit leaves the selection
    // alone.
    if ((c == '\n' && !m_multiline) || c == '\r') return;
    if (hasSelection()) del(false);
    if (m_cursorPos < 0) return;
    if (m_maxLength != 0 && getText().size() + 1 > m_maxLength) return;
    if (!allowed(std::string(1, c))) return;
    const int at = std::min(m_cursorPos, textLength());
    std::string edited = getText();
    edited.insert(size_t(at), 1, c);
    storeText(std::move(edited), at + 1);
}

void UITextEdit::removeCharacter(bool right)
{
    if (m_cursorPos < 0 || getText().empty()) return;
    const int length = textLength();
    std::string edited = getText();
    int cursor = m_cursorPos;
    // The text is not empty here, so length - 1 is a valid index.
    if (cursor >= length) {
        edited.erase(size_t(length - 1), 1);
        cursor = length - 1;
    } else if (right) {
        // In "abc" with the cursor at 1, right removes "b" and the cursor stays; left removes "a"
        // and the cursor goes to 0.
        edited.erase(size_t(cursor), 1);
    } else {
        if (cursor == 0) return;
        edited.erase(size_t(--cursor), 1);
    }
    storeText(std::move(edited), cursor);
}

void UITextEdit::del(bool right)
{
    if (!hasSelection()) {
        removeCharacter(right);
        return;
    }
    // The order matters: the range is cut from a copy and its start given to the cursor before
    // clearSelection zeroes both ends. Clearing comes before setText because updateText only
    // clamps the selection of an edit that is not selectable.
    std::string edited = getText();
    edited.erase(size_t(m_selectionStart), size_t(m_selectionEnd - m_selectionStart));
    setCursorPos(m_selectionStart);
    clearSelection();
    setText(std::move(edited));
}

void UITextEdit::paste(const std::string& text)
{
    if (hasSelection()) del(false);
    appendText(text);
}

std::string UITextEdit::copy()
{
    if (!hasSelection()) return {};
    std::string selection = getSelection();
    g_window.setClipboardText(selection);
    return selection;
}

std::string UITextEdit::cut()
{
    std::string copied = copy();
    del(false);
    return copied;
}

void UITextEdit::wrapText()
{
    if (!m_font) return;
    // A copy, since setText clears the member; wrapText gets it by pointer, and what it leaves
    // there is put back below.
    ColorRuns colors = m_textColors;
    std::string wrapped =
        m_font->wrapText(getText(), stdext::saturated_int(int64(getPaddingRect().width()) - m_textOffset.x), &colors);
    setText(std::move(wrapped));
    m_textColors = std::move(colors);
    // setText laid the text out without the runs it cleared: lay it out again with them.
    update(false);
}

void UITextEdit::updateText()
{
    const int length = textLength();
    m_cursorPos = std::min(m_cursorPos, length);
    if (m_selectable) {
        setSelection(0, 0);
    } else {
        // A selection a script set stays, but never past the text.
        m_selectionStart = std::min(m_selectionStart, length);
        // Both ends clamp alike, so a selection wholly past the new end becomes empty: 4 to 9 in a
        // text cut to 3 bytes gives 3 to 3.
        m_selectionEnd = std::min(m_selectionEnd, length);
    }
    // Set here as well because setSelection returns early when the selection is already 0 to 0,
    // and the other branch does not set it.
    m_glyphsMustRecache = true;
    m_cursorTicks = g_clock.millis();
    update(true);
}

// --- settings ---

void UITextEdit::setTextHidden(bool hidden)
{
    m_textHidden = hidden;
    update(true);
}

void UITextEdit::setTextVirtualOffset(const Point& offset)
{
    m_textVirtualOffset = offset;
    // Without the cursor focus, as following the cursor could replace the offset just given.
    update(false);
}

void UITextEdit::setPlaceholderFont(const std::string& fontName)
{
    m_placeholderFont = g_fonts.getFont(fontName);
}
