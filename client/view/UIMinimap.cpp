/*
 * Shows the minimap through g_minimap while keeping the camera position and scale itself. Drawing
 * and the conversions between points and positions pass the same padding rectangle, camera and
 * scale, so a converted point agrees with what is drawn. A change of zoom or camera stores the new
 * state, then updates the layout, then notifies the script.
 */
#include <client/view/UIMapAnchorLayout.h>
#include <client/view/UIMinimap.h>
#include <client/world/Minimap.h>
#include <cmath>
#include <framework/markup/ZUMLNode.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/stdext/exception.h>

UIMinimap::UIMinimap()
{
    // The layout holds the widget from here on, so the widget outlives the temporary pointers of
    // setLayout even before its creator holds it.
    setLayout(stdext::make_shared_object<UIMapAnchorLayout>(UIWidgetPtr(this)));
}

UIMinimap::~UIMinimap() = default;

void UIMinimap::drawSelf(Fw::DrawPane pane)
{
    UIWidget::drawSelf(pane);
    if (pane == Fw::ForegroundPane) g_minimap.draw(getPaddingRect(), m_cameraPosition, m_scale, getColor());
}

// The current zoom returns true before the limits are looked at, with no layout update and no
// event. A zoom outside the limits changes nothing and returns false. The scale is two to the
// power of the zoom: 3 gives 8, 0 gives 1, -1 gives 0.5.
bool UIMinimap::setZoom(int zoom)
{
    if (zoom == m_zoom) return true;
    if (zoom < m_minZoom || zoom > m_maxZoom) return false;
    const int oldZoom = m_zoom;
    m_zoom = zoom;
    // Scripts may raise the limits without bound: far zooms give 0 or infinity, never a shifted int.
    m_scale = std::ldexp(1.0f, zoom);
    // Must come after m_scale is set: position anchors read it back through getTileRect.
    if (const UILayoutPtr& layout = getLayout()) layout->update();
    onZoomChange(zoom, oldZoom);
    return true;
}

// Unlike setZoom, does not compare with the old value: setting the same position again still
// updates the layout and raises the event.
void UIMinimap::setCameraPosition(const Position& position)
{
    const Position oldPosition = m_cameraPosition;
    m_cameraPosition = position;
    if (const UILayoutPtr& layout = getLayout()) layout->update();
    onCameraPositionChange(position, oldPosition);
}

// Up means a smaller z: 7 goes to 6, while 0 returns false and leaves the camera where it is.
bool UIMinimap::floorUp()
{
    const int z = m_cameraPosition.z - 1;
    if (z < 0 || z > 15) return false;
    setCameraPosition(Position(m_cameraPosition.x, m_cameraPosition.y, static_cast<int16>(z)));
    return true;
}

bool UIMinimap::floorDown()
{
    const int z = m_cameraPosition.z + 1;
    if (z < 0 || z > 15) return false;
    setCameraPosition(Position(m_cameraPosition.x, m_cameraPosition.y, static_cast<int16>(z)));
    return true;
}

Point UIMinimap::getTilePoint(const Position& position)
{
    return g_minimap.getTilePoint(position, getPaddingRect(), m_cameraPosition, m_scale);
}

Rect UIMinimap::getTileRect(const Position& position)
{
    return g_minimap.getTileRect(position, getPaddingRect(), m_cameraPosition, m_scale);
}

Position UIMinimap::getTilePosition(const Point& point)
{
    return g_minimap.getTilePosition(point, getPaddingRect(), m_cameraPosition, m_scale);
}

// A script may have installed another layout; throwing here lets the anchoring methods below use
// the result without a null check.
UIMapAnchorLayoutPtr UIMinimap::mapLayout() const
{
    auto layout = stdext::dynamic_pointer_cast<UIMapAnchorLayout>(getLayout());
    if (!layout) throw stdext::exception("the minimap's layout is no UIMapAnchorLayout");
    return layout;
}

void UIMinimap::anchorPosition(const UIWidgetPtr& child, Fw::AnchorEdge anchoredEdge, const Position& position,
                               Fw::AnchorEdge hookedEdge)
{
    mapLayout()->addPositionAnchor(child, anchoredEdge, position, hookedEdge);
}

void UIMinimap::fillPosition(const UIWidgetPtr& child, const Position& position)
{
    mapLayout()->fillPosition(child, position);
}

void UIMinimap::centerInPosition(const UIWidgetPtr& child, const Position& position)
{
    mapLayout()->centerInPosition(child, position);
}

void UIMinimap::onZoomChange(int zoom, int oldZoom)
{
    notifyField("onZoomChange", zoom, oldZoom);
}

void UIMinimap::onCameraPositionChange(const Position& position, const Position& oldPosition)
{
    notifyField("onCameraPositionChange", position, oldPosition);
}

void UIMinimap::onStyleApply(const std::string& styleName, const ZUMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    // Tags apply in the order of the style's children, and setZoom checks the limits in force at
    // that moment, so limits that a zoom depends on have to stand before it.
    for (const ZUMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "zoom")
            setZoom(node->value<int>());
        else if (tag == "max-zoom")
            setMaxZoom(node->value<int>());
        else if (tag == "min-zoom")
            setMinZoom(node->value<int>());
    }
}
