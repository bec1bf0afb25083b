// Drawing the minimap: the block textures, what draw records, and the conversions between squares and
// screen points. All arithmetic is single precision with truncation towards zero, as the minimap
// widget's own placement expects; only the square under a point is rounded down.
#include <client/data/SpriteManager.h>
#include <client/world/Minimap.h>
#include <cmath>
#include <cstring>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/Image.h>
#include <framework/graphics/Texture.h>
#include <framework/stdext/numeric.h>
#include <vector>

namespace {

// Truncated towards zero and held within ±2^30, so that no later sum of screen or map coordinates
// overflows whatever scale a widget passes; NaN gives 0.
int truncInt(float value)
{
    constexpr int kLimit = 1 << 30;
    return stdext::clamped_int(value, -kLimit, kLimit);
}

} // namespace

MinimapBlock::MinimapBlock() = default;
MinimapBlock::~MinimapBlock() = default;

const TexturePtr& MinimapBlock::getTexture()
{
    if (!m_mustUpdate) return m_texture;
    ImagePtr image(new Image(Size(kSide, kSide), 4));
    uint8* out = image->getPixelData();
    bool colored = false;
    for (const MinimapTile& tile : m_tiles) {
        const std::array<uint8, 4> rgba = Minimap::indexToRgba(tile.color);
        std::memcpy(out, rgba.data(), 4);
        out += 4;
        colored |= tile.color != 255;
    }
    m_texture = colored ? TexturePtr(new Texture(image)) : nullptr;
    m_mustUpdate = false;
    return m_texture;
}

// The map rectangle shown: the width truncated, the height rounded up, centred on mapCenter.
Minimap::View Minimap::viewOf(const Rect& screenRect, const Position& mapCenter, float scale)
{
    const int w = truncInt(std::trunc(float(screenRect.width()) / scale));
    const int h = truncInt(std::ceil(float(screenRect.height()) / scale));
    View view;
    view.left = int64(mapCenter.x) - (w - 1) / 2;
    view.top = int64(mapCenter.y) - (h - 1) / 2;
    view.width = w;
    view.height = h;
    view.offset = Point(truncInt((truncInt(float(w) * scale) - screenRect.width()) * 0.5f),
                        truncInt((truncInt(float(h) * scale) - screenRect.height()) * 0.5f));
    return view;
}

void Minimap::draw(const Rect& screenRect, const Position& mapCenter, float scale, const Color& color)
{
    if (!screenRect.isValid() || !g_drawQueue) return;
    const View view = viewOf(screenRect, mapCenter, scale);
    g_drawQueue->addFilledRect(screenRect, color);

    const float blockSide = MinimapBlock::kSide * scale;
    if (blockSide <= 1 || !mapCenter.isMapPosition()) return;

    constexpr int kSide = MinimapBlock::kSide;
    // Around a centre on the map its corners are ints.
    const auto x1 = int(view.left), y1 = int(view.top);
    const Rect mapRect = Rect::fromCorners(x1, y1, x1 + view.width - 1, y1 + view.height - 1);
    m_debug = DebugCounts();
    m_debug.screenRect = screenRect;
    m_debug.mapRect = mapRect;
    m_debug.blockOffset = Point(mapRect.left() - mapRect.left() % kSide, mapRect.top() - mapRect.top() % kSide);
    // Screen places are worked out wide: a script may place the widget at either end of the int range.
    const int64 startX = int64(screenRect.left()) - truncInt(float(mapRect.left() % kSide) * scale) - view.offset.x;
    const int64 startY = int64(screenRect.top()) - truncInt(float(mapRect.top() % kSide) * scale) - view.offset.y;
    m_debug.start = Point(stdext::saturated_int(startX), stdext::saturated_int(startY));

    const size_t first = g_drawQueue->size();
    const int side = truncInt(blockSide);
    // Every row has the same columns: they are walked once, and only those on the map are kept. The
    // walks stop past the map's last row or column, so a rectangle taller or wider than the screen
    // positions reach still ends.
    std::vector<std::pair<int, int64>> columns; // the column's first square's x, its screen x
    int64 columnX = startX;
    for (int x = m_debug.blockOffset.x; columnX < screenRect.right() && x <= 65535; x += kSide, columnX += side)
        if (x >= 0) columns.emplace_back(x, columnX);
    int64 screenY = startY;
    for (int y = m_debug.blockOffset.y; screenY < screenRect.bottom() && y <= 65535; y += kSide, screenY += side) {
        if (y < 0) continue;
        for (const auto& [x, screenX] : columns) {
            ++m_debug.checked;
            MinimapBlock* block = findBlock(x, y, mapCenter.z);
            if (!block) continue;
            ++m_debug.found;
            const TexturePtr& texture = block->getTexture();
            if (!texture) continue;
            const Rect dest = Rect::fromCorners(stdext::saturated_int(screenX), stdext::saturated_int(screenY), stdext::saturated_int(screenX + side - 1),
                                                stdext::saturated_int(screenY + side - 1));
            g_drawQueue->add(new DrawQueueItemTexturedRect(dest, texture, Rect(0, 0, kSide, kSide), Color::white));
            ++m_debug.drawn;
        }
    }
    if (m_debug.drawn > 0)
        g_drawQueue->addCondition(new DrawQueueConditionClip(first, g_drawQueue->size(), screenRect));
}

Point Minimap::getTilePoint(const Position& pos, const Rect& screenRect, const Position& mapCenter, float scale)
{
    if (!screenRect.isValid() || pos.z != mapCenter.z) return Point(-1, -1);
    const View view = viewOf(screenRect, mapCenter, scale);
    const int half = truncInt(std::trunc(scale) * 0.5f);
    return Point(
        stdext::saturated_int(int64(truncInt(float(pos.x - view.left) * scale)) + screenRect.left() - view.offset.x + half),
        stdext::saturated_int(int64(truncInt(float(pos.y - view.top) * scale)) + screenRect.top() - view.offset.y + half));
}

Rect Minimap::getTileRect(const Position& pos, const Rect& screenRect, const Position& mapCenter, float scale)
{
    if (!screenRect.isValid() || pos.z != mapCenter.z) return Rect();
    const int n = truncInt(float(g_sprites.getSpriteSize()) * scale) - 1;
    const Point point = getTilePoint(pos, screenRect, mapCenter, scale);
    const int64 x1 = int64(point.x) - n / 2, y1 = int64(point.y) - n / 2;
    return Rect::fromCorners(stdext::saturated_int(x1), stdext::saturated_int(y1), stdext::saturated_int(x1 + n), stdext::saturated_int(y1 + n));
}

Position Minimap::getTilePosition(const Point& point, const Rect& screenRect, const Position& mapCenter, float scale)
{
    if (!screenRect.isValid()) return Position();
    const View view = viewOf(screenRect, mapCenter, scale);
    // Rounded down, not towards zero: a map rectangle narrower than the screen starts a few pixels in,
    // and the strip before it shows the square west of it.
    const int64 x = truncInt(std::floor(float(int64(point.x) - screenRect.left() + view.offset.x) / scale)) + view.left;
    const int64 y = truncInt(std::floor(float(int64(point.y) - screenRect.top() + view.offset.y) / scale)) + view.top;
    return Position(uint16(x), uint16(y), uint8(mapCenter.z));
}
