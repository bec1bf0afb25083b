#pragma once

// What one map widget shows of g_map: the geometry in tiles, the camera, which floors are visible
// around it, the tiles to draw per floor in drawing order, the floors' fade times, and the mapping of
// widget points back to map positions. Logic thread only. g_map's notices only flag the tile cache;
// the next background pass rebuilds it once. Units: tiles for dimensions and offsets, frame-buffer
// pixels for the source rectangle and the pixel remainder, microseconds of stdext::micros for fades.
// Drawing (MapViewDraw.cpp) records into g_drawQueue and does nothing when no frame is recorded.
#include <array>
#include <client/declarations.h>
#include <client/world/Map.h>
#include <client/world/Position.h>
#include <framework/graphics/declarations.h>
#include <framework/scripting/LuaObject.h>
#include <framework/stdext/point.h>
#include <framework/stdext/rect.h>
#include <framework/stdext/size.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Kav {
// The scripts' own flags: the view only keeps them.
enum DrawFlags : int32
{
};
} // namespace Kav

class MapView : public LuaObject, public MapViewListener
{
public:
    static constexpr int kFloors = 16;
    static constexpr int kDefaultFloorFading = 500; // ms

    MapView();
    ~MapView() override;

    // The loaded sprites' size in pixels; the classic 32 before any sprites are loaded, since the tile
    // computations divide by it.
    static int spriteSize();

    // --- geometry ---
    // Both sides odd and above 2, else logged and refused.
    void setVisibleDimension(const Size& visibleDimension);
    // Recomputes the geometry from the visible dimension (after the map rectangle changed).
    void refreshGeometry() { updateGeometry(m_visibleDimension); }
    const Size& getVisibleDimension() const { return m_visibleDimension; }
    const Size& getDrawDimension() const { return m_drawDimension; }
    const Size& getFrameBufferSize() const { return m_frameBufferSize; }
    const Point& getVirtualCenterOffset() const { return m_virtualCenterOffset; }
    const Point& getVisibleCenterOffset() const { return m_visibleCenterOffset; }

    // --- camera ---
    // A null creature is allowed: the camera is then the custom position.
    void followCreature(const CreaturePtr& creature);
    const CreaturePtr& getFollowingCreature() const { return m_followingCreature; }
    bool isFollowingCreature() const { return m_followCamera && m_followingCreature; }
    void setCameraPosition(const Position& position);
    // The followed creature's pre-walk position, else the custom position.
    Position getCameraPosition() const;
    // Pans the custom position by pixels: whole tiles move it, the remainder is kept.
    void movePixels(int x, int y);
    const Point& getMoveOffset() const { return m_moveOffset; }

    // --- floors ---
    void lockVisibleFloor(int floor);
    void unlockVisibleFloor();
    int getLockedFirstVisibleFloor() const { return m_lockedFirstVisibleFloor; }
    // The topmost floor to show (limitOnly: before the cover search), 0..15.
    int calcFirstVisibleFloor(bool limitOnly) const;
    // The deepest floor to show, at most 15.
    int calcLastVisibleFloor() const;
    int getCachedFirstVisibleFloor() const { return m_cachedFirstVisibleFloor; }
    int getCachedFirstFadingFloor() const { return m_cachedFirstFadingFloor; }
    int getCachedLastVisibleFloor() const { return m_cachedLastVisibleFloor; }

    // --- the visible-tiles cache ---
    bool mustUpdateVisibleTilesCache() const { return m_mustUpdateVisibleTilesCache; }
    void updateVisibleTilesCache();
    // The same at the given time (microseconds of stdext::micros).
    void updateVisibleTilesCache(ticks_t now);
    // The floor's tiles in drawing order; empty for a floor outside 0..15.
    const std::vector<TilePtr>& getCachedVisibleTiles(int z) const;
    // When the floor's current fade started; 0 for a floor outside 0..15.
    ticks_t getFadeStartTime(int z) const;
    // How opaque the floor is drawn at `now`: 1 when fading is off or its fade has ended, 0 when it is
    // not drawn (nor is any floor above it).
    float calcFloorOpacity(int z, ticks_t now) const;
    const Position& getLastCameraPosition() const { return m_lastCameraPosition; }

    // --- mapping the map rectangle to the frame buffer and to positions ---
    // The shown part of the frame buffer, fitted to the aspect of a destination with no zero side.
    Rect calcFramebufferSource(const Size& destSize) const;
    // The position under a point of the map rectangle (relative to its top-left corner); invalid with
    // an invalid camera, an empty map size, or a point west and north of the map.
    Position getPosition(const Point& point, const Size& mapSize) const;
    // The point's pixel offset inside its tile; (0, 0) with an invalid camera or an empty map size.
    Point getPositionOffset(const Point& point, const Size& mapSize) const;

    // --- g_map's notices: each only flags the cache ---
    void onTileUpdate(const Position& position) override;
    void onMapCenterChange(const Position& position) override;
    void requestVisibleTilesCacheUpdate() override { m_mustUpdateVisibleTilesCache = true; }

    // --- drawing (MapViewDraw.cpp) ---
    // The background pass: the visible floors, deepest first, into the map frame buffer of the
    // frame being recorded, with the floors' fades at `now` and the light map when lights are on.
    // Either pass asked for while one of them records (by a script a widget runs) records nothing.
    void draw(const Rect& mapRect, const TilePtr& highlightTile);
    void draw(const Rect& mapRect, const TilePtr& highlightTile, ticks_t now);
    // One floor of it; nothing for a floor outside 0..15.
    void drawFloor(int z, const Position& camera, const TilePtr& highlightTile);
    // The foreground pass at screen scale: names and bars, the light map, texts and tile widgets.
    // Nothing with an invalid camera.
    void drawForeground(const Rect& mapRect);
    // The light map of the frame being recorded, until the foreground pass queues it.
    LightView* getLightView() const { return m_lightView.get(); }
    const TexturePtr& getLightTexture() const { return m_lightTexture; }
    // A map position's top-left corner in the frame buffer; floors above the camera lie one tile
    // north-west per floor.
    Point transformPositionTo2D(const Position& pos, const Position& camera) const;

    // --- switches: those that change what is cached flag the cache, the others are only kept ---
    void setMultifloor(bool enable);
    bool isMultifloor() const { return m_multifloor; }
    void setAnimated(bool animated);
    bool isAnimating() const { return m_animated; }
    void setDrawFlags(Kav::DrawFlags flags);
    Kav::DrawFlags getDrawFlags() const { return m_drawFlags; }
    void setDrawTexts(bool enable) { m_drawTexts = enable; }
    bool isDrawingTexts() const { return m_drawTexts; }
    void setDrawNames(bool enable) { m_drawNames = enable; }
    bool isDrawingNames() const { return m_drawNames; }
    void setDrawHealthBars(bool enable) { m_drawHealthBars = enable; }
    bool isDrawingHealthBars() const { return m_drawHealthBars; }
    void setDrawHealthBarsOnTop(bool enable) { m_drawHealthBarsOnTop = enable; }
    bool isDrawingHealthBarsOnTop() const { return m_drawHealthBarsOnTop; }
    void setDrawManaBar(bool enable) { m_drawManaBar = enable; }
    bool isDrawingManaBar() const { return m_drawManaBar; }
    void setDrawPlayerBars(bool enable) { m_drawPlayerBars = enable; }
    bool isDrawingPlayerBars() const { return m_drawPlayerBars; }
    void setDrawLights(bool enable) { m_drawLights = enable; }
    bool isDrawingLights() const { return m_drawLights; }
    void setMinimumAmbientLight(float intensity) { m_minimumAmbientLight = intensity; }
    float getMinimumAmbientLight() const { return m_minimumAmbientLight; }
    // Milliseconds; 0 or less switches fading off.
    void setFloorFading(int ms) { m_floorFading = ms; }
    int getFloorFading() const { return m_floorFading; }
    // The empty path clears the crosshair.
    void setCrosshairTexture(const std::string& path);
    const TexturePtr& getCrosshairTexture() const { return m_crosshairTexture; }

private:
    // Frame-buffer points (less the source's top-left) onto the screen.
    struct ScreenMapping
    {
        Rect src;
        Rect mapRect;
        float hScale, vScale;
        Point toScreen(const Point& framebufferPoint) const;
    };

    void makeLightView(const Rect& mapRect, const Rect& src, const Position& camera);
    bool showsBarsOf(const Creature& creature) const;
    // The spectators shown with a name, each with its screen point.
    std::vector<std::pair<CreaturePtr, Point>> placeCreatures(const Position& camera,
                                                             const ScreenMapping& screen) const;
    void drawStaticTexts(const Position& camera, const ScreenMapping& screen) const;
    void drawAnimatedTexts(const Position& camera, const ScreenMapping& screen) const;
    // Null without a local player or with one off the map's floors.
    const std::vector<TilePtr>* localPlayerFloorTiles() const;
    void drawTileTexts(const Position& camera, const ScreenMapping& screen) const;
    void drawTileWidgets(const Position& camera, const ScreenMapping& screen) const;
    void updateGeometry(const Size& visibleDimension);
    // The cover search of calcFirstVisibleFloor from one position: the limit it raises to, or limit.
    int coverLimit(const Position& from, int limit, int z) const;
    void updateFadeTimes(int oldFirstVisibleFloor, const Position& camera, ticks_t now);
    void fillVisibleTiles(const Position& camera);
    // Tells the cached tiles their corpse covers again: the counts live in the tiles, and another
    // view's rebuild counts them by its own tiles.
    void tellCorpseCovers();

    int m_lockedFirstVisibleFloor = -1;
    int m_cachedFirstVisibleFloor = 7;
    // Until the first rebuild: the first visible floor's default.
    int m_cachedFirstFadingFloor = 7;
    int m_cachedLastVisibleFloor = 7;
    int m_floorFading = kDefaultFloorFading;
    TexturePtr m_crosshairTexture;
    Size m_drawDimension;
    Size m_visibleDimension;
    Size m_frameBufferSize;
    Point m_virtualCenterOffset;
    Point m_visibleCenterOffset;
    Point m_moveOffset;
    Position m_customCameraPosition;
    Position m_lastCameraPosition;
    bool m_mustUpdateVisibleTilesCache = true;
    bool m_multifloor = true;
    bool m_animated = true;
    bool m_drawTexts = true;
    bool m_drawNames = true;
    bool m_drawHealthBars = true;
    bool m_drawHealthBarsOnTop = false;
    bool m_drawManaBar = true;
    bool m_drawPlayerBars = true;
    std::array<ticks_t, kFloors> m_fadeStartTimes{};
    bool m_followCamera = true;
    std::array<std::vector<TilePtr>, kFloors> m_cachedVisibleTiles;
    CreaturePtr m_followingCreature;
    Kav::DrawFlags m_drawFlags{};
    bool m_drawLights = false;
    float m_minimumAmbientLight = 0.0f;
    // The light map of the frame being recorded, until the foreground pass hands it to the queue.
    std::unique_ptr<LightView> m_lightView;
    // While a pass records: a script it runs may ask for another, which must leave its lists alone.
    bool m_drawing = false;
    // One texel per drawn tile; shared with the light views.
    TexturePtr m_lightTexture;
    // Tells views apart for s_coversOf.
    static inline uint64 s_views = 0;
    const uint64 m_serial = ++s_views;
    // The view whose cached tiles last told the map's tiles their corpse covers.
    static inline uint64 s_coversOf = 0;
};
