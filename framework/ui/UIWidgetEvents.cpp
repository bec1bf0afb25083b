// The default bodies of the widget's event operations: a little widget work, then the Lua field of
// the same name. The input events answer the truth of the last value the field yielded (askField).
#include <framework/platform/Mouse.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/ui/UIWidget.h>
#include <utility>

namespace {

// Within this a second left press is a double click.
constexpr ticks_t kDoubleClickMillis = 200;

bool isTouch(Fw::MouseButton button)
{
    return button == Fw::MouseButtonTouch1 || button == Fw::MouseButtonTouch2 || button == Fw::MouseButtonTouch3;
}

} // namespace

void UIWidget::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    // A wrapped text follows the new width.
    if (m_textWrap && oldRect.size() != newRect.size()) updateText();
    for (const UIWidgetPtr& child : UIWidgetList(m_children)) {
        if (!child->isAnchored() && !child->isHidden()) child->bindRectToParent();
    }
    notifyField("onGeometryChange", oldRect, newRect);
}

void UIWidget::onLayoutUpdate()
{
    notifyField("onLayoutUpdate");
}

void UIWidget::onFocusChange(bool focused, Fw::FocusReason reason)
{
    notifyField("onFocusChange", focused, reason);
}

void UIWidget::onChildFocusChange(const UIWidgetPtr& focusedChild, const UIWidgetPtr& unfocusedChild,
                                  Fw::FocusReason reason)
{
    notifyField("onChildFocusChange", focusedChild, unfocusedChild, reason);
}

void UIWidget::onHoverChange(bool hovered)
{
    if (hovered && m_changeCursorImage && m_pushedCursor.empty() && !g_mouse.isCursorChanged()) {
        g_mouse.pushCursor(m_cursorName);
        m_pushedCursor = m_cursorName;
    } else if (!m_pushedCursor.empty()) {
        // The name pushed, not the current one: a script or a state style may have changed or cleared
        // the cursor meanwhile, and popping that name would leave ours shown for good.
        g_mouse.popCursor(std::exchange(m_pushedCursor, std::string()));
    } else if (m_changeCursorImage) {
        g_mouse.popCursor(m_cursorName);
    }
    notifyField("onHoverChange", hovered);
}

void UIWidget::onVisibilityChange(bool visible)
{
    if (!isAnchored()) bindRectToParent();
    notifyField("onVisibilityChange", visible);
}

bool UIWidget::onDragEnter(const Point& mousePos)
{
    return askField("onDragEnter", mousePos);
}

bool UIWidget::onDragLeave(const UIWidgetPtr& droppedWidget, const Point& mousePos)
{
    return askField("onDragLeave", droppedWidget, mousePos);
}

bool UIWidget::onDragMove(const Point& mousePos, const Point& mouseMoved)
{
    return askField("onDragMove", mousePos, mouseMoved);
}

bool UIWidget::onDrop(const UIWidgetPtr& draggedWidget, const Point& mousePos)
{
    return askField("onDrop", draggedWidget, mousePos);
}

bool UIWidget::onKeyText(const std::string& keyText)
{
    return askField("onKeyText", keyText);
}

bool UIWidget::onKeyDown(Fw::Key keyCode, int keyboardModifiers)
{
    return askField("onKeyDown", keyCode, keyboardModifiers);
}

bool UIWidget::onKeyPress(Fw::Key keyCode, int keyboardModifiers, int autoRepeatTicks)
{
    return askField("onKeyPress", keyCode, keyboardModifiers, autoRepeatTicks);
}

bool UIWidget::onKeyUp(Fw::Key keyCode, int keyboardModifiers)
{
    return askField("onKeyUp", keyCode, keyboardModifiers);
}

bool UIWidget::onMousePress(const Point& mousePos, Fw::MouseButton button)
{
    if (button == Fw::MouseButtonLeft) {
        if (m_clickTimer.isStopped() || m_clickTimer.ticksElapsed() > kDoubleClickMillis) {
            m_clickTimer.restart();
        } else {
            if (onDoubleClick(mousePos)) return true;
            // A third press starts a new pair.
            m_clickTimer.stop();
        }
        m_lastClickPosition = mousePos;
    }
    return askField(isTouch(button) ? "onTouchPress" : "onMousePress", mousePos, button);
}

bool UIWidget::onMouseRelease(const Point& mousePos, Fw::MouseButton button)
{
    return askField(isTouch(button) ? "onTouchRelease" : "onMouseRelease", mousePos, button);
}

bool UIWidget::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    return askField("onMouseMove", mousePos, mouseMoved);
}

bool UIWidget::onMouseWheel(const Point& mousePos, Fw::MouseWheelDirection direction)
{
    return askField("onMouseWheel", mousePos, direction);
}

bool UIWidget::onClick(const Point& mousePos)
{
    return askField("onClick", mousePos);
}

bool UIWidget::onDoubleClick(const Point& mousePos)
{
    return askField("onDoubleClick", mousePos);
}

void UIWidget::onTextChange(const std::string& text, const std::string& oldText)
{
    notifyField("onTextChange", text, oldText);
}

void UIWidget::onFontChange(const std::string& font)
{
    notifyField("onFontChange", font);
}

void UIWidget::setCursor(const std::string& cursorName)
{
    if (cursorName == m_cursorName) return;
    m_cursorName = cursorName;
    m_changeCursorImage = !cursorName.empty();
}
