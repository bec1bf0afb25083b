// The map view's floors and its cache: which floors are visible around the camera, the tiles to draw
// on each, and the floors' fades.
#include <algorithm>
#include <cstdint>
#include <client/view/MapView.h>
#include <client/world/Map.h>
#include <client/world/Tile.h>
#include <framework/stdext/timing.h>

namespace {

// Underground, floors at most this far above the camera are shown.
constexpr int kUndergroundRange = 2;
constexpr int kMaxCoordinate = 65535;
// A camera that moved this many tiles or more (or changed floor) ends every fade at once.
constexpr double kJumpDistance = 3.0;

int clampFloor(int z)
{
    return std::clamp(z, 0, MapView::kFloors - 1);
}

bool inMapRange(int64 x, int64 y)
{
    return x >= 0 && x <= kMaxCoordinate && y >= 0 && y <= kMaxCoordinate;
}

// Squares outside the map are never asked about.
bool lookPossible(const Position& pos)
{
    return inMapRange(pos.x, pos.y) && pos.z >= 0 && pos.z < MapView::kFloors && g_map.isLookPossible(pos);
}

const std::vector<TilePtr> kNoTiles;

} // namespace

// --- floors ---

int MapView::calcFirstVisibleFloor(bool limitOnly) const
{
    if (m_lockedFirstVisibleFloor != -1) return clampFloor(m_lockedFirstVisibleFloor);
    const Position camera = getCameraPosition();
    if (!camera.isValid()) return Map::kSeaFloor;
    const int z = camera.z;
    if (!m_multifloor) return clampFloor(z);
    int limit = z <= Map::kSeaFloor ? 0 : std::max(z - kUndergroundRange, Map::kSeaFloor + 1);
    if (limitOnly) return clampFloor(limit);
    // The camera tile and the four neighbours one can look through, west to east, north to south.
    for (int dx = -1; dx <= 1 && limit < z; ++dx) {
        for (int dy = -1; dy <= 1 && limit < z; ++dy) {
            if (dx != 0 && dy != 0) continue;
            const Position from = camera.translated(dx, dy);
            if ((dx != 0 || dy != 0) && !lookPossible(from)) continue;
            limit = coverLimit(from, limit, z);
        }
    }
    return clampFloor(limit);
}

int MapView::coverLimit(const Position& from, int limit, int z) const
{
    const bool seeThrough = lookPossible(from);
    Position upper = from, covered = from;
    while (true) {
        if (!inMapRange(upper.x, upper.y) || upper.z - 1 < 0 || upper.z - 1 >= kFloors || !covered.coverUp()) break;
        upper.z = int16(upper.z - 1);
        if (upper.z < limit) break;
        // Straight above, a roof; diagonally above, what covers the square as seen from above.
        const TilePtr& above = g_map.getTile(upper);
        if (above && above->blocksLowerFloorsView(!seeThrough)) return upper.z + 1;
        const TilePtr& cover = g_map.getTile(covered);
        if (cover && cover->blocksLowerFloorsView(seeThrough)) return covered.z + 1;
    }
    return limit;
}

int MapView::calcLastVisibleFloor() const
{
    const Position camera = getCameraPosition();
    int z = (!camera.isValid() || camera.z <= Map::kSeaFloor) ? Map::kSeaFloor : camera.z + kUndergroundRange;
    if (m_lockedFirstVisibleFloor > z) z = m_lockedFirstVisibleFloor;
    return std::min(z, kFloors - 1);
}

// --- the visible-tiles cache ---

void MapView::updateVisibleTilesCache()
{
    updateVisibleTilesCache(stdext::micros());
}

void MapView::updateVisibleTilesCache(ticks_t now)
{
    const int oldFirstVisibleFloor = m_cachedFirstVisibleFloor;
    m_cachedFirstVisibleFloor = calcFirstVisibleFloor(false);
    m_cachedFirstFadingFloor = calcFirstVisibleFloor(true);
    m_cachedLastVisibleFloor =
        std::max(m_cachedFirstVisibleFloor, m_multifloor ? calcLastVisibleFloor() : m_cachedFirstVisibleFloor);
    m_mustUpdateVisibleTilesCache = false;

    // Without a camera the lists keep what they showed last.
    const Position camera = getCameraPosition();
    if (!camera.isValid()) return;
    updateFadeTimes(oldFirstVisibleFloor, camera, now);
    m_lastCameraPosition = camera;
    fillVisibleTiles(camera);
}

void MapView::updateFadeTimes(int oldFirstVisibleFloor, const Position& camera, ticks_t now)
{
    // Off by a negative time as by 0: no fade may start in the future, to hold the floors back once
    // fading is turned on again.
    const ticks_t fading = std::max(0, m_floorFading);
    if (!m_lastCameraPosition.isValid() || m_lastCameraPosition.z != camera.z ||
        m_lastCameraPosition.distance(camera) >= kJumpDistance) {
        for (int z = m_cachedLastVisibleFloor; z >= m_cachedFirstFadingFloor; --z)
            m_fadeStartTimes[clampFloor(z)] = now - fading * 1000;
        return;
    }
    // A floor that crossed the first-visible boundary turns its fade around from the opacity reached.
    const int from = std::min(oldFirstVisibleFloor, m_cachedFirstVisibleFloor);
    const int to = std::max(oldFirstVisibleFloor, m_cachedFirstVisibleFloor);
    for (int z = from; z < to; ++z) {
        ticks_t& start = m_fadeStartTimes[clampFloor(z)];
        const ticks_t elapsedMillis = (now - start) / 1000;
        start = now - std::max<ticks_t>(0, fading - elapsedMillis) * 1000;
    }
}

void MapView::fillVisibleTiles(const Position& camera)
{
    const int width = m_drawDimension.width(), height = m_drawDimension.height();
    const int top = m_floorFading <= 0 ? m_cachedFirstVisibleFloor : m_cachedFirstFadingFloor;
    // Each list is written over in place: a tile that stays where it was costs no reference change.
    // What is left past the new end is released, as is every list of a floor not walked.
    std::array<size_t, kFloors> counts{};
    for (int iz = m_cachedLastVisibleFloor; iz >= top; --iz) {
        std::vector<TilePtr>& tiles = m_cachedVisibleTiles[clampFloor(iz)];
        size_t& count = counts[clampFloor(iz)];
        // Floors above the camera are shifted one tile to the south-east per floor, as seen from above.
        const int n = camera.z - iz;
        const int64 left = int64(camera.x) - m_virtualCenterOffset.x + n;
        const int64 north = int64(camera.y) - m_virtualCenterOffset.y + n;
        // Consecutive squares mostly share a sector: it is looked up again only when that changes.
        uint32 sectorKey = UINT32_MAX;
        const TilePtr* sector = nullptr;
        // Anti-diagonals from the top-left corner, each from bottom-left to top-right.
        for (int d = 0; d <= width + height - 2; ++d) {
            for (int ix = std::max(0, d - height + 1), iy = d - ix; iy >= 0 && ix < width; ++ix, --iy) {
                const int64 x = left + ix, y = north + iy;
                if (!inMapRange(x, y)) continue;
                const Position pos{int32(x), int32(y), int16(iz)};
                if (!pos.isMapPosition()) continue;
                if (Map::sectorKey(pos) != sectorKey) {
                    sectorKey = Map::sectorKey(pos);
                    sector = g_map.getSectorTiles(pos);
                }
                if (!sector) continue;
                const TilePtr& tile = sector[(pos.y % Map::kSectorSide) * Map::kSectorSide + pos.x % Map::kSectorSide];
                if (!tile || !tile->hasDrawables()) continue;
                if (count == tiles.size())
                    tiles.push_back(tile);
                else if (tiles[count] != tile)
                    tiles[count] = tile;
                ++count;
                tile->updateLyingCorpseCover();
            }
        }
    }
    for (int z = 0; z < kFloors; ++z)
        m_cachedVisibleTiles[z].resize(counts[z]);
    s_coversOf = m_serial;
}

void MapView::tellCorpseCovers()
{
    // Deepest floor first and each in drawing order, as the rebuild tells them: a covered square
    // comes before the squares covering it, so its count starts again before they add to it.
    for (int z = kFloors - 1; z >= 0; --z)
        for (const TilePtr& tile : m_cachedVisibleTiles[z])
            tile->updateLyingCorpseCover();
    s_coversOf = m_serial;
}

const std::vector<TilePtr>& MapView::getCachedVisibleTiles(int z) const
{
    return z >= 0 && z < kFloors ? m_cachedVisibleTiles[z] : kNoTiles;
}

ticks_t MapView::getFadeStartTime(int z) const
{
    return z >= 0 && z < kFloors ? m_fadeStartTimes[z] : 0;
}

float MapView::calcFloorOpacity(int z, ticks_t now) const
{
    if (m_floorFading <= 0 || z < 0 || z >= kFloors) return 1.0f;
    const float t = float((now - m_fadeStartTimes[z]) / 1000) / float(m_floorFading);
    if (z >= m_cachedFirstVisibleFloor) { // fading in
        if (t > 1.0f) return 1.0f;
        return t <= 0.0f ? 0.0f : t;
    }
    return t <= 0.0f ? 1.0f : 1.0f - std::min(t, 1.0f); // fading out
}
