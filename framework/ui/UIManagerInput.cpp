// Input dispatch: the scripts' g_ui handlers first, then the widgets. Keys go down the keyboard
// receiver's focus chain; presses and releases to the widgets under the pointer inside the mouse
// receiver; moves and wheel turns from the root. Pressed widgets make clicks, draggable ones drags.
// The candidate lists hold references, so a handler may destroy any widget of them.
#include <algorithm>
#include <cmath>
#include <framework/platform/InputEvent.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/ui/UIManager.h>

namespace {

// A press this far from the last click position starts dragging a draggable pressed widget.
constexpr float kDragThreshold = 4.0f;

// The buttons whose pressed widget is followed (clicks and the pressed state).
bool tracksPress(Fw::MouseButton button)
{
    return button == Fw::MouseButtonLeft || button == Fw::MouseButtonTouch2 || button == Fw::MouseButtonTouch3;
}

bool validButton(Fw::MouseButton button)
{
    return button >= 0 && button < Fw::MouseButtonCount;
}

} // namespace

const char* UIManager::handlerName(int eventType)
{
    switch (eventType) {
    case Fw::InputKeyText:
        return "onKeyText";
    case Fw::InputKeyDown:
        return "onKeyDown";
    case Fw::InputKeyPress:
        return "onKeyPress";
    case Fw::InputKeyUp:
        return "onKeyUp";
    case Fw::InputMousePress:
        return "onMousePress";
    case Fw::InputMouseRelease:
        return "onMouseRelease";
    case Fw::InputMouseMove:
        return "onMouseMove";
    case Fw::InputMouseWheel:
        return "onMouseWheel";
    default:
        return nullptr;
    }
}

void UIManager::inputEvent(const InputEvent& event)
{
    callScriptHandler(event);
    if (!m_rootWidget) return;

    switch (event.type) {
    case Fw::InputKeyText:
        UIWidgetPtr(m_keyboardReceiver)->propagateOnKeyText(event.keyText);
        break;
    case Fw::InputKeyDown:
        UIWidgetPtr(m_keyboardReceiver)->propagateOnKeyDown(event.keyCode, event.keyboardModifiers);
        break;
    case Fw::InputKeyPress:
        UIWidgetPtr(m_keyboardReceiver)
            ->propagateOnKeyPress(event.keyCode, event.keyboardModifiers, event.autoRepeatTicks);
        break;
    case Fw::InputKeyUp:
        UIWidgetPtr(m_keyboardReceiver)->propagateOnKeyUp(event.keyCode, event.keyboardModifiers);
        break;
    case Fw::InputMousePress:
        onMousePress(event);
        break;
    case Fw::InputMouseRelease:
        onMouseRelease(event);
        break;
    case Fw::InputMouseMove:
        onMouseMove(event);
        break;
    case Fw::InputMouseWheel: {
        // From the root even while a widget holds the mouse.
        UIWidgetList widgets;
        UIWidgetPtr(m_rootWidget)->propagateOnMouseEvent(event.mousePos, widgets);
        for (const UIWidgetPtr& widget : widgets) {
            if (widget->onMouseWheel(event.mousePos, event.wheelDirection)) break;
        }
        break;
    }
    default:
        break;
    }
}

void UIManager::callScriptHandler(const InputEvent& event)
{
    const char* field = handlerName(event.type);
    if (!field || !g_lua.isOpen()) return;
    int results = 0;
    switch (event.type) {
    case Fw::InputKeyText:
        results = g_lua.callGlobalField("g_ui", field, event.keyText);
        break;
    case Fw::InputKeyDown:
    case Fw::InputKeyUp:
        results = g_lua.callGlobalField("g_ui", field, event.keyCode, event.keyboardModifiers);
        break;
    case Fw::InputKeyPress:
        results = g_lua.callGlobalField("g_ui", field, event.keyCode, event.keyboardModifiers, event.autoRepeatTicks);
        break;
    case Fw::InputMousePress:
    case Fw::InputMouseRelease:
        results = g_lua.callGlobalField("g_ui", field, event.mousePos, event.mouseButton);
        break;
    case Fw::InputMouseMove:
        results = g_lua.callGlobalField("g_ui", field, event.mousePos, event.mouseMoved);
        break;
    case Fw::InputMouseWheel:
        results = g_lua.callGlobalField("g_ui", field, event.mousePos, event.wheelDirection);
        break;
    default:
        break;
    }
    // The handlers observe the event; their answer does not stop it.
    g_lua.pop(results);
}

// ---------------------------------------------------------------------------------------------------
// Buttons

void UIManager::onMousePress(const InputEvent& event)
{
    const UIWidgetPtr receiver = m_mouseReceiver;
    const Fw::MouseButton button = event.mouseButton;
    if (!receiver->isHidden() && tracksPress(button)) {
        UIWidgetPtr pressed = receiver->recursiveGetChildByPos(event.mousePos, false);
        if (pressed && pressed->isDisabled()) pressed = nullptr;
        updatePressedWidget(button, pressed, event.mousePos, true);
    }

    UIWidgetList widgets;
    receiver->propagateOnMouseEvent(event.mousePos, widgets);
    for (const UIWidgetPtr& widget : widgets) {
        // Every widget offered the press takes the focus up its branch, the taker included.
        widget->recursiveFocus(Fw::MouseFocusReason);
        if (widget->onMousePress(event.mousePos, button)) break;
    }
}

void UIManager::onMouseRelease(const InputEvent& event)
{
    const Fw::MouseButton button = event.mouseButton;
    bool dropConsumed = false;
    if (m_draggingWidget && button == Fw::MouseButtonLeft) dropConsumed = updateDraggingWidget(nullptr, event.mousePos);

    if (!dropConsumed) {
        UIWidgetList widgets;
        UIWidgetPtr(m_mouseReceiver)->propagateOnMouseEvent(event.mousePos, widgets);
        // The widget the button went down on hears of the release first, wherever the pointer is.
        if (validButton(button)) {
            if (const UIWidgetPtr pressed = m_pressedWidgets[button]) {
                widgets.erase(std::remove(widgets.begin(), widgets.end(), pressed), widgets.end());
                widgets.push_front(pressed);
            }
        }
        for (const UIWidgetPtr& widget : widgets) {
            if (widget->onMouseRelease(event.mousePos, button)) break;
        }
    }

    // The click fires whatever the release handlers answered.
    if (tracksPress(button) && m_pressedWidgets[button])
        updatePressedWidget(button, nullptr, event.mousePos, !dropConsumed);
}

void UIManager::updatePressedWidget(Fw::MouseButton button, const UIWidgetPtr& newPressed, const Point& clickedPos,
                                    bool fireClicks)
{
    const UIWidgetPtr oldPressed = m_pressedWidgets[button];
    m_pressedWidgets[button] = newPressed;
    // A click is a release inside the widget on which the same button went down. One hidden meanwhile
    // is no longer under the pointer: the release is not a click on it.
    if (oldPressed && fireClicks && !oldPressed->isDisabled() && !oldPressed->isHidden() &&
        oldPressed->getRect().contains(clickedPos))
        oldPressed->onClick(clickedPos);
    if (newPressed) newPressed->updateState(Fw::PressedState);
    if (oldPressed) oldPressed->updateState(Fw::PressedState);
}

// ---------------------------------------------------------------------------------------------------
// Moves and drags

void UIManager::onMouseMove(const InputEvent& event)
{
    const Point& mousePos = event.mousePos;
    const Point& mouseMoved = event.mouseMoved;
    const UIWidgetPtr pressed = m_pressedWidgets[Fw::MouseButtonLeft];
    if (pressed && pressed->isDraggable() && pressed != m_draggingWidget) {
        const Point offset = mousePos - pressed->getLastClickPosition();
        const float dx = static_cast<float>(offset.x), dy = static_cast<float>(offset.y);
        // The drag starts where the pointer was before this move.
        if (std::sqrt(dx * dx + dy * dy) >= kDragThreshold) updateDraggingWidget(pressed, mousePos - mouseMoved);
    }

    updateHoveredWidget(true);

    if (const UIWidgetPtr dragging = m_draggingWidget) {
        if (dragging->onDragMove(mousePos, mouseMoved)) return;
    }
    if (pressed && pressed->onMouseMove(mousePos, mouseMoved)) return;

    UIWidgetList widgets;
    UIWidgetPtr(m_rootWidget)->propagateOnMouseMove(mousePos, mouseMoved, widgets);
    for (const UIWidgetPtr& widget : widgets) {
        if (widget->onMouseMove(mousePos, mouseMoved)) break;
    }
}

bool UIManager::updateDraggingWidget(const UIWidgetPtr& newDragging, const Point& clickedPos)
{
    bool accepted = false;
    if (m_draggingWidget) {
        const UIWidgetPtr dragged = std::move(m_draggingWidget);
        m_draggingWidget = nullptr;
        UIWidgetPtr droppedOn;
        // (0, 0) stands for no position at all.
        if (clickedPos != Point(0, 0) && m_rootWidget) {
            for (const UIWidgetPtr& target : m_rootWidget->recursiveGetChildrenByPos(clickedPos)) {
                if (target->onDrop(dragged, clickedPos)) {
                    droppedOn = target;
                    break;
                }
            }
        }
        accepted = dragged->onDragLeave(droppedOn, clickedPos);
        dragged->updateState(Fw::DraggingState);
    }

    // A widget destroyed by its own onDragEnter would keep the role with nothing to end it.
    if (newDragging && newDragging->onDragEnter(clickedPos) && !newDragging->isDestroyed()) {
        m_draggingWidget = newDragging;
        newDragging->updateState(Fw::DraggingState);
        accepted = true;
    }
    return accepted;
}
