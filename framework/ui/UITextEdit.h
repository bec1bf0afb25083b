#pragma once

// The widget the user types into: single- or multi-line, a blinking cursor, a selection by keys or the
// mouse, the clipboard keys, a placeholder, masked text, a maximum length and a set of allowed bytes.
// It lays out every character itself, so it can scroll the text inside its padding rectangle, clip
// partly visible characters and find the character under the pointer. Logic thread only. Positions
// count bytes (one character each); the cursor and the selection never pass the text's length.
#include <framework/graphics/QuadBuffer.h>
#include <framework/ui/UIWidget.h>

class UITextEdit : public UIWidget
{
public:
    UITextEdit();

    // --- layout and drawing (UITextEditLayout.cpp) ---

    // Lays the displayed text out again; with focusCursor (and auto scroll) the view follows the cursor.
    void update(bool focusCursor = false);
    // The text as drawn: one "*" a byte when hidden, wrapped when the widget wraps its text.
    std::string getDisplayedText();
    // The character index under a screen point: -1 for an empty text, 0 above the first line, the text
    // length below the last.
    int getTextPos(const Point& pos);

    // --- cursor and selection (UITextEdit.cpp) ---

    // A negative position means the end of the text.
    void setCursorPos(int pos);
    // Both directions wrap around the ends of the text.
    void moveCursorHorizontally(bool right);
    // Keeps the column where the line allows it.
    void moveCursorVertically(bool up);
    // Ordered and clamped to the text; an end of -1 means the text length.
    void setSelection(int start, int end);
    void selectAll() { setSelection(0, textLength()); }
    void clearSelection() { setSelection(0, 0); }
    std::string getSelection() const;
    bool hasSelection() const { return m_selectionEnd - m_selectionStart > 0; }
    void blinkCursor();

    // --- editing (UITextEdit.cpp); a refused insertion changes nothing and reports nothing ---

    // Tabs become two spaces, carriage returns vanish and, when single-line, line feeds become spaces;
    // the whole text is refused when it would pass the maximum length or holds a byte not allowed.
    void appendText(const std::string& text);
    // One typed byte (Enter's line feed): the same rules without the replacements.
    void appendCharacter(char c);
    // At the end of the text the character before the cursor goes, whatever the direction.
    void removeCharacter(bool right);
    // The selection when there is one, else one character.
    void del(bool right);
    void paste(const std::string& text);
    // The selection, also put on the window's clipboard; empty (and the clipboard untouched) without one.
    std::string copy();
    std::string cut();
    // Puts the wrapping line breaks into the text itself.
    void wrapText();

    // --- settings ---

    void setCursorVisible(bool visible) { m_cursorVisible = visible; }
    void setTextHidden(bool hidden);
    void setValidCharacters(const std::string& characters) { m_validCharacters = characters; }
    void setShiftNavigation(bool enable) { m_shiftNavigation = enable; }
    void setMultiline(bool enable) { m_multiline = enable; }
    void setMaxLength(uint32 maxLength) { m_maxLength = maxLength; }
    void setEditable(bool editable) { m_editable = editable; }
    void setSelectable(bool selectable) { m_selectable = selectable; }
    void setSelectionColor(const Color& color) { m_selectionColor = color; }
    void setSelectionBackgroundColor(const Color& color) { m_selectionBackgroundColor = color; }
    void setAutoScroll(bool autoScroll) { m_autoScroll = autoScroll; }
    void setTextVirtualOffset(const Point& offset);
    void setPlaceholder(const std::string& placeholder) { m_placeholder = placeholder; }
    void setPlaceholderColor(const Color& color) { m_placeholderColor = color; }
    void setPlaceholderAlign(Fw::AlignmentFlag align) { m_placeholderAlign = align; }
    // A name without a font gives the default font.
    void setPlaceholderFont(const std::string& fontName);

    int getCursorPos() const { return m_cursorPos; }
    uint32 getMaxLength() const { return m_maxLength; }
    int getSelectionStart() const { return m_selectionStart; }
    int getSelectionEnd() const { return m_selectionEnd; }
    int getSelectionReference() const { return m_selectionReference; }
    const Color& getSelectionColor() const { return m_selectionColor; }
    const Color& getSelectionBackgroundColor() const { return m_selectionBackgroundColor; }
    const Point& getTextVirtualOffset() const { return m_textVirtualOffset; }
    const Size& getTextVirtualSize() const { return m_textVirtualSize; }
    const Size& getTextTotalSize() const { return m_textTotalSize; }
    const Rect& getDrawArea() const { return m_drawArea; }
    const std::string& getValidCharacters() const { return m_validCharacters; }
    const std::string& getPlaceholder() const { return m_placeholder; }
    const Color& getPlaceholderColor() const { return m_placeholderColor; }
    Fw::AlignmentFlag getPlaceholderAlign() const { return m_placeholderAlign; }
    const BitmapFontPtr& getPlaceholderFont() const { return m_placeholderFont; }
    const std::vector<Rect>& getGlyphsCoords() const { return m_glyphsCoords; }
    const std::vector<Rect>& getGlyphsTexCoords() const { return m_glyphsTexCoords; }
    bool isCursorVisible() const { return m_cursorVisible; }
    bool isCursorInRange() const { return m_cursorInRange; }
    bool isTextHidden() const { return m_textHidden; }
    bool isShiftNavigation() const { return m_shiftNavigation; }
    bool isMultiline() const { return m_multiline; }
    bool isEditable() const { return m_editable; }
    bool isSelectable() const { return m_selectable; }
    bool isAutoScroll() const { return m_autoScroll; }
    bool isTextAutoSubmit() const { return m_textAutoSubmit; }

    // --- virtual operations ---

    void drawSelf(Fw::DrawPane pane) override;
    void onStyleApply(const std::string& styleName, const ZUMLNodePtr& styleNode) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    void onFocusChange(bool focused, Fw::FocusReason reason) override;
    // Typed text goes into the edit and never to the "onKeyText" field.
    bool onKeyText(const std::string& keyText) override;
    bool onKeyPress(Fw::Key keyCode, int keyboardModifiers, int autoRepeatTicks) override;
    bool onMousePress(const Point& mousePos, Fw::MouseButton button) override;
    bool onMouseRelease(const Point& mousePos, Fw::MouseButton button) override;
    bool onMouseMove(const Point& mousePos, const Point& mouseMoved) override;
    bool onDoubleClick(const Point& mousePos) override;
    // Keeps the cursor and the selection within the new text and lays it out; the layout does the
    // wrapping and resizing.
    void updateText() override;
    // Raised by the layout when the scroll offset or one of the sizes changed; calls the Lua field.
    virtual void onTextAreaUpdate(const Point& offset, const Size& visibleSize, const Size& totalSize);

private:
    int textLength() const { return static_cast<int>(getText().size()); }
    bool plainKey(Fw::Key keyCode);
    bool ctrlKey(Fw::Key keyCode);
    bool shiftKey(Fw::Key keyCode);
    // Selects from the anchor of the selection being extended (or `from`, starting one) to the cursor;
    // a selection made otherwise is anchored at its end away from `from`.
    void extendSelection(int from);
    // Writes the edited text, moving the cursor first so the layout sees it.
    void storeText(std::string text, int cursorPos);
    // Whether every byte may be inserted.
    bool allowed(const std::string& bytes) const;
    // The steps of `update`. Where the edit sizes itself, enlarges the text box by the paddings and the
    // text offset and resizes the edit to it; true when the rectangle changed.
    bool resizeToText(Size& box);
    // Sets the scroll offset (to the cursor when asked and auto-scrolling) and whether the cursor shows.
    void scrollToCursor(const std::vector<Point>& positions, const Size& box, bool focusCursor);
    // The visible and total sizes and the draw area; true when a size changed.
    bool updateTextArea(const Size& box);
    // Every glyph's screen and texture rectangle, clipped to the padding rectangle.
    void placeGlyphs(const std::vector<Point>& positions, const Size& box, const Point& shift);
    // A position in the text as its index in the displayed text, which wrapping changes.
    int shownAt(int pos) const;
    // The place in the text of an index in the displayed text.
    int textPosOf(int shown) const;
    void drawGlyphs(bool recache);
    bool drawsGlyph(size_t i) const { return !m_glyphsDrawCoords[i].isEmpty() && m_glyphsTexCoords[i].isValid(); }
    // The drawn text's colour runs over the glyph quads.
    ColorRuns quadRuns() const;
    void drawSelection(bool recache);
    void drawCursor();

    Rect m_drawArea{0, 0, 0, 0};
    // The padding rectangle the characters were last placed in: paddings change without a geometry
    // event, and drawing lays the text out again when they did.
    Rect m_laidOutPadding;
    // Where the first line starts on the screen, the cursor's place at position 0; held to the padding
    // rectangle's right edge, where an empty right-aligned line starts one past it.
    Point m_textStart;
    int m_cursorPos = 0;
    Point m_textVirtualOffset;
    Size m_textVirtualSize{-1, -1};
    Size m_textTotalSize{-1, -1};
    ticks_t m_cursorTicks;
    bool m_textHidden = false;
    bool m_shiftNavigation = false;
    bool m_multiline = false;
    bool m_cursorInRange = true;
    bool m_cursorVisible = true;
    bool m_editable = true;
    std::string m_validCharacters;
    uint32 m_maxLength = 0;
    bool m_autoScroll = true;
    bool m_textAutoSubmit = false;
    bool m_selectable = true;
    int m_selectionReference = 0;
    int m_selectionStart = 0;
    int m_selectionEnd = 0;
    Color m_selectionColor = Color::white;
    Color m_selectionBackgroundColor = Color::black;
    // Per character: the room it takes (selection, cursor, hit-testing), and the pixels it shows with
    // their texture rectangle, which may be narrower than the room.
    std::vector<Rect> m_glyphsCoords;
    // Per position in the text (0 to its length), its index in the displayed text; empty while the two
    // are alike. Wrapping breaks lines, cuts long words with a hyphen and drops the spaces it breaks at.
    std::vector<int> m_shownAt;
    std::vector<Rect> m_glyphsDrawCoords;
    std::vector<Rect> m_glyphsTexCoords;
    QuadBuffer m_glyphsQuads;
    QuadBuffer m_selectionQuads;
    // The selected characters that have pixels, drawn over the selection's background.
    QuadBuffer m_selectionGlyphQuads;
    bool m_glyphsMustRecache = true;
    std::string m_placeholder;
    Color m_placeholderColor = Color::fromRGBA8(160, 160, 160, 255);
    Fw::AlignmentFlag m_placeholderAlign = Fw::AlignLeftCenter;
    BitmapFontPtr m_placeholderFont;
};

using UITextEditPtr = stdext::shared_object_ptr<UITextEdit>;
