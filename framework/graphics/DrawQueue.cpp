// Recording into a queue on the logic thread, and the map queues' frame-buffer and fitting rules.
#include <algorithm>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/TextCache.h>

DrawQueuePtr g_drawQueue;

DrawQueue::DrawQueue() = default;

DrawQueue::~DrawQueue()
{
    // The items in the storage are destroyed in place; the added ones by m_added. A map's queue has
    // only the first kind, a widget's mostly the second.
    if (m_added.empty()) {
        for (DrawQueueItem* item : m_items)
            item->~DrawQueueItem();
    } else {
        std::vector<DrawQueueItem*> added;
        added.reserve(m_added.size());
        for (const auto& item : m_added)
            added.push_back(item.get());
        std::sort(added.begin(), added.end());
        for (DrawQueueItem* item : m_items)
            if (!std::binary_search(added.begin(), added.end(), item)) item->~DrawQueueItem();
        m_added.clear();
    }
    m_conditions.clear();
}

void DrawQueue::add(DrawQueueItem* item)
{
    m_added.emplace_back(item);
    m_items.push_back(item);
}

void* DrawQueue::Storage::allocate(size_t size, size_t alignment)
{
    const size_t pad = (alignment - reinterpret_cast<uintptr_t>(m_next) % alignment) % alignment;
    if (pad + size > m_left) {
        // An item larger than a block gets a block of its own size.
        const size_t block = std::max(kBlockSize, size + alignment);
        m_blocks.emplace_back(new std::byte[block]);
        m_next = m_blocks.back().get();
        m_left = block;
        return allocate(size, alignment);
    }
    std::byte* at = m_next + pad;
    m_next = at + size;
    m_left -= pad + size;
    return at;
}

void DrawQueue::addCondition(DrawQueueCondition* condition)
{
    m_conditions.emplace_back(condition);
}

void DrawQueue::addFilledRect(const Rect& rect, const Color& color)
{
    emplace<DrawQueueItemFilledRect>(rect, color);
}

void DrawQueue::addFilledTriangle(const Point& a, const Point& b, const Point& c, const Color& color)
{
    if (a == b || a == c || b == c) return;
    QuadBuffer coords;
    for (const Point& p : {a, b, c})
        coords.addVertex(static_cast<float>(p.x), static_cast<float>(p.y));
    coords.markCached();
    emplace<DrawQueueItemFillCoords>(coords, color);
}

void DrawQueue::addText(const BitmapFontPtr& font, const std::string& text, const Rect& rect, Fw::AlignmentFlag align,
                        const Color& color, bool shadow)
{
    if (!font || text.empty()) return;
    uint64 key = 0;
    TextRenderCachePtr entry = g_textCache.acquire(font, text, rect.size(), align, key);
    emplace<DrawQueueItemText>(rect.topLeft(), font->getTexture(), std::move(entry), key, shadow, color);
}

void DrawQueue::addColoredText(const BitmapFontPtr& font, const std::string& text, const Rect& rect,
                               Fw::AlignmentFlag align, const ColorRuns& colors, bool shadow)
{
    if (!font || text.empty()) return;
    uint64 key = 0;
    TextRenderCachePtr entry = g_textCache.acquire(font, text, rect.size(), align, key);
    emplace<DrawQueueItemTextColored>(rect.topLeft(), font->getTexture(), std::move(entry), key, colors, shadow);
}

void DrawQueue::setFrameBuffer(const Rect& dest, const Size& size, const Rect& src)
{
    m_frameBufferDest = dest;
    m_frameBufferSize = size;
    m_frameBufferSrc = src;
    m_useFrameBuffer = true;

    int side = std::max(size.width(), size.height());
    while (side > kMaxFrameBufferSide) {
        m_scale *= 0.5f;
        side /= 2;
    }
    if (m_scale < 0.99f) {
        m_frameBufferSize = Size(kMaxFrameBufferSide, kMaxFrameBufferSide);
        const int x1 = static_cast<int>(src.left() * m_scale);
        const int y1 = static_cast<int>(src.top() * m_scale);
        const int x2 = x1 + static_cast<int>((src.right() - src.left()) * m_scale) - 1;
        const int y2 = y1 + static_cast<int>((src.bottom() - src.top()) * m_scale) - 1;
        m_frameBufferSrc = Rect::fromCorners(x1, y1, x2, y2);
    }
}

// ---- fitInRect ----

namespace {

// A rectangle moved by (x1 - originX, y1 - originY) × f onto the target's corner, its size times f.
Rect scaled(const Rect& r, float originX, float originY, float f, const Rect& target)
{
    const int x1 = static_cast<int>((static_cast<float>(r.left()) - originX) * f + static_cast<float>(target.left()));
    const int y1 = static_cast<int>((static_cast<float>(r.top()) - originY) * f + static_cast<float>(target.top()));
    const int x2 = x1 + static_cast<int>(static_cast<float>(r.width()) * f) - 1;
    const int y2 = y1 + static_cast<int>(static_cast<float>(r.height()) * f) - 1;
    return Rect::fromCorners(x1, y1, x2, y2);
}

} // namespace

void DrawQueue::fitInRect(const Rect& rect, size_t first, bool wholeBox)
{
    if (wholeBox)
        fitWholeBox(rect, first);
    else
        fitOutfits(rect, first);
}

void DrawQueue::fitWholeBox(const Rect& rect, size_t first)
{
    std::vector<DrawQueueItemTexturedRect*> items;
    int minX = 0, minY = 1, maxX = 0, maxY = 0;
    for (size_t i = first; i < m_items.size(); ++i) {
        auto* item = dynamic_cast<DrawQueueItemTexturedRect*>(m_items[i]);
        if (!item) continue;
        items.push_back(item);
        const Rect& d = item->getDest();
        minX = std::min(minX, d.left());
        minY = std::min(minY, d.top());
        maxX = std::max(maxX, d.right());
        maxY = std::max(maxY, d.bottom());
    }
    if (maxX == minX || maxY == minY) return;
    const float f = std::min(static_cast<float>(rect.width()) / static_cast<float>(maxX - minX),
                             static_cast<float>(rect.height()) / static_cast<float>(maxY - minY));
    for (DrawQueueItemTexturedRect* item : items)
        item->setDest(scaled(item->getDest(), static_cast<float>(minX), static_cast<float>(minY), f, rect));
}

void DrawQueue::fitOutfits(const Rect& rect, size_t first)
{
    const SpriteSizeFunction spriteSize = s_spriteSize.load();
    const int s = spriteSize ? spriteSize() : 0;
    // No sprites loaded: there is no scale to fit by.
    if (s <= 0) return;

    std::vector<DrawQueueItemTexturedRect*> items;
    int cx = 0, cy = 0;
    for (size_t i = first; i < m_items.size(); ++i) {
        auto* item = dynamic_cast<DrawQueueItemTexturedRect*>(m_items[i]);
        if (!item) continue;
        items.push_back(item);
        const Rect& d = item->getDest();
        if (const auto* outfit = dynamic_cast<const DrawQueueItemOutfit*>(item)) {
            if (outfit->isCentered()) {
                cx = std::max(cx, (d.left() + d.right()) / 2);
                cy = std::max(cy, (d.top() + d.bottom()) / 2);
            }
        } else if (const auto* shaded = dynamic_cast<const DrawQueueItemOutfitWithShader*>(item)) {
            if (shaded->isCentered()) cx = std::max(cx, (d.left() + d.right()) / 2);
        }
    }
    if (items.empty()) return;
    const float twoSprites = static_cast<float>(2 * s);
    const float f =
        std::min(static_cast<float>(rect.width()) / twoSprites, static_cast<float>(rect.height()) / twoSprites);
    for (DrawQueueItemTexturedRect* item : items)
        item->setDest(scaled(item->getDest(), static_cast<float>(cx - s), static_cast<float>(cy - s), f, rect));
}
