#pragma once

// The minimap of g_minimap around a camera position at a power-of-two scale, with children pinned to
// map positions through its layout (a UIMapAnchorLayout): a camera or zoom change lays them out again.
// Logic thread only; draws on the foreground pane. Zoom z shows 2^z pixels per square.
#include <client/declarations.h>
#include <client/world/Position.h>
#include <framework/ui/UIWidget.h>
#include <limits>
#include <string>

class UIMinimap : public UIWidget
{
public:
    static constexpr int kDefaultMinZoom = -5;
    static constexpr int kDefaultMaxZoom = 5;

    UIMinimap();
    ~UIMinimap() override;

    void drawSelf(Fw::DrawPane pane) override;
    // "zoom", "max-zoom" and "min-zoom" in the style's order: a zoom meets the limits in force then.
    void onStyleApply(const std::string& styleName, const ZUMLNodePtr& styleNode) override;
    // Call the Lua fields of the same names.
    virtual void onZoomChange(int zoom, int oldZoom);
    virtual void onCameraPositionChange(const Position& position, const Position& oldPosition);

    // True for the current zoom (without an event); false outside the limits.
    bool setZoom(int zoom);
    // False at the ends of the int range: there is no step past them.
    bool zoomIn() { return m_zoom < std::numeric_limits<int>::max() && setZoom(m_zoom + 1); }
    bool zoomOut() { return m_zoom > std::numeric_limits<int>::min() && setZoom(m_zoom - 1); }
    // The limits are stored as given; the current zoom is not held against them.
    void setMinZoom(int minZoom) { m_minZoom = minZoom; }
    void setMaxZoom(int maxZoom) { m_maxZoom = maxZoom; }
    void setCameraPosition(const Position& position);
    // False, changing nothing, when the floor would leave 0..15.
    bool floorUp();
    bool floorDown();

    // Through g_minimap, for the padding rectangle, the camera and the scale.
    Point getTilePoint(const Position& position);
    Rect getTileRect(const Position& position);
    Position getTilePosition(const Point& point);

    // Pin a child to a map position through the minimap's layout.
    void anchorPosition(const UIWidgetPtr& child, Fw::AnchorEdge anchoredEdge, const Position& position,
                        Fw::AnchorEdge hookedEdge);
    void fillPosition(const UIWidgetPtr& child, const Position& position);
    void centerInPosition(const UIWidgetPtr& child, const Position& position);

    int getZoom() const { return m_zoom; }
    float getScale() const { return m_scale; }
    int getMinZoom() const { return m_minZoom; }
    int getMaxZoom() const { return m_maxZoom; }
    const Position& getCameraPosition() const { return m_cameraPosition; }

private:
    // Throws when a script replaced the layout with one of another kind. Held by the caller: each anchor
    // runs a layout pass whose scripts may replace or drop the layout while more anchors are to come.
    UIMapAnchorLayoutPtr mapLayout() const;

    Position m_cameraPosition;
    float m_scale = 1.0f;
    int m_zoom = 0;
    int m_minZoom = kDefaultMinZoom;
    int m_maxZoom = kDefaultMaxZoom;
};
