/*
 * Ties the edges of child widgets to the square of a map position on the minimap. The layout's
 * methods store anchors that hold the position itself, not pixels; getHookedPoint turns it into a
 * coordinate when asked, through the minimap's current camera and scale. UIMinimap updates its
 * layout after changing either, so anchored children follow the map.
 */
#include <client/view/UIMapAnchorLayout.h>
#include <client/view/UIMinimap.h>

UIWidgetPtr UIPositionAnchor::getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget)
{
    return parentWidget;
}

int UIPositionAnchor::getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget)
{
    // A script may install this layout on any widget.
    auto* minimap = dynamic_cast<UIMinimap*>(hookedWidget.get());
    if (!minimap) return 0;
    const Rect r = minimap->getTileRect(m_position);
    if (!r.isValid()) return 0;
    switch (m_hookedEdge) {
    case Fw::AnchorTop:
        return r.top();
    case Fw::AnchorBottom:
        return r.bottom();
    case Fw::AnchorLeft:
        return r.left();
    case Fw::AnchorRight:
        return r.right();
    case Fw::AnchorVerticalCenter:
        return r.verticalCenter();
    case Fw::AnchorHorizontalCenter:
        return r.horizontalCenter();
    default:
        return 0;
    }
}

void UIMapAnchorLayout::addPositionAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge,
                                          const Position& position, Fw::AnchorEdge hookedEdge)
{
    if (!anchoredWidget) return;
    addAnchor(anchoredWidget, stdext::make_shared_object<UIPositionAnchor>(anchoredEdge, position, hookedEdge));
}

// Ties all four sides to the same square, so the child takes its size from the square and grows or
// shrinks with the zoom.
void UIMapAnchorLayout::fillPosition(const UIWidgetPtr& anchoredWidget, const Position& position)
{
    addPositionAnchor(anchoredWidget, Fw::AnchorLeft, position, Fw::AnchorLeft);
    addPositionAnchor(anchoredWidget, Fw::AnchorRight, position, Fw::AnchorRight);
    addPositionAnchor(anchoredWidget, Fw::AnchorTop, position, Fw::AnchorTop);
    addPositionAnchor(anchoredWidget, Fw::AnchorBottom, position, Fw::AnchorBottom);
}

// Ties only the two centre lines, which leaves the child's size alone: it stays over the square's
// middle at any zoom.
void UIMapAnchorLayout::centerInPosition(const UIWidgetPtr& anchoredWidget, const Position& position)
{
    addPositionAnchor(anchoredWidget, Fw::AnchorHorizontalCenter, position, Fw::AnchorHorizontalCenter);
    addPositionAnchor(anchoredWidget, Fw::AnchorVerticalCenter, position, Fw::AnchorVerticalCenter);
}
