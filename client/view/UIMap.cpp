#include <client/view/UIMap.h>
#include <client/world/Map.h>
#include <client/world/Tile.h>
#include <climits>
#include <framework/graphics/DrawQueue.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/stdext/numeric.h>

namespace {

constexpr int kMaxCoordinate = 65535;

bool inMap(int64 x, int64 y, int z)
{
    return x >= 0 && x <= kMaxCoordinate && y >= 0 && y <= kMaxCoordinate && z >= 0 && z < MapView::kFloors;
}

// The tiles across zoom tiles at the ratio, truncated; a script's zoom and ratio may take it beyond
// the int range, where it stops at the end.
int tilesWide(int zoom, float ratio)
{
    return stdext::clamped_int(float(zoom) * ratio, INT_MIN, INT_MAX);
}

} // namespace

UIMap::UIMap() : m_mapView(new MapView)
{
    setDraggable(true);
    const Size& visible = m_mapView->getVisibleDimension();
    m_zoom = visible.height();
    m_aspectRatio = float(visible.width()) / float(visible.height());
    g_map.addMapView(m_mapView.get());
}

UIMap::~UIMap()
{
    g_map.removeMapView(m_mapView.get());
}

// --- drawing ---

void UIMap::drawSelf(Fw::DrawPane pane)
{
    UIWidget::drawSelf(pane);
    // Scripts may call it between frames: there is nothing to record into then.
    if (!g_drawQueue) return;
    switch (pane) {
    case Fw::ForegroundPane: {
        const Rect frame = m_mapRect.expanded(1);
        if (frame.isValid()) g_drawQueue->addFilledRect(frame, Color::black);
        // The render loop draws the map between the widgets recorded so far and the later ones.
        g_drawQueue->setSplitIndex(g_drawQueue->size());
        break;
    }
    case Fw::MapBackgroundPane:
        m_mapView->draw(m_mapRect, getTile(m_mousePosition));
        if (!m_shader.empty()) g_drawQueue->setShader(m_shader);
        break;
    case Fw::MapForegroundPane:
        m_mapView->drawForeground(m_mapRect);
        break;
    }
}

// --- zoom and the visible dimension ---

bool UIMap::setZoom(int zoom)
{
    m_zoom = std::max(std::min(zoom, m_maxZoomOut), m_maxZoomIn);
    updateVisibleDimension();
    return false; // deliberate: scripts only ever saw false
}

bool UIMap::zoomIn()
{
    // Wide: a zoom at the end of the int range has no step past it.
    int64 zoom = int64(m_zoom) - 2;
    if (zoom < m_maxZoomIn) zoom = int64(m_zoom) - 1;
    if (zoom < m_maxZoomIn) return false;
    m_zoom = int(zoom);
    updateVisibleDimension();
    return true;
}

bool UIMap::zoomOut()
{
    int64 zoom = int64(m_zoom) + 2;
    if (zoom > m_maxZoomOut) zoom = int64(m_zoom) + 1;
    if (zoom > m_maxZoomOut) return false;
    m_zoom = int(zoom);
    updateVisibleDimension();
    return true;
}

void UIMap::setVisibleDimension(const Size& dimension)
{
    m_mapView->setVisibleDimension(dimension);
    // A side of 0 or less gives no ratio: it would squeeze the map rectangle away and turn every
    // later zoom into a refused width.
    if (dimension.width() > 0 && dimension.height() > 0)
        m_aspectRatio = float(dimension.width()) / float(dimension.height());
    if (m_keepAspectRatio) updateMapSize();
}

void UIMap::setKeepAspectRatio(bool enable)
{
    m_keepAspectRatio = enable;
    if (enable) {
        const Size& visible = m_mapView->getVisibleDimension();
        m_aspectRatio = float(visible.width()) / float(visible.height());
    }
    updateMapSize();
}

void UIMap::setLimitVisibleRange(bool enable)
{
    m_limitVisibleRange = enable;
    updateVisibleDimension();
}

void UIMap::updateVisibleDimension()
{
    float ratio = m_aspectRatio;
    if (!m_limitVisibleRange && !m_keepAspectRatio && m_mapRect.isValid())
        ratio = float(m_mapRect.width()) / float(m_mapRect.height());
    const int height = m_zoom % 2 == 0 ? m_zoom + 1 : m_zoom;
    // An even width is never INT_MAX: the step to odd stays in range.
    int width = tilesWide(m_zoom, ratio);
    if (width % 2 == 0) ++width;
    m_mapView->setVisibleDimension(Size(width, height));
    if (m_keepAspectRatio) updateMapSize();
    notifyField("onVisibleDimensionChange", width, height);
}

void UIMap::updateMapSize()
{
    const Rect padding = getPaddingRect();
    int w = padding.width() - 2, h = padding.height() - 2;
    if (m_keepAspectRatio) {
        // Wide, and held to the padding rectangle: a script may set any zoom and ratio.
        const int64 tilesW = tilesWide(m_zoom, m_aspectRatio), tilesH = m_zoom;
        if (tilesW != 0 && tilesH != 0) {
            const int64 wantedW = tilesW * h / tilesH;
            if (w >= wantedW)
                w = int(std::clamp<int64>(wantedW, std::min(w, 0), w));
            else
                h = int(std::clamp<int64>(tilesH * w / tilesW, std::min(h, 0), h));
        }
    }
    const int x1 = (padding.left() + padding.right()) / 2 - (w - 1) / 2;
    const int y1 = (padding.top() + padding.bottom()) / 2 - (h - 1) / 2;
    m_mapRect = Rect::fromCorners(x1, y1, x1 + w - 1, y1 + h - 1);
    m_mapView->refreshGeometry();
    if (!m_keepAspectRatio) updateVisibleDimension();
}

// --- points to positions ---

Position UIMap::getPosition(const Point& point) const
{
    if (!m_mapRect.contains(point)) return Position();
    return m_mapView->getPosition(point - m_mapRect.topLeft(), m_mapRect.size());
}

Point UIMap::getPositionOffset(const Point& point) const
{
    if (!m_mapRect.contains(point)) return Point(0, 0);
    return m_mapView->getPositionOffset(point - m_mapRect.topLeft(), m_mapRect.size());
}

TilePtr UIMap::getTile(const Point& point) const
{
    Position pos = getPosition(point);
    if (!pos.isValid()) return nullptr;
    const int first = m_mapView->getCachedFirstVisibleFloor();
    // Seen from the first visible floor, a square lies one tile north-west per floor below it.
    const int n = pos.z - first;
    if (inMap(int64(pos.x) + n, int64(pos.y) + n, first)) pos = Position(pos.x + n, pos.y + n, int16(first));
    for (int z = first; z <= m_mapView->getCachedLastVisibleFloor(); ++z) {
        const TilePtr& tile = g_map.getTile(pos);
        if (tile && tile->isClickable()) return tile;
        if (inMap(int64(pos.x) - 1, int64(pos.y) - 1, pos.z + 1)) pos = Position(pos.x - 1, pos.y - 1, int16(pos.z + 1));
    }
    return nullptr;
}

// --- events ---

void UIMap::onStyleApply(const std::string& styleName, const ZUMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for (const ZUMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "multifloor")
            setMultifloor(node->value<bool>());
        else if (tag == "draw-texts")
            setDrawTexts(node->value<bool>());
        else if (tag == "draw-lights")
            setDrawLights(node->value<bool>());
        else if (tag == "animated")
            setAnimated(node->value<bool>());
    }
}

void UIMap::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    UIWidget::onGeometryChange(oldRect, newRect);
    updateMapSize();
}

bool UIMap::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    m_mousePosition = mousePos;
    return UIWidget::onMouseMove(mousePos, mouseMoved);
}
