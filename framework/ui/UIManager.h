#pragma once

// The UI manager (g_ui): owns the root of the widget tree, decides which widget receives the mouse
// and the keyboard, follows the hovered, pressed and dragged widgets, turns every input event into
// calls of the widgets' event operations, records the tree into the draw queues and watches destroyed
// widgets for references that outlive them. init and terminate run on the main thread (start-up and
// shut-down); everything else on the logic thread. Before init (and after terminate) there is no root
// and input, render and resize do nothing. Sizes are user-interface pixels (window pixels / scale).
// The style registry maps style names to complete style nodes (a clone of the base with the
// declaration merged in); widgets keep the node they were styled with when the registry changes.
#include <framework/core/declarations.h>
#include <framework/markup/declarations.h>
#include <framework/stdext/size.h>
#include <framework/ui/UIWidget.h>
#include <functional>
#include <string>
#include <unordered_map>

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
    // Offers the event to the g_ui handler named after its type ("onKeyDown", ...), whose answer cannot
    // stop it, then dispatches it to the widgets (UIManagerInput.cpp).
    void inputEvent(const InputEvent& event);

    // --- called by widgets ---

    // Recomputes the hovered widget from the window's mouse position now, or once at the next poll.
    void updateHoveredWidget(bool now = false);
    // A widget entered or left the tree, or was shown or hidden: the hover may have changed.
    void onWidgetAppear(const UIWidgetPtr& widget);
    void onWidgetDisappear(const UIWidgetPtr& widget);
    // Takes the destroyed widget out of every role; with "debugWidgets" on, checks its references later.
    void onWidgetDestroy(const UIWidgetPtr& widget);
    void setMouseReceiver(const UIWidgetPtr& widget) { m_mouseReceiver = widget; }
    void setKeyboardReceiver(const UIWidgetPtr& widget) { m_keyboardReceiver = widget; }

    // --- the style registry and widget creation (UIManagerStyles.cpp) ---

    void clearStyles();
    // False, with the error logged, when the file or one of its declarations fails; the declarations
    // before the failing one stay registered. ".zuui" is added to a name without it.
    bool importStyle(const std::string& fileName);
    bool importStyleFromString(const std::string& text);
    // One "Name < Base" declaration; throws on a bad declaration or a missing base.
    void importStyleFromZUML(const ZUMLNodePtr& styleNode);
    // A registered style; an unknown name starting with "UI" registers a class style on demand.
    ZUMLNodePtr getStyle(const std::string& styleName);
    std::string getStyleClass(const std::string& styleName);
    // The file's main widget under the parent (which may be null), null when it declares none or on
    // failure (logged). Widgets created before a failure stay where they were attached.
    UIWidgetPtr loadUI(const std::string& fileName, const UIWidgetPtr& parent);
    UIWidgetPtr loadUIFromString(const std::string& text, const UIWidgetPtr& parent);
    UIWidgetPtr displayUI(const std::string& fileName) { return loadUI(fileName, m_rootWidget); }
    // Null on failure (logged).
    UIWidgetPtr createWidget(const std::string& styleName, const UIWidgetPtr& parent);
    // Throws on failure.
    UIWidgetPtr createWidgetFromZUML(const ZUMLNodePtr& widgetNode, const UIWidgetPtr& parent);

    void setDebugBoxesDrawing(bool enabled) { m_drawDebugBoxes = enabled; }
    bool isDrawingDebugBoxes() const { return m_drawDebugBoxes; }

    const UIWidgetPtr& getRootWidget() const { return m_rootWidget; }
    const UIWidgetPtr& getMouseReceiver() const { return m_mouseReceiver; }
    const UIWidgetPtr& getKeyboardReceiver() const { return m_keyboardReceiver; }
    const UIWidgetPtr& getHoveredWidget() const { return m_hoveredWidget; }
    // The left button's.
    const UIWidgetPtr& getPressedWidget() const { return m_pressedWidgets[Fw::MouseButtonLeft]; }
    const UIWidgetPtr& getDraggingWidget() const { return m_draggingWidget; }
    bool isMouseGrabbed() const { return m_mouseReceiver != m_rootWidget; }
    bool isKeyboardGrabbed() const { return m_keyboardReceiver != m_rootWidget; }
    bool isMobile() const { return m_mobile; }

    // The g_ui field that receives an event type, null for none.
    static const char* handlerName(int eventType);

private:
    void computeHoveredWidget();
    // Runs a second of "debugWidgets" time after the first destruction of a batch.
    void checkDestroyedWidgets();
    // Imports every declaration of the parsed document; logs a failure under the source's name.
    bool importDocumentStyles(const std::function<ZUMLDocumentPtr()>& parse, const std::string& source,
                              const char* signature);
    // Imports the declarations and creates the one main widget of a parsed UI file.
    UIWidgetPtr loadUIDocument(const ZUMLDocumentPtr& document, const UIWidgetPtr& parent);
    // createWidgetFromZUML's work, for the widget and the children its style declares.
    UIWidgetPtr createWidgetTree(const ZUMLNodePtr& widgetNode, const UIWidgetPtr& parent);
    // The class's script `create`, null when there is none or it gives nothing.
    static UIWidgetPtr constructWidget(const std::string& className);

    // --- dispatch (UIManagerInput.cpp) ---
    void callScriptHandler(const InputEvent& event);
    void onMousePress(const InputEvent& event);
    void onMouseRelease(const InputEvent& event);
    void onMouseMove(const InputEvent& event);
    // The old pressed widget of the button gets onClick when fireClicks and the position lies in it.
    void updatePressedWidget(Fw::MouseButton button, const UIWidgetPtr& newPressed, const Point& clickedPos,
                             bool fireClicks);
    // Ends the drag in progress (dropping at clickedPos unless it is (0, 0)) and starts one on
    // newDragging when it accepts; true when the old drag's onDragLeave or the new onDragEnter said so.
    bool updateDraggingWidget(const UIWidgetPtr& newDragging, const Point& clickedPos);

    UIWidgetPtr m_rootWidget;
    UIWidgetPtr m_mouseReceiver;
    UIWidgetPtr m_keyboardReceiver;
    UIWidgetPtr m_draggingWidget;
    UIWidgetPtr m_hoveredWidget;
    // Per button; only the left button and the touch buttons 5 and 6 are ever filled.
    UIWidgetPtr m_pressedWidgets[Fw::MouseButtonCount];
    bool m_hoverUpdateScheduled = false;
    bool m_drawDebugBoxes = false;
    bool m_mobile = false;
    UIWidgetList m_destroyedWidgets;
    ScheduledEventPtr m_checkEvent;
    std::unordered_map<std::string, ZUMLNodePtr> m_styles;
    int m_creationDepth = 0; // nested createWidgetFromZUML calls
    int m_treeWidgets = 0;   // widgets made so far by the innermost createWidgetFromZUML call
};

extern UIManager g_ui;
