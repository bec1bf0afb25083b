#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>
#include <framework/ui/UIAnchor.h>
#include <framework/ui/UIAnchorLayout.h>
#include <framework/ui/UIWidget.h>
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

void UIAnchorLayout::addAnchor(const UIWidgetPtr& anchoredWidget, const UIAnchorPtr& anchor)
{
    if (!anchoredWidget || !anchor) return;
    UIAnchorGroupPtr group = findGroup(anchoredWidget.get());
    if (!group) {
        group = stdext::make_shared_object<UIAnchorGroup>();
        m_groups.push_back({anchoredWidget, group});
        m_index[anchoredWidget.get()] = std::prev(m_groups.end());
    }
    group->addAnchor(anchor);
    update();
}

void UIAnchorLayout::removeAnchors(const UIWidgetPtr& widget)
{
    const auto it = m_index.find(widget.get());
    if (it != m_index.end()) {
        const Entry removed = *it->second; // the widget may go with its entry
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
// Placement

bool UIAnchorLayout::internalUpdate()
{
    if (m_groups.empty()) return false;
    // setRect runs callbacks that may add or drop anchors: walk a copy, skipping dropped groups.
    const std::vector<Entry> entries(m_groups.begin(), m_groups.end());
    for (const Entry& entry : entries)
        entry.group->setUpdated(false);
    bool changed = false;
    for (const Entry& entry : entries) {
        if (entry.group->isUpdated() || findGroup(entry.widget.get()) != entry.group) continue;
        changed |= updateWidget(entry.widget, entry.group, nullptr);
    }
    return changed;
}

bool UIAnchorLayout::updateWidget(const UIWidgetPtr& widget, const UIAnchorGroupPtr& group, UIWidgetPtr first)
{
    const UIWidgetPtr parent = m_parentWidget;
    if (!parent) return false;
    // Back at the widget where the chain began, or at one still being placed further up the chain
    // (a chain that runs into a cycle from outside it never meets its first widget again).
    if (first == widget || group->isResolving()) {
        g_logger.error(
            stdext::format("child '%s' of parent widget '%s' is recursively anchored to itself, please fix this",
                           widget->getId(), parent->getId()));
        return false;
    }
    if (!first) first = widget;

    struct Resolving
    {
        UIAnchorGroup& group;
        explicit Resolving(UIAnchorGroup& g) : group(g) { group.setResolving(true); }
        ~Resolving() { group.setResolving(false); }
    } resolving(*group);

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
            const UIAnchorGroupPtr hookedGroup = findGroup(hooked.get());
            if (hookedGroup && !hookedGroup->isUpdated()) updateWidget(hooked, hookedGroup, first);
        }
        placement.apply(anchor->getAnchoredEdge(), anchor->getHookedPoint(hooked, parent), *widget);
    }

    const bool changed = widget->setRect(Rect::fromCorners(clampCoord(placement.x1), clampCoord(placement.y1),
                                                           clampCoord(placement.x2), clampCoord(placement.y2)));
    group->setUpdated(true);
    return changed;
}
