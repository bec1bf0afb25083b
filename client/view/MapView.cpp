#include <client/data/SpriteManager.h>
#include <client/view/LightView.h>
#include <client/view/MapView.h>
#include <client/world/Creature.h>
#include <client/world/Tile.h>
#include <framework/graphics/TextureManager.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/timing.h>

namespace {

constexpr int kClassicSpriteSize = 32;
const Size kDefaultVisibleDimension(15, 11);
// Beyond the visible tiles the frame buffer holds one to the west and north and two to the east
// and south, for things that reach into the visible area from outside.
constexpr int kExtraTiles = 3;
constexpr int kMapSide = 65536;
// The widest visible side: far beyond what a frame buffer texture holds (the map widget zooms out
// to 513 tiles), while its frame buffer's pixels stay well within the int range at any sprite size
// and the visible tiles are walked in bounded time.
constexpr int kMaxVisibleSide = 4095;

// (x mod 65536, y mod 65536), or invalid when the point lies both west and north of the map.
Position wrapToMap(int64 x, int64 y, int16 z)
{
    if (x < 0 && y < 0) return Position();
    const auto wrap = [](int64 v) { return int32(((v % kMapSide) + kMapSide) % kMapSide); };
    return Position(wrap(x), wrap(y), z);
}

} // namespace

MapView::MapView()
{
    m_fadeStartTimes.fill(stdext::micros());
    updateGeometry(kDefaultVisibleDimension);
}

MapView::~MapView() = default;

int MapView::spriteSize()
{
    const int size = g_sprites.getSpriteSize();
    return size > 0 ? size : kClassicSpriteSize;
}

// --- geometry ---

void MapView::setVisibleDimension(const Size& visibleDimension)
{
    // `% 2 != 1` on purpose: a negative odd side is refused as well.
    if (visibleDimension.width() % 2 != 1 || visibleDimension.height() % 2 != 1) {
        g_logger.logFunc(Fw::LogError, "visible dimension must be odd", __PRETTY_FUNCTION__);
        return;
    }
    if (visibleDimension.width() <= 2 || visibleDimension.height() <= 2) {
        g_logger.logFunc(Fw::LogError, "reach max zoom in", __PRETTY_FUNCTION__);
        return;
    }
    if (visibleDimension.width() > kMaxVisibleSide || visibleDimension.height() > kMaxVisibleSide) {
        g_logger.logFunc(Fw::LogError, "reach max zoom out", __PRETTY_FUNCTION__);
        return;
    }
    updateGeometry(visibleDimension);
}

void MapView::updateGeometry(const Size& visibleDimension)
{
    const int s = spriteSize();
    m_visibleDimension = visibleDimension;
    m_drawDimension = Size(visibleDimension.width() + kExtraTiles, visibleDimension.height() + kExtraTiles);
    m_virtualCenterOffset = Point(int(m_drawDimension.width() * 0.5) - 1, int(m_drawDimension.height() * 0.5) - 1);
    m_visibleCenterOffset = m_virtualCenterOffset;
    m_frameBufferSize = Size(m_drawDimension.width() * s, m_drawDimension.height() * s);
    m_mustUpdateVisibleTilesCache = true;
    m_multifloor = true;
}

// --- camera ---

void MapView::followCreature(const CreaturePtr& creature)
{
    m_followCamera = true;
    m_followingCreature = creature;
    m_mustUpdateVisibleTilesCache = true;
}

void MapView::setCameraPosition(const Position& position)
{
    m_customCameraPosition = position;
    m_followCamera = false;
    m_mustUpdateVisibleTilesCache = true;
}

Position MapView::getCameraPosition() const
{
    if (isFollowingCreature()) return m_followingCreature->getPrewalkingPosition();
    return m_customCameraPosition;
}

void MapView::movePixels(int x, int y)
{
    const int s = spriteSize();
    // Summed wide: the kept offset is below one tile, but a script may move by any int.
    const int64 offsetX = int64(m_moveOffset.x) + x, offsetY = int64(m_moveOffset.y) + y;
    m_moveOffset = Point(int(offsetX % s), int(offsetY % s));
    const auto tilesX = int32(offsetX / s), tilesY = int32(offsetY / s);
    // No camera has no place to pan from: moved, it would become a made-up one beside the floors.
    if ((tilesX == 0 && tilesY == 0) || !m_customCameraPosition.isValid()) return;
    // Only the custom position moves, also while a creature is followed.
    m_customCameraPosition = m_customCameraPosition.translated(tilesX, tilesY);
    m_mustUpdateVisibleTilesCache = true;
}

// --- mapping ---

Rect MapView::calcFramebufferSource(const Size& destSize) const
{
    const int s = spriteSize();
    Point start(int((m_drawDimension.width() - m_visibleDimension.width() - 1) * 0.5) * s,
                int((m_drawDimension.height() - m_visibleDimension.height() - 1) * 0.5) * s);
    if (isFollowingCreature()) start += m_followingCreature->getWalkOffset();
    int width = m_visibleDimension.width() * s, height = m_visibleDimension.height() * s;
    if (destSize.width() > 0 && destSize.height() > 0) {
        // Wide: a script may make the map rectangle far larger than any screen.
        const int64 fittedWidth = int64(height) * destSize.width() / destSize.height();
        if (width >= fittedWidth) {
            start.x += int(width - fittedWidth) / 2;
            width = int(fittedWidth);
        } else {
            const int fittedHeight = int(int64(destSize.height()) * width / destSize.width());
            start.y += (height - fittedHeight) / 2;
            height = fittedHeight;
        }
    }
    return Rect(start.x, start.y, width, height);
}

Position MapView::getPosition(const Point& point, const Size& mapSize) const
{
    const Position camera = getCameraPosition();
    if (!camera.isValid() || mapSize.width() <= 0 || mapSize.height() <= 0) return Position();
    const int s = spriteSize();
    const Rect src = calcFramebufferSource(mapSize);
    const float hScale = float(src.width()) / float(mapSize.width());
    const float vScale = float(src.height()) / float(mapSize.height());
    const int column = (int(float(point.x) * hScale) + src.x()) / s;
    const int row = (int(float(point.y) * vScale) + src.y()) / s;
    return wrapToMap(int64(camera.x) + column + m_visibleCenterOffset.x - m_drawDimension.width() + 2,
                     int64(camera.y) + row + m_visibleCenterOffset.y - m_drawDimension.height() + 2, camera.z);
}

Point MapView::getPositionOffset(const Point& point, const Size& mapSize) const
{
    if (!getCameraPosition().isValid() || mapSize.width() <= 0 || mapSize.height() <= 0) return Point(0, 0);
    const int s = spriteSize();
    const Rect src = calcFramebufferSource(mapSize);
    const float hScale = float(src.width()) / float(mapSize.width());
    const float vScale = float(src.height()) / float(mapSize.height());
    return Point((int(float(point.x) * hScale) + src.x()) % s, (int(float(point.y) * vScale) + src.y()) % s);
}

// --- notices and switches ---

void MapView::onTileUpdate(const Position&)
{
    m_mustUpdateVisibleTilesCache = true;
}

void MapView::onMapCenterChange(const Position&)
{
    m_mustUpdateVisibleTilesCache = true;
}

void MapView::lockVisibleFloor(int floor)
{
    m_lockedFirstVisibleFloor = floor;
    m_mustUpdateVisibleTilesCache = true;
}

void MapView::unlockVisibleFloor()
{
    m_lockedFirstVisibleFloor = -1;
    m_mustUpdateVisibleTilesCache = true;
}

void MapView::setMultifloor(bool enable)
{
    m_multifloor = enable;
    m_mustUpdateVisibleTilesCache = true;
}

void MapView::setAnimated(bool animated)
{
    m_animated = animated;
    m_mustUpdateVisibleTilesCache = true;
}

void MapView::setDrawFlags(Kav::DrawFlags flags)
{
    m_drawFlags = flags;
    m_mustUpdateVisibleTilesCache = true;
}

void MapView::setCrosshairTexture(const std::string& path)
{
    m_crosshairTexture = path.empty() ? nullptr : g_textures.getTexture(path);
}
