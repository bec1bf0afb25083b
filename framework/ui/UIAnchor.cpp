/*
 * Turns an anchor into the coordinate its widget is placed against. UIAnchorLayout asks for the
 * hooked widget first, places it if it is still waiting, and then asks for the point. A group
 * keeps its anchors in the order the layout applies them.
 */
#include <algorithm>
#include <framework/ui/UIAnchor.h>
#include <framework/ui/UILayout.h>
#include <framework/ui/UIWidget.h>

UIWidgetPtr UIAnchor::getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget)
{
    if (!parentWidget) return nullptr;
    // The reserved words are tested first, so a child with the id "next" cannot be hooked by it.
    if (m_hookedWidgetId == "parent") return parentWidget;
    if (m_hookedWidgetId == "next") return parentWidget->getChildAfter(widget);
    if (m_hookedWidgetId == "prev") return parentWidget->getChildBefore(widget);
    return parentWidget->getChildById(m_hookedWidgetId);
}

int UIAnchor::getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget)
{
    const bool onParent = hookedWidget == parentWidget;
    const Rect rect = onParent ? parentWidget->getPaddingRect() : hookedWidget->getRect();
    // A sibling placed against the parent already carries this offset in its rectangle;
    // subtracting it again would shift twice.
    const Point offset = onParent ? parentWidget->getVirtualOffset() : Point();
    const int64_t x1 = rect.left(), y1 = rect.top(), x2 = rect.right(), y2 = rect.bottom();
    int64_t point;
    switch (m_hookedEdge) {
    case Fw::AnchorTop:
        point = y1 - offset.y;
        break;
    case Fw::AnchorBottom:
        point = y2 - offset.y;
        break;
    case Fw::AnchorLeft:
        point = x1 - offset.x;
        break;
    case Fw::AnchorRight:
        point = x2 - offset.x;
        break;
    case Fw::AnchorVerticalCenter:
        // Edges 10 and 19 give 10 + 9 / 2 = 14.
        point = y1 + (y2 - y1) / 2 - offset.y;
        break;
    case Fw::AnchorHorizontalCenter:
        point = x1 + (x2 - x1) / 2 - offset.x;
        break;
    default:
        return 0;
    }
    return UILayout::clampCoord(point);
}

void UIAnchorGroup::addAnchor(const UIAnchorPtr& anchor)
{
    const auto same = std::find_if(m_anchors.begin(), m_anchors.end(), [&](const UIAnchorPtr& other) {
        return other->getAnchoredEdge() == anchor->getAnchoredEdge();
    });
    // Replacing in place keeps the order, which decides whether an anchor moves or stretches the
    // widget.
    if (same != m_anchors.end())
        *same = anchor;
    else
        m_anchors.push_back(anchor);
}
