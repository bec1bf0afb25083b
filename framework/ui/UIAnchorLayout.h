#pragma once

// Places each anchored child of its parent widget by its anchors; children without anchors are
// never moved. The layout a widget receives with its first child. Logic thread only.
// The first anchor on an axis moves the widget, a later one on the same axis stretches it. Hooked
// widgets are placed first, each widget once per pass; a chain of hooks that closes on itself is
// reported ("... is recursively anchored to itself ...") and its widget keeps its rectangle there.
// The widgets of a reported cycle are placed in that pass without asking for another, and then keep
// their rectangles, unreported, until the anchors of the cycle or the parent's children change, or a
// hook of the cycle names another widget: a cycle never settles, and each of its rounds would move
// it further.
#include <framework/ui/UIAnchor.h>
#include <framework/ui/UILayout.h>
#include <framework/ui/const.h>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

class UIAnchorLayout : public UILayout
{
public:
    using UILayout::UILayout;

    // Nothing for a null widget; updates the layout.
    void addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, const std::string& hookedWidgetId,
                   Fw::AnchorEdge hookedEdge);
    // The same with an anchor made elsewhere (derived layouts add their own kinds of anchor).
    void addAnchor(const UIWidgetPtr& anchoredWidget, const UIAnchorPtr& anchor);
    // Drops the widget's anchors, then updates in every case.
    void removeAnchors(const UIWidgetPtr& widget);
    bool hasAnchors(const UIWidgetPtr& widget) const { return m_index.count(widget.get()) > 0; }
    void centerIn(const UIWidgetPtr& widget, const std::string& hookedWidgetId);
    void fill(const UIWidgetPtr& widget, const std::string& hookedWidgetId);

    // "prev", "next" and the widget's id may name another widget now: the cycles hooked that way are
    // looked at again. A script may pass no widget at all: then only the update runs.
    void addWidget(const UIWidgetPtr& widget) override
    {
        if (widget) releaseCyclesHookedTo(*widget);
        update();
    }
    void removeWidget(const UIWidgetPtr& widget) override
    {
        if (widget) releaseCyclesHookedTo(*widget);
        removeAnchors(widget);
    }
    bool isUIAnchorLayout() override { return true; }

protected:
    bool internalUpdate() override;
    // Places one widget after the widgets it is hooked to; first is where the chain of hooks began.
    virtual bool updateWidget(const UIWidgetPtr& widget, const UIAnchorGroupPtr& group, UIWidgetPtr first);

    UIAnchorGroupPtr findGroup(const UIWidget* widget) const;

private:
    // Marks the groups from `group` to the end of the chain being resolved as one cycle, joined with
    // the cycles any of them is in already; false when all of them were reported already.
    bool markCycle(const UIAnchorGroup& group);
    // Lets the widgets of a cycle be placed again.
    void releaseCycles(int cycle);
    void releaseCyclesHookedTo(const UIWidget& widget);

    struct Entry
    {
        UIWidgetPtr widget;
        UIAnchorGroupPtr group;
    };
    // The widgets the entry's anchors are hooked to now, in the order of its anchors.
    std::vector<const UIWidget*> currentHooks(const Entry& entry, const UIWidgetPtr& parent) const;
    // Lets a cycle be placed again once a hook of one of its widgets names another widget than when
    // the cycle was last seen standing: an id or the order of the children changed.
    void releaseRehookedCycles(const UIWidgetPtr& parent);
    // Keeps the hooks of the widgets of the cycles standing after a pass.
    void keepCycleHooks(const UIWidgetPtr& parent);
    // In the order the widgets were first anchored, so placement and reports do not depend on
    // addresses; found by the widget's identity.
    std::list<Entry> m_groups;
    std::unordered_map<const UIWidget*, std::list<Entry>::iterator> m_index;
    // The groups whose hooked widgets are being resolved, outermost first.
    std::vector<UIAnchorGroup*> m_chain;
    // Hooked widgets are placed first by recursion; a chain deeper than this is cut, and the pass
    // goes on from the widget where it was cut.
    static constexpr size_t kMaxChainDepth = 1000;
    Entry m_cut;
    int m_lastCycle = 0;
};
