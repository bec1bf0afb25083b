#pragma once

// The widget base, so far only what the application core and the profiler need: an id, a rectangle,
// ordered children and the live-widget registration in g_stats. Logic thread only (the root is made on
// the main thread before the logic thread starts). A widget holds its children; a child knows its parent
// by a plain pointer that the parent clears when it lets the child go. Units: pixels.
#include <framework/core/Stats.h>
#include <framework/scripting/LuaObject.h>
#include <framework/stdext/rect.h>

#include <deque>
#include <string>

namespace Fw {

// The three panes the UI manager renders each frame.
enum DrawPane : int {
    ForegroundPane = 1,
    MapBackgroundPane = 2,
    MapForegroundPane = 3,
};

} // namespace Fw

class UIWidget;
using UIWidgetPtr = stdext::shared_object_ptr<UIWidget>;
using UIWidgetList = std::deque<UIWidgetPtr>;

class UIWidget : public LuaObject, public StatsWidget
{
public:
    UIWidget();
    ~UIWidget() override;
    UIWidget(const UIWidget&) = delete;
    UIWidget& operator=(const UIWidget&) = delete;

    void setId(const std::string& id) { m_id = id; }
    const std::string& getId() const { return m_id; }
    void setRect(const Rect& rect) { m_rect = rect; }
    const Rect& getRect() const { return m_rect; }
    const std::string& getSource() const { return m_source; }

    // A child already placed elsewhere is moved here; the widget itself or a destroyed one is refused.
    void addChild(const UIWidgetPtr& child);
    void removeChild(const UIWidgetPtr& child);
    const UIWidgetList& getChildren() const { return m_children; }
    UIWidget* getParent() const { return m_parent; }

    // Destroys the children first, leaves the parent and drops the Lua fields. Idempotent.
    void destroy();
    bool isDestroyed() const { return m_destroyed; }

    // Records the widget into the current draw queue. The base has nothing of its own to draw yet and
    // only walks its children.
    virtual void draw(const Rect& visibleRect, Fw::DrawPane pane);

    // The live-widget report.
    const std::string& statsId() const override { return m_id; }
    const std::string& statsSource() const override { return m_source; }
    int statsRefCount() const override { return ref_count(); }
    void statsChildren(std::vector<StatsWidget*>& out) const override;

private:
    std::string m_id;
    std::string m_source;
    Rect m_rect;
    UIWidgetList m_children;
    UIWidget* m_parent = nullptr;
    bool m_destroyed = false;
};
