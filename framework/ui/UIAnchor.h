#pragma once

// One anchor ties an edge of a widget to an edge of another: the parent, the sibling before or after
// it ("prev", "next") or a sibling named by its id. A group holds a widget's anchors, at most one per
// anchored edge. Logic thread only. Derived anchors (the world view's) choose their own hooked widget
// and point through the two virtuals.
#include <framework/stdext/shared_object.h>
#include <framework/ui/const.h>
#include <framework/ui/declarations.h>
#include <optional>
#include <string>
#include <vector>

class UIAnchor : public stdext::shared_object
{
public:
    UIAnchor(Fw::AnchorEdge anchoredEdge, std::string hookedWidgetId, Fw::AnchorEdge hookedEdge)
        : m_anchoredEdge(anchoredEdge), m_hookedEdge(hookedEdge), m_hookedWidgetId(std::move(hookedWidgetId))
    {
    }
    ~UIAnchor() override = default;

    // Null when there is no parent or the id names no widget; "prev" and "next" end at the list's ends.
    virtual UIWidgetPtr getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget);
    // The coordinate of the hooked edge. On the parent it is the padding rectangle's, minus the
    // virtual offset; on a sibling its own rectangle's. An edge of none (or no edge at all) gives 0.
    virtual int getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget);

    Fw::AnchorEdge getAnchoredEdge() const { return m_anchoredEdge; }
    Fw::AnchorEdge getHookedEdge() const { return m_hookedEdge; }
    const std::string& getHookedWidgetId() const { return m_hookedWidgetId; }

protected:
    Fw::AnchorEdge m_anchoredEdge;
    Fw::AnchorEdge m_hookedEdge;
    std::string m_hookedWidgetId;
};

class UIAnchorGroup : public stdext::shared_object
{
public:
    // An anchor on an edge anchored already takes the earlier one's place; others are appended.
    void addAnchor(const UIAnchorPtr& anchor);
    const std::vector<UIAnchorPtr>& getAnchors() const { return m_anchors; }

    // Placed in the current pass of the layout (a new group counts as placed).
    bool isUpdated() const { return m_updated; }
    void setUpdated(bool updated) { m_updated = updated; }
    // Being placed: its hooked widgets are being resolved, so meeting it again closes a cycle.
    bool isResolving() const { return m_resolving; }
    void setResolving(bool resolving) { m_resolving = resolving; }
    // The number of the reported cycle the widget belongs to, 0 for none. A widget in a reported
    // cycle keeps its rectangle until the cycle's anchors change or its hooks name other widgets.
    int getCycle() const { return m_cycle; }
    void setCycle(int cycle)
    {
        m_cycle = cycle;
        m_cycleHooks.reset();
    }
    // The widgets its anchors were hooked to while its cycle stood (none kept yet: nullopt). Hooks
    // by id, "prev" and "next" may name other widgets later, and the cycle with them may be gone.
    const std::optional<std::vector<const UIWidget*>>& getCycleHooks() const { return m_cycleHooks; }
    void setCycleHooks(std::vector<const UIWidget*> hooks) { m_cycleHooks = std::move(hooks); }

private:
    std::vector<UIAnchorPtr> m_anchors;
    bool m_updated = true;
    bool m_resolving = false;
    int m_cycle = 0;
    std::optional<std::vector<const UIWidget*>> m_cycleHooks;
};
