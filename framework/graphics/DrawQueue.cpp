// Recording into a queue on the logic thread, and the map queues' frame-buffer and fitting rules.
#include <algorithm>
#include <cstdlib>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/TextCache.h>
#include <framework/graphics/Texture.h>
#include <framework/stdext/numeric.h>
#include <limits>
#include <mutex>
#include <new>

DrawQueuePtr g_drawQueue;

// ---- storage ----

namespace {

constexpr size_t kBlockSize = 64 * 1024;
// What the pool keeps at most: enough for a few frames of full map and UI queues.
constexpr size_t kPooledBlocks = 64, kPooledLists = 16;

// Blocks and item lists of freed queues, for the next ones. Queues are made on the logic thread and
// may be freed on the render thread. Never destroyed, so that queues freed at exit still find it.
struct Pool
{
    // Room reserved up front: giving back never allocates (it runs in destructors).
    Pool()
    {
        blocks.reserve(kPooledBlocks);
        lists.reserve(kPooledLists);
        textureLists.reserve(kPooledLists);
        textLists.reserve(kPooledLists);
    }

    std::mutex mutex;
    std::vector<std::byte*> blocks;
    std::vector<DrawQueueItemList> lists;
    std::vector<std::vector<Texture*>> textureLists;
    std::vector<std::vector<TextRenderCachePtr>> textLists;
};

Pool& pool()
{
    static Pool* const p = new Pool;
    return *p;
}

template<class List> List take(std::vector<List>& lists)
{
    std::lock_guard<std::mutex> lock(pool().mutex);
    if (lists.empty()) return {};
    List list = std::move(lists.back());
    lists.pop_back();
    return list;
}

template<class List> void give(std::vector<List>& lists, List& list)
{
    if (list.capacity() == 0) return;
    list.clear();
    std::lock_guard<std::mutex> lock(pool().mutex);
    if (lists.size() < kPooledLists) lists.push_back(std::move(list));
}

DrawQueueItemList takeList()
{
    return take(pool().lists);
}

void giveList(DrawQueueItemList& list)
{
    give(pool().lists, list);
}

std::vector<Texture*> takeTextureList()
{
    return take(pool().textureLists);
}

void giveTextureList(std::vector<Texture*>& list)
{
    give(pool().textureLists, list);
}

std::vector<TextRenderCachePtr> takeTextList()
{
    return take(pool().textLists);
}

// The layouts' references go before the pool's lock is taken.
void giveTextList(std::vector<TextRenderCachePtr>& list)
{
    give(pool().textLists, list);
}

} // namespace

DrawQueue::DrawQueue() : m_items(takeList()) {}

DrawQueue::~DrawQueue()
{
    // Queue-held items have nothing to destroy: their textures go with m_held, their memory with
    // m_storage.
    for (DrawQueueItem* item : m_owned)
        item->~DrawQueueItem();
    m_added.clear();
    m_conditions.clear();
    giveList(m_items);
    giveTextList(m_heldTexts);
}

void DrawQueue::add(DrawQueueItem* item)
{
    m_added.emplace_back(item);
    m_items.push_back(reinterpret_cast<uintptr_t>(item));
}

void* DrawQueue::Storage::allocateInNewBlock(size_t size, size_t alignment)
{
    // An item larger than a block gets a block of its own size, which is not pooled.
    std::byte* block = nullptr;
    size_t blockSize = kBlockSize;
    if (size + alignment > kBlockSize) {
        blockSize = size + alignment;
    } else {
        Pool& p = pool();
        std::lock_guard<std::mutex> lock(p.mutex);
        if (!p.blocks.empty()) {
            block = p.blocks.back();
            p.blocks.pop_back();
        }
    }
    if (!block) block = new std::byte[blockSize];
    try {
        (blockSize == kBlockSize ? m_blocks : m_bigBlocks).push_back(block);
    } catch (...) {
        delete[] block;
        throw;
    }
    // A big block serves its one item; the rest of the current block stays in use.
    if (blockSize != kBlockSize)
        return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(block) + alignment - 1) & ~uintptr_t(alignment - 1));
    m_next = reinterpret_cast<uintptr_t>(block);
    m_end = m_next + blockSize;
    return allocate(size, alignment);
}

DrawQueue::Storage::~Storage()
{
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    for (std::byte* block : m_bigBlocks)
        delete[] block;
    for (std::byte* block : m_blocks) {
        if (p.blocks.size() < kPooledBlocks)
            p.blocks.push_back(block);
        else
            delete[] block;
    }
}

namespace {

// 0 is no queue's number.
std::atomic<uint64> s_queueSerial{0};

} // namespace

DrawQueue::HeldTextures::HeldTextures() : m_serial(++s_queueSerial), m_textures(takeTextureList()) {}

void DrawQueue::addShortRectsMakingRoom(const ShortRect* rects, size_t count, Point offset)
{
    uintptr_t* entry = m_items.makeRoom(count);
    auto* item = static_cast<DrawQueueItemTexturedRect*>(
        m_storage.allocate(sizeof(DrawQueueItemTexturedRect) * count, alignof(DrawQueueItemTexturedRect)));
    const bool unheld = writeShortRects(rects, count, offset, entry, item);
    m_items.added(count);
    if (unheld) holdShortRectTextures(rects, count);
}

void DrawQueue::holdShortRectTextures(const ShortRect* rects, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        m_held.hold(rects[i].texture);
}

void DrawQueue::HeldTextures::add(Texture* texture)
{
    m_textures.push_back(texture);
    texture->add_ref();
    texture->heldByQueue.store(m_serial, std::memory_order_relaxed);
}

DrawQueue::HeldTextures::~HeldTextures()
{
    // The textures lie scattered: asking for all of them first lets their cache misses overlap.
    for (Texture* texture : m_textures)
        stdext::prefetch(texture);
    for (Texture* texture : m_textures)
        texture->dec_ref();
    giveTextureList(m_textures);
}

DrawQueueItemList::~DrawQueueItemList()
{
    std::free(m_data);
}

void DrawQueueItemList::grow(size_t count)
{
    const size_t capacity = std::max(m_size + count, 2 * m_capacity);
    auto* data = static_cast<uintptr_t*>(std::realloc(m_data, capacity * sizeof(uintptr_t)));
    if (!data) throw std::bad_alloc();
    m_data = data;
    m_capacity = capacity;
}

bool DrawQueue::ShortRect::fromPlain(const PlainRect& rect, const Point& origin, ShortRect& out)
{
    // The colour exactly: equality of colours allows a little per channel.
    const Color& c = rect.color;
    if (c.rF() != 1.0f || c.gF() != 1.0f || c.bF() != 1.0f || c.aF() != 1.0f) return false;
    const int64 values[8] = {int64(rect.dest.left()) - origin.x, int64(rect.dest.top()) - origin.y,
                             int64(rect.dest.right()) - origin.x, int64(rect.dest.bottom()) - origin.y,
                             rect.src.left(), rect.src.top(), rect.src.right(), rect.src.bottom()};
    for (const int64 value : values)
        if (value < INT16_MIN || value > INT16_MAX) return false;
    for (int i = 0; i < 8; ++i)
        out.corners[i] = uint16(values[i] + kShortBias);
    out.texture = rect.texture;
    return true;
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

void DrawQueue::addText(const BitmapFontPtr& font, const std::string& text, const Rect& rect, Fw::AlignmentFlag align,
                        const Color& color, bool shadow, TextLayoutMemo& memo)
{
    if (!font || text.empty()) return;
    // A text drawn again as it was (a stack count, frame after frame) takes the memo's layout without
    // a look-up, the queue holding the font texture's reference.
    if (memo.fontId == font->getId() && memo.size == rect.size() && memo.alignment == align &&
        g_textCache.isCurrent(memo) && memo.text == text) {
        addText(memo, rect.topLeft(), font->getTexture(), color, shadow);
        return;
    }
    uint64 key = 0;
    TextRenderCachePtr entry = g_textCache.acquire(font, text, rect.size(), align, key, memo);
    emplace<DrawQueueItemText>(rect.topLeft(), font->getTexture(), std::move(entry), key, shadow, color);
}

void DrawQueue::holdText(const TextRenderCachePtr& entry)
{
    if (m_heldTexts.capacity() == 0) m_heldTexts = takeTextList();
    m_heldTexts.push_back(entry);
    entry->heldByQueue.store(m_held.serial(), std::memory_order_relaxed);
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
    // Another map: the one before keeps its own buffer, place, shader and clip.
    if (m_useFrameBuffer) {
        m_earlierFrames.push_back(std::move(m_frame));
        m_frame = MapFrame();
        m_frame.first = m_items.size();
    }
    m_frame.dest = dest;
    m_frame.size = size;
    m_frame.src = src;
    m_useFrameBuffer = true;

    int side = std::max(size.width(), size.height());
    while (side > kMaxFrameBufferSide) {
        m_frame.scale *= 0.5f;
        side /= 2;
    }
    if (m_frame.scale < 0.99f) {
        const float scale = m_frame.scale;
        m_frame.size = Size(kMaxFrameBufferSide, kMaxFrameBufferSide);
        const int x1 = static_cast<int>(src.left() * scale);
        const int y1 = static_cast<int>(src.top() * scale);
        const int x2 = x1 + static_cast<int>((src.right() - src.left()) * scale) - 1;
        const int y2 = y1 + static_cast<int>((src.bottom() - src.top()) * scale) - 1;
        m_frame.src = Rect::fromCorners(x1, y1, x2, y2);
    }
}

namespace {

void clipMapFrame(DrawQueue::MapFrame& frame, const Rect& clip)
{
    // Once nothing is left, nothing stays: intersection would take an empty side for "unset".
    if (!frame.clipped)
        frame.clip = clip;
    else if (frame.clip.isValid() && clip.isValid())
        frame.clip = frame.clip.intersection(clip);
    else
        frame.clip = Rect::fromCorners(0, 0, -1, -1);
    frame.clipped = true;
}

} // namespace

void DrawQueue::clipFrameBuffer(const Rect& clip, size_t fromFrame)
{
    for (size_t i = fromFrame; i < m_earlierFrames.size(); ++i)
        clipMapFrame(m_earlierFrames[i], clip);
    if (fromFrame <= m_earlierFrames.size()) clipMapFrame(m_frame, clip);
}

// ---- fitInRect ----

namespace {

// A rectangle moved by (x1 - originX, y1 - originY) × f onto the target's corner, its size times f.
// Its corners are held to the int range: a target near an end of it may put them past that end.
Rect scaled(const Rect& r, float originX, float originY, float f, const Rect& target)
{
    constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    const auto toInt = [](float v) { return stdext::clamped_int(v, kMin, kMax); };
    const int x1 = toInt((static_cast<float>(r.left()) - originX) * f + static_cast<float>(target.left()));
    const int y1 = toInt((static_cast<float>(r.top()) - originY) * f + static_cast<float>(target.top()));
    const int x2 = stdext::saturated_int(int64(x1) + toInt(static_cast<float>(r.width()) * f) - 1);
    const int y2 = stdext::saturated_int(int64(y1) + toInt(static_cast<float>(r.height()) * f) - 1);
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
        auto* item = dynamic_cast<DrawQueueItemTexturedRect*>(getItem(i));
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
        auto* item = dynamic_cast<DrawQueueItemTexturedRect*>(getItem(i));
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
