/*
 * Collects light sources and turns them into one RGBA texel per tile. Sources are kept in the
 * order they are added, and each tile stores the index of the first one that may light it, so the
 * order of addLightSource and setFieldBrightness calls decides what a tile receives. computeTexels
 * reads both lists afterwards, starts each tile at the ambient colour and raises it by the sources
 * in reach.
 */
#include <algorithm>
#include <client/view/LightView.h>
#include <client/view/MapView.h>
#include <cmath>

namespace {

// Brightness lost per tile of distance. A source of intensity 8 is at full strength up to 3 tiles
// away ((8 - 3) * 0.2 = 1) and at 0.2 from 7 tiles.
constexpr float kFalloff = 0.2f;
// A source fainter than this at a tile's centre adds nothing there.
constexpr float kDimmest = 0.01f;

// A negative side would become a huge number when cast to size_t for the tile table; as 0 it gives
// an empty table.
int sideOf(int side)
{
    return std::max(side, 0);
}

} // namespace

// The table's size is taken from m_dimension, which must stay declared before m_tileLights to be
// initialised first.
LightView::LightView(const TexturePtr& lightTexture, const Size& dimension, const Rect& dest, const Rect& src,
                     const Color& ambientColor, float ambientIntensity)
    : DrawQueueItem(TexturePtr(), Color::white), m_lightTexture(lightTexture),
      m_dimension(sideOf(dimension.width()), sideOf(dimension.height())), m_destRect(dest), m_srcRect(src),
      m_ambientColor(ambientColor), m_ambientIntensity(ambientIntensity),
      m_tileLights(size_t(m_dimension.width()) * size_t(m_dimension.height())), m_spriteSize(MapView::spriteSize())
{
}

void LightView::addLightSource(const Point& center, uint8 color, uint8 intensity)
{
    const uint64 next = m_lightSources.size();
    // With three sources and a tile starting at 3, merging a new light into source 2 would hide it
    // from that tile.
    if (!m_lightSources.empty() && m_lastTileStart != next) {
        LightSource& last = m_lightSources.back();
        if (last.center == center && last.color == color) {
            last.intensity = std::max(last.intensity, intensity);
            return;
        }
    }
    m_lightSources.push_back({center, color, intensity});
}

void LightView::setFieldBrightness(const Point& point, uint64 start)
{
    // Tested before dividing, since division rounds towards zero: -5 / 32 is 0 and would hit the
    // first column.
    if (point.x < 0 || point.y < 0) return;
    const int column = point.x / m_spriteSize, row = point.y / m_spriteSize;
    if (column >= m_dimension.width() || row >= m_dimension.height()) return;
    m_tileLights[size_t(row) * size_t(m_dimension.width()) + size_t(column)].start = start;
    m_lastTileStart = start;
}

void LightView::computeTexels(std::vector<uint8>& pixels) const
{
    const int width = m_dimension.width(), height = m_dimension.height(), s = m_spriteSize;
    const size_t needed = size_t(width) * size_t(height) * 4;
    if (pixels.size() < needed) pixels.resize(needed);
    const uint8 ambient[3] = {uint8(int(m_ambientColor.rF() * 255)), uint8(int(m_ambientColor.gF() * 255)),
                              uint8(int(m_ambientColor.bF() * 255))};
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            uint8* texel = &pixels[i * 4];
            texel[0] = ambient[0], texel[1] = ambient[1], texel[2] = ambient[2], texel[3] = 255;
            // Distances are measured from the tile's centre, in 64 bits so that the squares below
            // do not overflow.
            const int64 cx = int64(x) * s + s / 2, cy = int64(y) * s + s / 2;
            for (size_t k = m_tileLights[i].start; k < m_lightSources.size(); ++k) {
                const LightSource& source = m_lightSources[k];
                const int64 dx = cx - source.center.x, dy = cy - source.center.y;
                const int64 squared = dx * dx + dy * dy;
                // At a reach of `intensity` tiles or more the brightness is 0 or below: no square root.
                const int64 reach = int64(source.intensity) * s;
                if (squared >= reach * reach) continue;
                const double distance = std::sqrt(double(squared));
                float brightness = (float(source.intensity) - float(distance / s)) * kFalloff;
                if (brightness < kDimmest) continue;
                brightness = std::min(brightness, 1.0f);
                const Color color = Color::fromCubeIndex(source.color);
                const float components[3] = {color.rF(), color.gF(), color.bF()};
                // The larger value wins in each channel: overlapping lights do not add up, and no
                // texel falls below the ambient colour.
                for (int c = 0; c < 3; ++c)
                    texel[c] = uint8(std::max(int(texel[c]), int(components[c] * brightness * 255)));
            }
        }
    }
}
