#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>
#include <framework/ui/UIAnchor.h>
#include <framework/ui/UIAnchorLayout.h>
#include <framework/ui/UIWidget.h>
#include <algorithm>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

// The new rectangle of a widget while its anchors apply, with the marks of the axes that moved.
struct Placement
{
    int64_t x1, y1, x2, y2;
    bool movedVertically = false, movedHorizontally = false;

    // The first anchor of an axis moves both edges, a later one only its own.
    static void pin(int64_t& edge, int64_t& other, int64_t value, bool& moved)
    {
        if (!moved) other += value - edge;
        edge = value;
        moved = true;
    }
    static void centre(int64_t& low, int64_t& high, int64_t value, bool& moved)
    {
        const int64_t d = high - low;
        low = value - d / 2;
        high = low + d;
        moved = true;
    }

    void apply(Fw::AnchorEdge edge, int64_t point, const UIWidget& w)
    {
        switch (edge) {
        case Fw::AnchorTop:
            pin(y1, y2, point + w.getMarginTop(), movedVertically);
            break;
        case Fw::AnchorBottom:
            pin(y2, y1, point - w.getMarginBottom(), movedVertically);
            break;
        case Fw::AnchorLeft:
            pin(x1, x2, point + w.getMarginLeft(), movedHorizontally);
            break;
        case Fw::AnchorRight:
            pin(x2, x1, point - w.getMarginRight(), movedHorizontally);
            break;
        case Fw::AnchorVerticalCenter:
            centre(y1, y2, point + w.getMarginTop() - w.getMarginBottom(), movedVertically);
            break;
        case Fw::AnchorHorizontalCenter:
            centre(x1, x2, point + w.getMarginLeft() - w.getMarginRight(), movedHorizontally);
            break;
        default:
            break;
        }
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------------
// Anchors

void UIAnchorLayout::addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge,
                               const std::string& hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    if (!anchoredWidget) return;
    addAnchor(anchoredWidget, stdext::make_shared_object<UIAnchor>(anchoredEdge, hookedWidgetId, hookedEdge));
}

namespace {

// Styles apply their anchors again on every state change: an anchor equal to the one it replaces
// changes nothing.
bool sameAnchor(const UIAnchorGroup& group, const UIAnchor& anchor)
{
    for (const UIAnchorPtr& old : group.getAnchors()) {
        if (old->getAnchoredEdge() != anchor.getAnchoredEdge()) continue;
        return typeid(*old) == typeid(anchor) && old->getHookedEdge() == anchor.getHookedEdge() &&
               old->getHookedWidgetId() == anchor.getHookedWidgetId();
    }
    return false;
}

} // namespace

void UIAnchorLayout::addAnchor(const UIWidgetPtr& anchoredWidget, const UIAnchorPtr& anchor)
{
    if (!anchoredWidget || !anchor) return;
    UIAnchorGroupPtr group = findGroup(anchoredWidget.get());
    if (!group) {
        group = stdext::make_shared_object<UIAnchorGroup>();
        m_groups.push_back({anchoredWidget, group});
        m_index[anchoredWidget.get()] = std::prev(m_groups.end());
    }
    if (group->getCycle() != 0 && !sameAnchor(*group, *anchor)) releaseCycles(group->getCycle());
    group->addAnchor(anchor);
    update();
}

void UIAnchorLayout::removeAnchors(const UIWidgetPtr& widget)
{
    const auto it = m_index.find(widget.get());
    if (it != m_index.end()) {
        const Entry removed = *it->second; // the widget may go with its entry
        if (removed.group->getCycle() != 0) releaseCycles(removed.group->getCycle());
        m_groups.erase(it->second);
        m_index.erase(it);
    }
    update();
}

void UIAnchorLayout::centerIn(const UIWidgetPtr& widget, const std::string& hookedWidgetId)
{
    addAnchor(widget, Fw::AnchorHorizontalCenter, hookedWidgetId, Fw::AnchorHorizontalCenter);
    addAnchor(widget, Fw::AnchorVerticalCenter, hookedWidgetId, Fw::AnchorVerticalCenter);
}

void UIAnchorLayout::fill(const UIWidgetPtr& widget, const std::string& hookedWidgetId)
{
    addAnchor(widget, Fw::AnchorLeft, hookedWidgetId, Fw::AnchorLeft);
    addAnchor(widget, Fw::AnchorRight, hookedWidgetId, Fw::AnchorRight);
    addAnchor(widget, Fw::AnchorTop, hookedWidgetId, Fw::AnchorTop);
    addAnchor(widget, Fw::AnchorBottom, hookedWidgetId, Fw::AnchorBottom);
}

UIAnchorGroupPtr UIAnchorLayout::findGroup(const UIWidget* widget) const
{
    const auto it = m_index.find(widget);
    return it == m_index.end() ? nullptr : it->second->group;
}

// ---------------------------------------------------------------------------------------------------
// Cycles

bool UIAnchorLayout::markCycle(const UIAnchorGroup& group)
{
    auto from = std::find(m_chain.begin(), m_chain.end(), &group);
    if (from == m_chain.end()) from = m_chain.begin();
    const bool fresh = std::any_of(from, m_chain.end(), [](const UIAnchorGroup* g) { return g->getCycle() == 0; });
    ++m_lastCycle;
    // A widget may close more than one cycle: they become one, so undoing either releases both. Kept
    // apart, a widget of the other one would stay still for good once no cycle is left.
    std::vector<int> joined;
    for (auto it = from; it != m_chain.end(); ++it) {
        if ((*it)->getCycle() != 0) joined.push_back((*it)->getCycle());
        (*it)->setCycle(m_lastCycle);
    }
    for (const Entry& entry : m_groups) {
        if (std::find(joined.begin(), joined.end(), entry.group->getCycle()) != joined.end())
            entry.group->setCycle(m_lastCycle);
    }
    return fresh;
}

void UIAnchorLayout::releaseCycles(int cycle)
{
    for (const Entry& entry : m_groups) {
        if (entry.group->getCycle() == cycle) entry.group->setCycle(0);
    }
}

void UIAnchorLayout::releaseCyclesHookedTo(const UIWidget& widget)
{
    const std::string& id = widget.getId();
    for (const Entry& entry : m_groups) {
        const int cycle = entry.group->getCycle();
        if (cycle == 0) continue;
        for (const UIAnchorPtr& anchor : entry.group->getAnchors()) {
            const std::string& hooked = anchor->getHookedWidgetId();
            if (hooked == "prev" || hooked == "next" || (!id.empty() && hooked == id)) {
                releaseCycles(cycle);
                break;
            }
        }
    }
}

std::vector<const UIWidget*> UIAnchorLayout::currentHooks(const Entry& entry, const UIWidgetPtr& parent) const
{
    std::vector<const UIWidget*> hooks;
    for (const UIAnchorPtr& anchor : entry.group->getAnchors()) {
        const bool hooked = anchor->getHookedEdge() != Fw::AnchorNone;
        hooks.push_back(hooked ? anchor->getHookedWidget(entry.widget, parent).get() : nullptr);
    }
    return hooks;
}

void UIAnchorLayout::releaseRehookedCycles(const UIWidgetPtr& parent)
{
    for (const Entry& entry : m_groups) {
        const UIAnchorGroup& group = *entry.group;
        if (group.getCycle() != 0 && group.getCycleHooks() && *group.getCycleHooks() != currentHooks(entry, parent))
            releaseCycles(group.getCycle());
    }
}

void UIAnchorLayout::keepCycleHooks(const UIWidgetPtr& parent)
{
    for (const Entry& entry : m_groups) {
        if (entry.group->getCycle() != 0) entry.group->setCycleHooks(currentHooks(entry, parent));
    }
}

// ---------------------------------------------------------------------------------------------------
// Placement

bool UIAnchorLayout::internalUpdate()
{
    const UIWidgetPtr parent = m_parentWidget;
    if (m_groups.empty() || !parent) return false;
    releaseRehookedCycles(parent);
    // setRect runs callbacks that may add or drop anchors: walk a copy, skipping dropped groups.
    const std::vector<Entry> entries(m_groups.begin(), m_groups.end());
    for (const Entry& entry : entries)
        entry.group->setUpdated(false);
    bool changed = false;
    std::vector<Entry> pending;
    for (const Entry& entry : entries) {
        // A chain cut at the depth limit goes on from the cut, on a fresh stack, and comes back to
        // where it was cut once the rest is placed. The widgets waiting there count as being placed.
        pending.assign(1, entry);
        while (!pending.empty()) {
            const Entry next = pending.back();
            next.group->setResolving(false);
            if (next.group->isUpdated() || next.group->getCycle() != 0 ||
                findGroup(next.widget.get()) != next.group) {
                pending.pop_back();
                continue;
            }
            const bool placed = updateWidget(next.widget, next.group, nullptr);
            if (m_cut.widget) {
                next.group->setResolving(true);
                pending.push_back(std::exchange(m_cut, Entry{}));
            } else {
                changed |= placed;
                pending.pop_back();
            }
        }
    }
    keepCycleHooks(parent);
    return changed;
}

bool UIAnchorLayout::updateWidget(const UIWidgetPtr& widget, const UIAnchorGroupPtr& group, UIWidgetPtr first)
{
    const UIWidgetPtr parent = m_parentWidget;
    if (!parent) return false;
    // Back at the widget where the chain began, or at one still being placed further up the chain
    // (a chain that runs into a cycle from outside it never meets its first widget again).
    if (first == widget || group->isResolving()) {
        if (markCycle(*group)) {
            g_logger.error(
                stdext::format("child '%s' of parent widget '%s' is recursively anchored to itself, please fix this",
                               widget->getId(), parent->getId()));
        }
        return false;
    }
    if (!first) first = widget;

    struct Resolving
    {
        UIAnchorGroup& group;
        std::vector<UIAnchorGroup*>& chain;
        Resolving(UIAnchorGroup& g, std::vector<UIAnchorGroup*>& c) : group(g), chain(c)
        {
            group.setResolving(true);
            chain.push_back(&group);
        }
        ~Resolving()
        {
            chain.pop_back();
            group.setResolving(false);
        }
    } resolving(*group, m_chain);

    const Rect rect = widget->getRect();
    Placement placement{rect.left(), rect.top(), rect.right(), rect.bottom()};
    // Placing a hooked widget runs callbacks that may change this group's anchors.
    const std::vector<UIAnchorPtr> anchors = group->getAnchors();
    for (const UIAnchorPtr& anchor : anchors) {
        // A removed anchor keeps its edge's place with no hooked edge.
        if (anchor->getHookedEdge() == Fw::AnchorNone) continue;
        const UIWidgetPtr hooked = anchor->getHookedWidget(widget, parent);
        if (!hooked) continue;
        if (hooked != parent) {
            // A widget of a reported cycle counts as placed.
            const UIAnchorGroupPtr hookedGroup = findGroup(hooked.get());
            if (hookedGroup && !hookedGroup->isUpdated() && hookedGroup->getCycle() == 0) {
                // Too deep a chain would run out of stack: it is cut here, and this widget waits.
                if (m_chain.size() >= kMaxChainDepth && !hookedGroup->isResolving()) {
                    m_cut = {hooked, hookedGroup};
                    return false;
                }
                updateWidget(hooked, hookedGroup, first);
                if (m_cut.widget) return false;
            }
        }
        placement.apply(anchor->getAnchoredEdge(), anchor->getHookedPoint(hooked, parent), *widget);
    }

    // Inside a cycle the move asks for no further pass: the next round would only move it again.
    const UIWidget* quiet = m_quietChild;
    if (group->getCycle() != 0) m_quietChild = widget.get();
    const bool changed = widget->setRect(Rect::fromCorners(clampCoord(placement.x1), clampCoord(placement.y1),
                                                           clampCoord(placement.x2), clampCoord(placement.y2)));
    m_quietChild = quiet;
    group->setUpdated(true);
    return changed;
}
