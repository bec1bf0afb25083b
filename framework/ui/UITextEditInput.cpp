// The text editor's events: typed text, the key table, the mouse, focus, geometry and style keys.
#include <framework/core/Clock.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/platform/PlatformWindow.h>
#include <framework/ui/UIStyleKeys.h>
#include <framework/ui/UITextEdit.h>
#include <framework/ui/UITranslator.h>

namespace {

// The style tables hand every parser the widget as a UIWidget.
UITextEdit& edit(UIWidget& w)
{
    // The cast is unchecked, so a style table built on this helper may only be applied to a
    // UITextEdit, as onStyleApply does by passing *this.
    return static_cast<UITextEdit&>(w);
}

} // namespace

// --- keys ---

bool UITextEdit::onKeyText(const std::string& keyText)
{
    // A read-only editor returns false, so the typed text counts as unused.
    if (!m_editable) return false;
    appendText(keyText);
    return true;
}

// The base widget has first claim on the key; only when it declines does the modifier pick one of
// the three key tables. A result of false means the key was not used here, so each table declines
// keys its current mode has no use for.
bool UITextEdit::onKeyPress(Fw::Key keyCode, int keyboardModifiers, int autoRepeatTicks)
{
    if (UIWidget::onKeyPress(keyCode, keyboardModifiers, autoRepeatTicks)) return true;
    // Exactly one of these: Ctrl+Shift and the like are left to others.
    switch (keyboardModifiers) {
    case Fw::ModifierNone:
        return plainKey(keyCode);
    case Fw::ModifierCtrl:
        return ctrlKey(keyCode);
    case Fw::ModifierShift:
        return shiftKey(keyCode);
    default:
        return false;
    }
}

bool UITextEdit::plainKey(Fw::Key keyCode)
{
    switch (keyCode) {
    case Fw::KeyTab:
        // With shift navigation on, plain Tab and the plain arrows are declined; Left and Right
        // then move the cursor only together with Shift, in shiftKey.
        if (m_shiftNavigation) return false;
        if (m_multiline) {
            // In a multiline editor Tab is typed as two spaces and does not move the focus; a
            // read-only one declines the key instead of falling through to the focus change below.
            if (!m_editable) return false;
            appendText("  ");
            return true;
        }
        clearSelection();
        if (const UIWidgetPtr parent = getParent()) parent->focusNextChild(Fw::KeyboardFocusReason, true);
        return true;
    case Fw::KeyBackspace:
    case Fw::KeyDelete:
        // Declined only when there is neither text nor selection. Otherwise the key is consumed,
        // whether or not a character lies on that side of the cursor.
        if (!m_editable || (!hasSelection() && getText().empty())) return false;
        del(keyCode == Fw::KeyDelete);
        return true;
    case Fw::KeyEnter:
        if (!m_multiline || !m_editable) return false;
        appendCharacter('\n');
        return true;
    case Fw::KeyHome:
        if (m_cursorPos == 0) return false;
        clearSelection();
        m_cursorPos = 0;
        // A directly written cursor position needs this to reach the layout. With the cursor at 0
        // there is no glyph before it, so scrollToCursor puts the offset back to (0, 0) when
        // auto-scroll is on.
        update(true);
        return true;
    case Fw::KeyEnd:
        if (m_cursorPos == textLength()) return false;
        clearSelection();
        setCursorPos(textLength());
        return true;
    case Fw::KeyArrowUp:
    case Fw::KeyArrowDown:
        if (m_shiftNavigation || !m_multiline) return false;
        moveCursorVertically(keyCode == Fw::KeyArrowUp);
        return true;
    case Fw::KeyArrowLeft:
    case Fw::KeyArrowRight:
        if (m_shiftNavigation) return false;
        clearSelection();
        moveCursorHorizontally(keyCode == Fw::KeyArrowRight);
        return true;
    default:
        return false;
    }
}

bool UITextEdit::ctrlKey(Fw::Key keyCode)
{
    switch (keyCode) {
    case Fw::KeyV:
        if (!m_editable) return false;
        paste(g_window.getClipboardText());
        return true;
    case Fw::KeyX:
        // A hidden text (a password) never reaches the clipboard: the key is left alone.
        if (!m_editable || !m_selectable || !hasSelection() || m_textHidden) return false;
        // Copying must come first, while the selected text still exists.
        copy();
        del(false);
        return true;
    case Fw::KeyC:
        if (!m_selectable || !hasSelection() || m_textHidden) return false;
        copy();
        return true;
    case Fw::KeyA:
        if (!m_selectable || getText().empty()) return false;
        setSelection(0, textLength());
        return true;
    default:
        return false;
    }
}

bool UITextEdit::shiftKey(Fw::Key keyCode)
{
    // Taken before any case moves the cursor, because the selection has to start from the old
    // position.
    const int from = m_cursorPos;
    switch (keyCode) {
    case Fw::KeyTab:
        if (m_shiftNavigation) return false;
        // Multiline editors hand the focus back here too, since only plain Tab is typed as spaces.
        if (const UIWidgetPtr parent = getParent()) parent->focusPreviousChild(Fw::KeyboardFocusReason, true);
        return true;
    case Fw::KeyArrowLeft:
    case Fw::KeyArrowRight:
        moveCursorHorizontally(keyCode == Fw::KeyArrowRight);
        // Under shift navigation Shift is what enables the arrow, so it moves the cursor without
        // selecting.
        if (m_shiftNavigation)
            clearSelection();
        else
            extendSelection(from);
        return true;
    case Fw::KeyArrowUp:
    case Fw::KeyArrowDown:
        if (!m_multiline) return false;
        if (m_shiftNavigation) {
            clearSelection();
        } else {
            moveCursorVertically(keyCode == Fw::KeyArrowUp);
            extendSelection(from);
        }
        return true;
    // The cursor the selection grew from stays its anchor, so Shift and an arrow go on from there.
    case Fw::KeyHome:
        if (m_cursorPos == 0) return false;
        // The anchor goes first even though it is the larger end: with the cursor at 5 this passes
        // (5, 0), then the reference stays 5 while the cursor goes to 0.
        setSelection(m_cursorPos, 0);
        m_selectionReference = from;
        m_cursorPos = 0;
        update(true);
        return true;
    case Fw::KeyEnd:
        if (m_cursorPos == textLength()) return false;
        setSelection(m_cursorPos, textLength());
        m_selectionReference = from;
        setCursorPos(textLength());
        return true;
    default:
        return false;
    }
}

// --- mouse ---

bool UITextEdit::onMousePress(const Point& mousePos, Fw::MouseButton button)
{
    if (UIWidget::onMousePress(mousePos, button)) return true;
    if (button != Fw::MouseButtonLeft) return false;
    const int index = getTextPos(mousePos);
    // getTextPos gives -1 for an empty text or a point that matches no character or row. The press
    // is still consumed, and the cursor and selection stay as they are.
    if (index < 0) return true;
    if (index != m_cursorPos) {
        m_cursorPos = std::min(index, textLength());
        update(true);
    }
    if (m_selectable) {
        // The pressed position becomes the anchor that onMouseMove selects from, replacing the -1
        // a double click leaves. The empty range set next drops the previous selection.
        m_selectionReference = index;
        setSelection(index, index);
    }
    return true;
}

bool UITextEdit::onMouseRelease(const Point& mousePos, Fw::MouseButton button)
{
    return UIWidget::onMouseRelease(mousePos, button);
}

bool UITextEdit::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    if (UIWidget::onMouseMove(mousePos, mouseMoved)) return true;
    if (!m_selectable || !isPressed()) return false;
    const int index = getTextPos(mousePos);
    // After a double click the word stays selected while the button is held.
    if (index < 0 || m_selectionReference == -1) return true;
    // Each move selects anew from the anchor, so dragging back shrinks the selection and can cross
    // over: with the anchor at 4, index 9 gives (4, 9) and index 2 then gives (4, 2).
    setSelection(m_selectionReference, index);
    if (index != m_cursorPos) {
        m_cursorPos = std::min(index, textLength());
        update(true);
    }
    return true;
}

// Selects the run between the separators around the clicked position. In "one two three" a click
// at index 5 finds spaces at 3 and 7 and selects 4 to 7, "two". A click on the space at 3 searches
// back from 2, finds none, and selects 0 to 3, "one".
bool UITextEdit::onDoubleClick(const Point& mousePos)
{
    if (UIWidget::onDoubleClick(mousePos)) return true;
    const int index = getTextPos(mousePos);
    if (index < 0 || !m_selectable || getText().empty()) return false;
    // The value -1 makes onMouseMove ignore the drag until the next press sets an anchor.
    m_selectionReference = -1;
    static constexpr const char* kSeparators = "\t\n ";
    const std::string& text = getText();
    // Index 0 has nothing before it, and index - 1 would turn into the largest size_t and search
    // the whole text from its end.
    const size_t before = index == 0 ? std::string::npos : text.find_last_of(kSeparators, size_t(index - 1));
    const size_t after = text.find_first_of(kSeparators, size_t(index));
    const int start = before == std::string::npos ? 0 : int(before) + 1;
    const int end = after == std::string::npos ? textLength() : int(after);
    setSelection(start, end);
    return true;
}

// --- focus, geometry and style ---

void UITextEdit::onFocusChange(bool focused, Fw::FocusReason reason)
{
    if (focused) {
        // Focus from the keyboard brings no position with it, so the cursor goes to the end of the
        // text. For other reasons it stays where it is, and a mouse press sets it in onMousePress.
        if (reason == Fw::KeyboardFocusReason)
            setCursorPos(textLength());
        else
            blinkCursor();
        update(true);
    } else if (m_selectable) {
        clearSelection();
    }
    UIWidget::onFocusChange(focused, reason);
}

void UITextEdit::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    // Wrapping, alignment, scrolling and clipping are all worked out from the padding rectangle,
    // so a new geometry needs a new layout.
    update(true);
    UIWidget::onGeometryChange(oldRect, newRect);
}

void UITextEdit::onStyleApply(const std::string& styleName, const ZUMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    // Applying the base style can leave the widget destroyed, and the editor's own keys must not
    // be applied after that.
    if (isDestroyed()) return;
    // Built once and shared by every editor, so the entries reach their widget through w and must
    // not hold on to this one. Setting "text" also moves the cursor to the end of the new text.
    static const UIStyleKeys keys = {
        UI_STYLE_KEY("text", UITextEdit& e = edit(w); e.setText(n->value());
                     if (e.textLength() != e.m_cursorPos) e.setCursorPos(e.textLength())),
        UI_STYLE_KEY("text-hidden", edit(w).setTextHidden(n->value<bool>())),
        UI_STYLE_KEY("shift-navigation", edit(w).setShiftNavigation(n->value<bool>())),
        UI_STYLE_KEY("multiline", edit(w).setMultiline(n->value<bool>())),
        UI_STYLE_KEY("max-length", edit(w).setMaxLength(uint32(n->value<int>()))),
        UI_STYLE_KEY("editable", edit(w).setEditable(n->value<bool>())),
        UI_STYLE_KEY("selectable", edit(w).setSelectable(n->value<bool>())),
        UI_STYLE_KEY("selection-color", edit(w).setSelectionColor(n->value<Color>())),
        UI_STYLE_KEY("selection-background-color", edit(w).setSelectionBackgroundColor(n->value<Color>())),
        UI_STYLE_KEY("selection", const Point p = n->value<Point>(); edit(w).setSelection(p.x, p.y)),
        UI_STYLE_KEY("cursor-visible", edit(w).setCursorVisible(n->value<bool>())),
        UI_STYLE_KEY("auto-scroll", edit(w).setAutoScroll(n->value<bool>())),
        UI_STYLE_KEY("text-auto-submit", edit(w).m_textAutoSubmit = n->value<bool>()),
        UI_STYLE_KEY("placeholder", edit(w).setPlaceholder(n->value())),
        UI_STYLE_KEY("placeholder-color", edit(w).setPlaceholderColor(n->value<Color>())),
        UI_STYLE_KEY("placeholder-align", edit(w).setPlaceholderAlign(Fw::translateAlignment(n->value()))),
        UI_STYLE_KEY("placeholder-font", edit(w).setPlaceholderFont(n->value())),
    };
    applyStyleKeys(*this, styleNode, keys);
}
