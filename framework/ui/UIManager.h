#pragma once

// The UI manager (g_ui): owns the root of the widget tree, the mouse and keyboard receivers, records the
// tree into the draw queues and hands input to the scripts. init and terminate run on the main thread
// (start-up and shut-down); everything else on the logic thread. Sizes are user-interface pixels
// (window pixels / scale).
// Not built yet, and honest about it: the hovered, pressed and dragging widgets stay empty (nothing
// dispatches input to widgets), hover updates do nothing, and the style registry holds no style.
#include <framework/markup/declarations.h>
#include <framework/stdext/size.h>
#include <framework/ui/UIWidget.h>
#include <string>

struct InputEvent;

class UIManager
{
public:
    // Creates the root widget ("root") and makes it the profiler's root. In mobile mode every widget
    // has the mobile state.
    void init(bool mobile);
    // Destroys the tree and drops every widget reference held here.
    void terminate();

    // Keeps the root's top-left corner, gives it the size.
    void resize(const Size& size);
    // Records one pane of the tree into the current draw queue.
    void render(Fw::DrawPane pane);
    // Offers the event to the handler of the g_ui table named after its type ("onKeyDown", ...);
    // whatever the handler answers, the event goes on (to the widgets, once they take input).
    void inputEvent(const InputEvent& event);

    // --- called by widgets ---
    void updateHoveredWidget(bool now) {}
    void onWidgetAppear(const UIWidgetPtr& widget) {}
    void onWidgetDisappear(const UIWidgetPtr& widget) {}
    // Hands a destroyed receiver's role back to the root.
    void onWidgetDestroy(const UIWidgetPtr& widget);
    void setMouseReceiver(const UIWidgetPtr& widget) { m_mouseReceiver = widget; }
    void setKeyboardReceiver(const UIWidgetPtr& widget) { m_keyboardReceiver = widget; }
    // The style registry is not built yet: no name is defined.
    ZUMLNodePtr getStyle(const std::string& styleName);

    const UIWidgetPtr& getRootWidget() const { return m_rootWidget; }
    const UIWidgetPtr& getMouseReceiver() const { return m_mouseReceiver; }
    const UIWidgetPtr& getKeyboardReceiver() const { return m_keyboardReceiver; }
    const UIWidgetPtr& getHoveredWidget() const { return m_hoveredWidget; }
    // The left button's.
    const UIWidgetPtr& getPressedWidget() const { return m_pressedWidget; }
    const UIWidgetPtr& getDraggingWidget() const { return m_draggingWidget; }
    bool isMouseGrabbed() const { return m_mouseReceiver != m_rootWidget; }
    bool isKeyboardGrabbed() const { return m_keyboardReceiver != m_rootWidget; }
    bool isMobile() const { return m_mobile; }

    // The g_ui field that receives an event type, null for none.
    static const char* handlerName(int eventType);

private:
    void callScriptHandler(const InputEvent& event);

    UIWidgetPtr m_rootWidget;
    UIWidgetPtr m_mouseReceiver;
    UIWidgetPtr m_keyboardReceiver;
    UIWidgetPtr m_draggingWidget;
    UIWidgetPtr m_hoveredWidget;
    UIWidgetPtr m_pressedWidget;
    bool m_mobile = false;
};

extern UIManager g_ui;
