#pragma once

// The UI manager (g_ui): owns the root of the widget tree, records the tree into the draw queues and
// hands input to the scripts. init and terminate run on the main thread (start-up and shut-down);
// everything else on the logic thread. Sizes are user-interface pixels (window pixels / scale).
#include <framework/ui/UIWidget.h>
#include <framework/stdext/size.h>

struct InputEvent;

class UIManager
{
public:
    // Creates the root widget ("root") and makes it the profiler's root.
    void init();
    // Destroys the tree and drops every widget reference held here.
    void terminate();

    // Keeps the root's top-left corner, gives it the size.
    void resize(const Size& size);
    // Records one pane of the tree into the current draw queue.
    void render(Fw::DrawPane pane);
    // Offers the event to the handler of the g_ui table named after its type ("onKeyDown", ...);
    // whatever the handler answers, the event goes on (to the widgets, once they take input).
    void inputEvent(const InputEvent& event);

    const UIWidgetPtr& getRootWidget() const { return m_rootWidget; }
    const UIWidgetPtr& getMouseReceiver() const { return m_mouseReceiver; }
    const UIWidgetPtr& getKeyboardReceiver() const { return m_keyboardReceiver; }

    // The g_ui field that receives an event type, null for none.
    static const char* handlerName(int eventType);

private:
    void callScriptHandler(const InputEvent& event);

    UIWidgetPtr m_rootWidget;
    UIWidgetPtr m_mouseReceiver;
    UIWidgetPtr m_keyboardReceiver;
};

extern UIManager g_ui;
