#pragma once

// The widget that shows the game world: it owns a map view (registered with g_map while the widget
// lives), gives it a map rectangle centred in the padding rectangle with a one-pixel frame, turns the
// zoom (the visible height in tiles) into the view's visible dimension, and records the view's two
// passes on the map panes. Logic thread only. Points are widget-space pixels.
#include <client/declarations.h>
#include <client/view/MapView.h>
#include <client/world/Position.h>
#include <framework/ui/UIWidget.h>
#include <string>

class UIMap : public UIWidget
{
public:
    static constexpr int kDefaultMaxZoomIn = 3;
    static constexpr int kDefaultMaxZoomOut = 513;

    UIMap();
    ~UIMap() override;

    // Pane 1: the black frame and the split index; pane 2: the map; pane 3: over the map.
    void drawSelf(Fw::DrawPane pane) override;

    // Clamped into the zoom limits; always false (scripts rely on it).
    bool setZoom(int zoom);
    // By two, or by one at the limit; false, changing nothing, past it.
    bool zoomIn();
    bool zoomOut();
    // The view may refuse it; the aspect ratio follows it when both sides are positive.
    void setVisibleDimension(const Size& dimension);
    void setKeepAspectRatio(bool enable);
    void setLimitVisibleRange(bool enable);
    void movePixels(int x, int y) { m_mapView->movePixels(x, y); }

    // The map position under a point of the widget; invalid outside the map rectangle. Hides the
    // widget's own getPosition: callers wanting that one qualify it.
    Position getPosition(const Point& point) const;
    Point getPositionOffset(const Point& point) const;
    // The first clickable tile under the point, from the first visible floor down.
    TilePtr getTile(const Point& point) const;

    // --- forwarders to the view ---
    void setAnimated(bool animated) { m_mapView->setAnimated(animated); }
    bool isAnimating() const { return m_mapView->isAnimating(); }
    void setDrawFlags(Kav::DrawFlags flags) { m_mapView->setDrawFlags(flags); }
    Kav::DrawFlags getDrawFlags() const { return m_mapView->getDrawFlags(); }
    void setMultifloor(bool enable) { m_mapView->setMultifloor(enable); }
    bool isMultifloor() const { return m_mapView->isMultifloor(); }
    void setDrawTexts(bool enable) { m_mapView->setDrawTexts(enable); }
    bool isDrawingTexts() const { return m_mapView->isDrawingTexts(); }
    void setDrawNames(bool enable) { m_mapView->setDrawNames(enable); }
    bool isDrawingNames() const { return m_mapView->isDrawingNames(); }
    void setDrawHealthBars(bool enable) { m_mapView->setDrawHealthBars(enable); }
    bool isDrawingHealthBars() const { return m_mapView->isDrawingHealthBars(); }
    void setDrawHealthBarsOnTop(bool enable) { m_mapView->setDrawHealthBarsOnTop(enable); }
    bool isDrawingHealthBarsOnTop() const { return m_mapView->isDrawingHealthBarsOnTop(); }
    void setDrawManaBar(bool enable) { m_mapView->setDrawManaBar(enable); }
    bool isDrawingManaBar() const { return m_mapView->isDrawingManaBar(); }
    void setDrawPlayerBars(bool enable) { m_mapView->setDrawPlayerBars(enable); }
    void setDrawLights(bool enable) { m_mapView->setDrawLights(enable); }
    bool isDrawingLights() const { return m_mapView->isDrawingLights(); }
    void setMinimumAmbientLight(float intensity) { m_mapView->setMinimumAmbientLight(intensity); }
    float getMinimumAmbientLight() const { return m_mapView->getMinimumAmbientLight(); }
    void setFloorFading(int ms) { m_mapView->setFloorFading(ms); }
    void setCrosshair(const std::string& path) { m_mapView->setCrosshairTexture(path); }
    void followCreature(const CreaturePtr& creature) { m_mapView->followCreature(creature); }
    const CreaturePtr& getFollowingCreature() const { return m_mapView->getFollowingCreature(); }
    void setCameraPosition(const Position& position) { m_mapView->setCameraPosition(position); }
    Position getCameraPosition() const { return m_mapView->getCameraPosition(); }
    void lockVisibleFloor(int floor) { m_mapView->lockVisibleFloor(floor); }
    void unlockVisibleFloor() { m_mapView->unlockVisibleFloor(); }
    Size getVisibleDimension() const { return m_mapView->getVisibleDimension(); }

    // --- the widget's own fields ---
    int getZoom() const { return m_zoom; }
    void setMaxZoomIn(int zoom) { m_maxZoomIn = zoom; }
    int getMaxZoomIn() const { return m_maxZoomIn; }
    void setMaxZoomOut(int zoom) { m_maxZoomOut = zoom; }
    int getMaxZoomOut() const { return m_maxZoomOut; }
    bool isKeepAspectRatioEnabled() const { return m_keepAspectRatio; }
    bool isLimitVisibleRangeEnabled() const { return m_limitVisibleRange; }
    float getAspectRatio() const { return m_aspectRatio; }
    void setShader(const std::string& name) { m_shader = name; }
    const std::string& getShader() const { return m_shader; }
    const Rect& getMapRect() const { return m_mapRect; }
    const MapViewPtr& getMapView() const { return m_mapView; }

protected:
    // "multifloor", "draw-texts", "draw-lights" and "animated", each a boolean.
    void onStyleApply(const std::string& styleName, const ZUMLNodePtr& styleNode) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    bool onMouseMove(const Point& mousePos, const Point& mouseMoved) override;

private:
    // The visible dimension from the zoom; tells the script "onVisibleDimensionChange" either way.
    void updateVisibleDimension();
    // The map rectangle inside the padding rectangle.
    void updateMapSize();

    int m_zoom;
    MapViewPtr m_mapView;
    Rect m_mapRect;
    Point m_mousePosition;
    float m_aspectRatio;
    bool m_keepAspectRatio = true;
    bool m_limitVisibleRange = false;
    int m_maxZoomIn = kDefaultMaxZoomIn;
    int m_maxZoomOut = kDefaultMaxZoomOut;
    std::string m_shader;
};
