// The map view's two passes into the frame being recorded: the background pass draws the visible
// floors, deepest first, into the map frame buffer and fills the light map; the foreground pass draws
// at screen scale over it (names and bars, the light map, texts, tile widgets).
#include <algorithm>
#include <client/data/ThingType.h>
#include <client/session/Game.h>
#include <client/view/LightView.h>
#include <client/view/MapView.h>
#include <client/world/AnimatedText.h>
#include <client/world/Creature.h>
#include <client/world/Item.h>
#include <client/world/LocalPlayer.h>
#include <client/world/Map.h>
#include <client/world/Missile.h>
#include <client/world/StaticText.h>
#include <client/world/Tile.h>
#include <framework/app/AdaptiveRenderer.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/Graphics.h>
#include <framework/graphics/Texture.h>
#include <framework/stdext/numeric.h>
#include <framework/stdext/scoped_flag.h>
#include <framework/stdext/timing.h>

namespace {

// Underground the ambient light is this colour at intensity 0.
constexpr uint8 kUndergroundColor = 215;
constexpr float kForcedMinimumAmbientLight = 0.05f;
// Floors fading with at least this opacity are drawn as they are.
constexpr float kOpaqueEnough = 0.99f;
// The outfit of category 2 and aux type 13 shows no name or bars on a monster.
constexpr int kHiddenInfoCategory = 2, kHiddenInfoAuxId = 13;
// One elevation unit in sprite sizes, as the offsets of names and texts are written.
constexpr float kUnit = 0.03125f;
constexpr int kTileTextLift = 5;

constexpr int kFlagBars = 0x1000, kFlagNames = 0x2000, kFlagMana = 0x8000, kFlagIcons = 0x20000;

bool isPassingMode(Kav::MessageMode mode)
{
    return mode == 1 || mode == 3;
}

} // namespace

Point MapView::transformPositionTo2D(const Position& pos, const Position& camera) const
{
    const int s = spriteSize();
    const int dz = camera.z - pos.z;
    // Wide, and held to a frame buffer's width (height) beyond either edge: a script may put a thing
    // or the camera anywhere, and callers add their offsets to the point.
    const int64 w = m_drawDimension.width(), h = m_drawDimension.height();
    const int64 column = std::clamp(int64(pos.x) - camera.x + m_virtualCenterOffset.x - dz, -w, 2 * w);
    const int64 row = std::clamp(int64(pos.y) - camera.y + m_virtualCenterOffset.y - dz, -h, 2 * h);
    return Point(int(column) * s, int(row) * s);
}

// --- background pass ---

void MapView::draw(const Rect& mapRect, const TilePtr& highlightTile)
{
    draw(mapRect, highlightTile, stdext::micros());
}

void MapView::draw(const Rect& mapRect, const TilePtr& highlightTile, ticks_t now)
{
    // A widget's script run by a pass may ask the map widget to draw again: rebuilding the tile lists
    // and the light map that pass walks would pull them from under it.
    if (!g_drawQueue || m_drawing) return;
    const stdext::scoped_flag recording(m_drawing);
    if (m_mustUpdateVisibleTilesCache) updateVisibleTilesCache(now);
    // Another map widget drew since: the covers its tiles hold are that view's.
    if (s_coversOf != m_serial) tellCorpseCovers();
    if (g_game.getFeature(Kav::GameForceLight)) {
        m_drawLights = true;
        m_minimumAmbientLight = kForcedMinimumAmbientLight;
    }
    // Sprites of another size may have been loaded since the geometry was set: the frame buffer holds
    // the tiles at the size they are placed at now, as its source does.
    const int s = spriteSize();
    m_frameBufferSize = Size(m_drawDimension.width() * s, m_drawDimension.height() * s);
    const Rect src = calcFramebufferSource(mapRect.size());
    g_drawQueue->setFrameBuffer(mapRect, m_frameBufferSize, src);
    const Position camera = getCameraPosition();
    if (m_drawLights)
        makeLightView(mapRect, src, camera);
    else
        // Left by a pass whose foreground did not run, it belongs to a frame drawn with lights.
        m_lightView.reset();

    // Without fading the floors above the first visible one are hidden roofs: neither their (empty)
    // tile lists nor their missiles are drawn.
    const int top = m_floorFading <= 0 ? m_cachedFirstVisibleFloor : m_cachedFirstFadingFloor;
    for (int z = m_cachedLastVisibleFloor; z >= top; --z) {
        const float opacity = calcFloorOpacity(z, now);
        if (opacity <= 0.0f) break; // nor any floor above it
        const size_t first = g_drawQueue->size();
        drawFloor(z, camera, highlightTile);
        if (opacity >= kOpaqueEnough) continue;
        for (size_t i = first; i < g_drawQueue->size(); ++i) {
            DrawQueueItem* item = g_drawQueue->getItem(i);
            Color color = item->getColor();
            color.setAlphaF(color.aF() * opacity);
            item->setColor(color);
        }
    }
}

void MapView::makeLightView(const Rect& mapRect, const Rect& src, const Position& camera)
{
    Light ambient{0, kUndergroundColor};
    if (camera.z <= Map::kSeaFloor) ambient = g_map.getLight();
    // A texture that large cannot be made: the frame goes without its light map.
    if (!g_graphics.fitsTexture(m_drawDimension.width(), m_drawDimension.height())) {
        m_lightView.reset();
        return;
    }
    if (!m_lightTexture || m_lightTexture->getSize() != m_drawDimension)
        m_lightTexture = TexturePtr(new Texture(m_drawDimension, true));
    // A script's minimum may be anything: NaN counts as none, and far values as the ends of the byte.
    const int byte = std::max(int(ambient.intensity), stdext::clamped_int(m_minimumAmbientLight * 255, 0, 255));
    const float intensity = float(byte) / 255.0f;
    const Color cube = Color::fromCubeIndex(ambient.color);
    const Color color(cube.rF() * intensity, cube.gF() * intensity, cube.bF() * intensity);
    m_lightView = std::make_unique<LightView>(m_lightTexture, m_drawDimension, mapRect, src, color, intensity);
}

void MapView::drawFloor(int z, const Position& camera, const TilePtr& highlightTile)
{
    if (z < 0 || z >= kFloors) return;
    LightView* light = m_lightView.get();
    const std::vector<TilePtr>& tiles = m_cachedVisibleTiles[z];
    if (light) {
        // Light of deeper floors does not shine through solid ground of this one.
        const uint64 lightStart = light->getLightSources().size();
        for (const TilePtr& tile : tiles) {
            const ItemPtr ground = tile->getGround();
            if (ground && ground->isGround() && !ground->isTranslucent())
                light->setFieldBrightness(transformPositionTo2D(tile->getPosition(), camera), lightStart);
        }
    }

    const bool groundFirst = g_game.getFeature(Kav::GameMapDrawGroundFirst);
    if (groundFirst) {
        for (const TilePtr& tile : tiles)
            tile->drawBottom(transformPositionTo2D(tile->getPosition(), camera), light);
    }
    const int s = spriteSize();
    for (const TilePtr& tile : tiles) {
        const Point dest = transformPositionTo2D(tile->getPosition(), camera);
        if (!groundFirst) tile->drawBottom(dest, light);
        tile->drawTop(dest, light);
        if (m_crosshairTexture && tile == highlightTile)
            g_drawQueue->addTexturedRect(Rect(dest, Size(s, s)), m_crosshairTexture,
                                         Rect(Point(0, 0), m_crosshairTexture->getSize()));
        tile->drawCreatures(dest, light);
        tile->drawEffects(dest, light);
    }

    for (const MissilePtr& missile : g_map.getFloorMissiles(z))
        if (!missile->isHidden()) missile->draw(transformPositionTo2D(missile->getPosition(), camera), true, light);
}

// --- foreground pass ---

void MapView::drawForeground(const Rect& mapRect)
{
    // A map without area shows nothing, so neither does what stands on it; an empty rectangle would
    // not even clip the tile widgets.
    if (!g_drawQueue || m_drawing || !mapRect.isValid()) return;
    const stdext::scoped_flag recording(m_drawing);
    const Position camera = getCameraPosition();
    if (!camera.isValid()) return;
    const Rect src = calcFramebufferSource(mapRect.size());
    // A map rectangle far wider than high leaves no frame-buffer row to scale from.
    if (src.width() <= 0 || src.height() <= 0) return;
    const ScreenMapping screen{src, mapRect, float(mapRect.width()) / float(src.width()),
                               float(mapRect.height()) / float(src.height())};

    const std::vector<std::pair<CreaturePtr, Point>> creatures = placeCreatures(camera, screen);
    for (const auto& [creature, point] : creatures) {
        int flags = kFlagIcons | (m_drawNames ? kFlagNames : 0);
        if (showsBarsOf(*creature) && !m_drawHealthBarsOnTop)
            flags |= (m_drawHealthBars ? kFlagBars : 0) | (m_drawManaBar ? kFlagMana : 0);
        const bool covered = g_map.isCovered(creature->getPrewalkingPosition(), m_cachedFirstVisibleFloor);
        creature->drawNameAndBars(point, covered, mapRect, flags);
    }

    // Drawn over the names recorded so far, under the texts and late bars that follow.
    if (m_lightView) g_drawQueue->add(m_lightView.release());

    drawStaticTexts(camera, screen);
    drawAnimatedTexts(camera, screen);
    drawTileTexts(camera, screen);

    if (m_drawHealthBarsOnTop) {
        for (const auto& [creature, point] : creatures) {
            if (!showsBarsOf(*creature)) continue;
            const int flags = (m_drawHealthBars ? kFlagBars : 0) | (m_drawManaBar ? kFlagMana : 0);
            const bool covered = g_map.isCovered(creature->getPrewalkingPosition(), m_cachedFirstVisibleFloor);
            creature->drawNameAndBars(point, covered, mapRect, flags);
        }
    }

    drawTileWidgets(camera, screen);
}

Point MapView::ScreenMapping::toScreen(const Point& framebufferPoint) const
{
    // A map rectangle far larger than the screen scales points beside it past the int range: they
    // stop within 2^30 of the origin, far off any screen, so the offsets callers add stay in range.
    const auto place = [](int point, float scale, int origin) {
        constexpr int kFar = 1 << 30;
        const int64 scaled = stdext::clamped_int(float(point) * scale, -kFar, kFar);
        return int(std::clamp<int64>(scaled + origin, -kFar, kFar));
    };
    return Point(place(framebufferPoint.x, hScale, mapRect.x()), place(framebufferPoint.y, vScale, mapRect.y()));
}

bool MapView::showsBarsOf(const Creature& creature) const
{
    return !creature.isLocalPlayer() || m_drawPlayerBars;
}

std::vector<std::pair<CreaturePtr, Point>> MapView::placeCreatures(const Position& camera,
                                                                  const ScreenMapping& screen) const
{
    const int s = spriteSize();
    const int halfWidth = m_visibleDimension.width() / 2, halfHeight = m_visibleDimension.height() / 2;
    std::vector<std::pair<CreaturePtr, Point>> placed;
    for (const CreaturePtr& creature :
         g_map.getSpectatorsInRangeEx(camera, false, halfWidth, halfWidth + 1, halfHeight, halfHeight + 1)) {
        // A hidden creature shows neither its body nor its name and bars.
        if (creature->isHidden()) continue;
        const Outfit& outfit = creature->getOutfit();
        if (outfit.getCategory() == kHiddenInfoCategory && outfit.getAuxId() == kHiddenInfoAuxId &&
            !creature->isPlayer())
            continue;
        const Point shift = creature->computeDrawShift();
        const PointF& jump = creature->getJumpOffset();
        Point p = transformPositionTo2D(creature->getPrewalkingPosition(), camera) - screen.src.topLeft();
        p.x += int(float(s) * kUnit * 16.0f - float(creature->getDisplacementX())) + shift.x - int(jump.x);
        p.y += int(-float(creature->getDisplacementY()) - float(s) * kUnit * 2.0f) + shift.y - int(jump.y);
        placed.emplace_back(creature, screen.toScreen(p));
    }
    return placed;
}

void MapView::drawStaticTexts(const Position& camera, const ScreenMapping& screen) const
{
    const int s = spriteSize();
    int budget = g_adaptiveRenderer.textsLimit();
    const std::vector<StaticTextPtr>& texts = g_map.getStaticTexts();
    // The texts of modes 1 and 3 first, then the others, from one budget.
    for (const bool passing : {true, false}) {
        for (const StaticTextPtr& text : texts) {
            if (budget <= 0) return;
            const Kav::MessageMode mode = text->getMessageMode();
            if (isPassingMode(mode) != passing || text->isHidden()) continue;
            const Position& p = text->getPosition();
            if (p.z != camera.z && mode == 0) continue;
            --budget;
            Point point = transformPositionTo2D(p, camera) - screen.src.topLeft();
            point.x += int(float(s) * kUnit * 8.0f);
            text->drawText(screen.toScreen(point), screen.mapRect);
        }
    }
}

void MapView::drawAnimatedTexts(const Position& camera, const ScreenMapping& screen) const
{
    const int s = spriteSize();
    int budget = g_adaptiveRenderer.textsLimit();
    for (const AnimatedTextPtr& text : g_map.getAnimatedTexts()) {
        const Position& p = text->getPosition();
        if (p.z != camera.z || text->isHidden()) continue;
        if (budget-- <= 0) return;
        // On the camera's floor the transform adds no floor shift.
        const Point point = transformPositionTo2D(p, camera) - screen.src.topLeft() +
                            Point(int(float(s) * kUnit * 16.0f), int(float(s) * kUnit * 8.0f));
        text->drawText(screen.toScreen(point), screen.mapRect);
    }
}

const std::vector<TilePtr>* MapView::localPlayerFloorTiles() const
{
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    if (!player) return nullptr;
    const int z = player->getPosition().z;
    // A player off the map's floors has no cached tiles to walk.
    if (z < 0 || z >= kFloors) return nullptr;
    return &m_cachedVisibleTiles[z];
}

void MapView::drawTileTexts(const Position& camera, const ScreenMapping& screen) const
{
    const std::vector<TilePtr>* tiles = localPlayerFloorTiles();
    if (!tiles) return;
    for (const TilePtr& tile : *tiles) {
        Point point = screen.toScreen(transformPositionTo2D(tile->getPosition(), camera) - screen.src.topLeft());
        point.y += kTileTextLift;
        tile->drawTexts(point);
    }
}

void MapView::drawTileWidgets(const Position& camera, const ScreenMapping& screen) const
{
    const std::vector<TilePtr>* tiles = localPlayerFloorTiles();
    if (!tiles) return;
    for (const TilePtr& tile : *tiles) {
        Point point = screen.toScreen(transformPositionTo2D(tile->getPosition(), camera) - screen.src.topLeft());
        const size_t first = g_drawQueue->size();
        tile->drawWidget(point);
        // Tile widgets never draw outside the map.
        if (g_drawQueue->size() > first)
            g_drawQueue->addCondition(new DrawQueueConditionClip(first, g_drawQueue->size(), screen.mapRect));
    }
}
