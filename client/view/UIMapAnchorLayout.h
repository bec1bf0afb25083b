#pragma once

// The minimap's layout: anchor layout whose anchors may also hook a child's edge to an edge of the
// minimap square of a map position (UIPositionAnchor). Logic thread only.
#include <client/declarations.h>
#include <client/world/Position.h>
#include <framework/ui/UIAnchor.h>
#include <framework/ui/UIAnchorLayout.h>

class UIPositionAnchor : public UIAnchor
{
public:
    UIPositionAnchor(Fw::AnchorEdge anchoredEdge, const Position& position, Fw::AnchorEdge hookedEdge)
        : UIAnchor(anchoredEdge, std::string(), hookedEdge), m_position(position)
    {
    }

    // Always the parent: the minimap.
    UIWidgetPtr getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget) override;
    // The hooked edge of the position's square on the minimap; 0 when the square is not shown (another
    // floor, no camera) or the hooked widget is no minimap.
    int getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget) override;

    const Position& getPosition() const { return m_position; }

private:
    Position m_position;
};

class UIMapAnchorLayout : public UIAnchorLayout
{
public:
    using UIAnchorLayout::UIAnchorLayout;

    // Nothing for a null child; replaces an anchor on the same edge and updates the layout.
    void addPositionAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, const Position& position,
                           Fw::AnchorEdge hookedEdge);
    void fillPosition(const UIWidgetPtr& anchoredWidget, const Position& position);
    void centerInPosition(const UIWidgetPtr& anchoredWidget, const Position& position);
};
