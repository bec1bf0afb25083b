#pragma once

// The recorded form of one layer of one frame. The logic thread appends items (what to draw) and
// conditions (painter state over a range of items) to the queue in g_drawQueue; the render thread
// replays a whole queue with draw(), batching consecutive items through the texture atlas. A queue
// is never recorded and drawn at the same time: the application hands whole queues over under its
// mutex. The queue owns its items and conditions. Units: pixels of the target it is drawn into.
#include <atomic>
#include <bit>
#include <cstdint>
#include <framework/graphics/DrawQueueCondition.h>
#include <framework/graphics/DrawQueueItem.h>
#include <framework/graphics/DrawQueueItemList.h>
#include <framework/graphics/TextCache.h>
#include <framework/graphics/Texture.h>
#include <framework/graphics/const.h>
#include <framework/stdext/prefetch.h>
#include <framework/stdext/size.h>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class DrawQueue : public stdext::shared_object
{
public:
    static constexpr int kMaxFrameBufferSide = 2048;
    // Reads the sprite size (pixels a side) of the game's sprites; installed by the game client.
    using SpriteSizeFunction = int (*)();

    DrawQueue();
    ~DrawQueue() override;

    // Recording (logic thread). The queue owns what it is given.
    void add(DrawQueueItem* item);
    // Makes an item of kind T in the queue's own storage and appends it: recording a frame allocates
    // a few blocks, not one per item, and those blocks come back from queues freed earlier. Textured
    // and filled rectangles (the bulk of a map) count no texture reference of their own and are
    // freed with the blocks; other kinds are destroyed with the queue.
    template<class T, class... Args> T* emplace(Args&&... args)
    {
        static_assert(std::is_base_of_v<DrawQueueItem, T>);
        if constexpr (std::is_same_v<T, DrawQueueItemTexturedRect>) {
            return addTexturedRect(std::forward<Args>(args)...);
        } else if constexpr (std::is_same_v<T, DrawQueueItemFilledRect>) {
            T* item = new (m_storage.allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
            m_items.push_back(reinterpret_cast<uintptr_t>(item));
            return item;
        } else {
            T* item = new (m_storage.allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
            try {
                m_owned.push_back(item);
            } catch (...) {
                item->~T();
                throw;
            }
            // Should this throw, the item is still destroyed with the queue.
            m_items.push_back(reinterpret_cast<uintptr_t>(item));
            return item;
        }
    }
    // What emplace<DrawQueueItemTexturedRect> makes: the queue holds the texture.
    DrawQueueItemTexturedRect* addTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src,
                                               const Color& color = Color::white)
    {
        Texture* raw = texture.get();
        m_held.hold(raw);
        auto* item = new (m_storage.allocate(sizeof(DrawQueueItemTexturedRect), alignof(DrawQueueItemTexturedRect)))
            DrawQueueItemTexturedRect(DrawQueueItem::QueueHeld(), dest, raw, src, color);
        m_items.push_back(reinterpret_cast<uintptr_t>(item) | kPlainRect);
        return item;
    }
    // --- replaying recorded rectangles ---
    // A queue-held textured rectangle as recorded, for a caller that keeps what it drew in one frame
    // and records it again in the next. The caller keeps the textures alive.
    struct PlainRect
    {
        Rect dest;
        Texture* texture;
        Rect src;
        Color color;
    };
    // The item at index as a plain rectangle; false for every other kind of item.
    bool readPlainRect(size_t index, PlainRect& out) const
    {
        const uintptr_t entry = m_items[index];
        if (!(entry & kPlainRect)) return false;
        const auto* item = static_cast<const DrawQueueItemTexturedRect*>(itemAt(entry));
        out = {item->getDest(), item->getTexture().get(), item->getSrc(), item->getColor()};
        return true;
    }
    // Appends count rectangles, each moved by offset, as addTexturedRect would one by one. Always
    // inline: the map's squares append a run of one or two rectangles in each pass, where a call
    // would cost as much as the appending.
    [[gnu::always_inline]] void addPlainRects(const PlainRect* rects, size_t count, const Point& offset)
    {
        if (count == 0) return;
        // The entries are written after one check of the room, and counted once at the end.
        uintptr_t* entry = m_items.makeRoom(count);
        // One allocation for the run: the items lie together as the rectangles do.
        auto* item = static_cast<DrawQueueItemTexturedRect*>(
            m_storage.allocate(sizeof(DrawQueueItemTexturedRect) * count, alignof(DrawQueueItemTexturedRect)));
        // Copied: the items written below might otherwise be taken to change it.
        const Point shift = offset;
        for (const PlainRect *r = rects, *end = rects + count; r != end; ++r, ++item, ++entry) {
            m_held.hold(r->texture);
            new (item) DrawQueueItemTexturedRect(DrawQueueItem::QueueHeld(), r->dest.translated(shift), r->texture,
                                                 r->src, r->color);
            *entry = reinterpret_cast<uintptr_t>(item) | kPlainRect;
        }
        m_items.added(count);
    }

    // A plain white rectangle in less than half the room, for callers that keep thousands of them:
    // the corners (x1, y1, x2, y2) of dest relative to a point, then those of src, each kept as
    // kShortBias more than it is in 16 bits (widening them is then a zero extension, and the bias goes
    // with the point). fromPlain is false for a rectangle that has no such form (another colour, a
    // corner beyond 16 bits).
    static constexpr int kShortBias = 32768;
    struct ShortRect
    {
        uint16 corners[8];
        Texture* texture;

        static bool fromPlain(const PlainRect& rect, const Point& origin, ShortRect& out);
        Rect dest(const Point& origin) const { return corner(0, origin.x, origin.y); }
        Rect src() const { return corner(4, 0, 0); }
        PlainRect toPlain(const Point& origin) const { return {dest(origin), texture, src(), Color::white}; }

    private:
        Rect corner(int first, int x, int y) const
        {
            return Rect::fromCorners(x + corners[first] - kShortBias, y + corners[first + 1] - kShortBias,
                                     x + corners[first + 2] - kShortBias, y + corners[first + 3] - kShortBias);
        }
    };
    // addPlainRects for short rectangles, dest relative to offset. Inline for the same reason; the
    // eight corners are widened in two steps where the processor can. The run is written without a
    // call (room is made and textures are held out of line, before and after it), so that a caller
    // appending its run last needs no registers saved.
    [[gnu::always_inline]] void addShortRects(const ShortRect* rects, size_t count, const Point& offset)
    {
        if (count == 0) return;
        constexpr size_t kItem = sizeof(DrawQueueItemTexturedRect);
        void* room;
        if (m_items.room() < count || !m_storage.tryAllocate(kItem * count, alignof(DrawQueueItemTexturedRect), room))
            [[unlikely]]
            return addShortRectsMakingRoom(rects, count, offset);
        const bool unheld = writeShortRects(rects, count, offset, m_items.next(),
                                            static_cast<DrawQueueItemTexturedRect*>(room));
        m_items.added(count);
        // Nothing reads the items before the frame ends: their textures may be held after them.
        if (unheld) [[unlikely]]
            holdShortRectTextures(rects, count);
    }

    void addCondition(DrawQueueCondition* condition);
    void addFilledRect(const Rect& rect, const Color& color);
    // Nothing when two of the points are equal.
    void addFilledTriangle(const Point& a, const Point& b, const Point& c, const Color& color);
    // Through the text cache: the item holds the key of the layout, not the glyphs. Nothing without
    // a font or text.
    void addText(const BitmapFontPtr& font, const std::string& text, const Rect& rect, Fw::AlignmentFlag align,
                 const Color& color, bool shadow);
    // The same for a text its caller records again and again, through the caller's memo.
    void addText(const BitmapFontPtr& font, const std::string& text, const Rect& rect, Fw::AlignmentFlag align,
                 const Color& color, bool shadow, TextLayoutMemo& memo);
    // The layout a memo holds, current by g_textCache.isCurrent, at point: no look-up, and the queue
    // holds the font texture's reference. Inline: item widgets record their counts through it every
    // frame.
    [[gnu::always_inline]] void addText(const TextLayoutMemo& memo, const Point& point, const TexturePtr& fontTexture,
                                        const Color& color, bool shadow)
    {
        Texture* raw = fontTexture.get();
        m_held.hold(raw);
        TextRenderCache* entry = memo.entry.get();
        if (entry && entry->heldByQueue.load(std::memory_order_relaxed) != m_held.serial()) holdText(memo.entry);
        // The queue holds both the texture and the layout, so the item counts no reference (its pointer
        // to the layout has no owner) and, like a plain rectangle, is freed with the storage unrun.
        auto* item = new (m_storage.allocate(sizeof(DrawQueueItemText), alignof(DrawQueueItemText)))
            DrawQueueItemText(DrawQueueItem::QueueHeld(), point, raw, TextRenderCachePtr(TextRenderCachePtr(), entry),
                              memo.key, shadow, color);
        m_items.push_back(reinterpret_cast<uintptr_t>(item));
    }
    void addColoredText(const BitmapFontPtr& font, const std::string& text, const Rect& rect, Fw::AlignmentFlag align,
                        const ColorRuns& colors, bool shadow);
    // Map queues: the items are drawn into a frame buffer of `size`, whose `src` part goes onto
    // `dest`. Sides above 2048 halve the scale until they fit. A second call starts a second map's
    // frame: the items recorded from then on go into a frame buffer of their own.
    void setFrameBuffer(const Rect& dest, const Size& size, const Rect& src);
    // Narrows the screen rectangle that the frame buffers from index `fromFrame` on are shown within.
    // The queue's items lie in the buffer's own pixels, where a screen clip would cut the wrong part
    // of the picture.
    void clipFrameBuffer(const Rect& clip, size_t fromFrame = 0);
    // Rescales the textured rectangles recorded from index `first` into rect: the box around them
    // all (wholeBox), or two sprites a side around the outfits' centre (without a sprite size,
    // nothing changes).
    void fitInRect(const Rect& rect, size_t first, bool wholeBox);

    // Replay (render thread): part 0 all items, 1 those before the split index, 2 the rest. Ends with
    // the painter's resolution restored and its state reset, and one GL error check.
    void draw(uint8 part = 0);

    // Whether drawing `other` puts the same picture on its target as drawing this queue: the same
    // frame-buffer fields (never with a shader, whose time moves on), and items and conditions that
    // each draw like their counterparts.
    bool drawsLike(const DrawQueue& other) const;

    size_t size() const { return m_items.size(); }
    // A number no other queue of the program's run has: recorders key what they check once per
    // recording by it.
    uint64 serial() const { return m_held.serial(); }
    DrawQueueItem* getItem(size_t index) const { return itemAt(m_items[index]); }
    size_t conditionCount() const { return m_conditions.size(); }
    const DrawQueueCondition* getCondition(size_t index) const { return m_conditions[index].get(); }

    size_t getSplitIndex() const { return m_splitIndex; }
    void setSplitIndex(size_t index) { m_splitIndex = index; }
    // The last map frame's.
    const std::string& getShader() const { return m_frame.shader; }
    void setShader(const std::string& shader) { m_frame.shader = shader; }
    bool hasFrameBuffer() const { return m_useFrameBuffer; }
    // The last frame's (the only one's, with one map).
    const Size& getFrameBufferSize() const { return m_frame.size; }
    const Rect& getFrameBufferDest() const { return m_frame.dest; }
    const Rect& getFrameBufferSrc() const { return m_frame.src; }
    // When clipped, an invalid rectangle means that nothing of the buffer shows.
    bool isFrameBufferClipped() const { return m_frame.clipped; }
    const Rect& getFrameBufferClip() const { return m_frame.clip; }
    float getScale() const { return m_frame.scale; }

    // One map's frame buffer: its items run from `first` up to the next frame's first.
    struct MapFrame
    {
        size_t first = 0;
        Size size{-1, -1};
        Rect dest{0, 0, 0, 0};
        Rect src{0, 0, 0, 0};
        Rect clip{0, 0, 0, 0};
        bool clipped = false;
        float scale = 1.0f;
        std::string shader;
        bool operator==(const MapFrame&) const = default;
    };
    size_t mapFrameCount() const { return m_useFrameBuffer ? m_earlierFrames.size() + 1 : 0; }
    const MapFrame& mapFrame(size_t index) const
    {
        return index < m_earlierFrames.size() ? m_earlierFrames[index] : m_frame;
    }
    // Replay (render thread) of one frame's items, into the frame buffer bound by the caller.
    void drawMapFrame(size_t index);

    static void setSpriteSizeFunction(SpriteSizeFunction function) { s_spriteSize.store(function); }

private:
    // The conditions in the order replay starts them.
    void sortConditions();
    // Items first to last (excluded), drawn shrunk by a scale below 1.
    void drawRange(size_t first, size_t last, float scale);
    void replay(size_t first, size_t last);
    // A flush after an item that left more than this in the batch keeps batches moderate.
    static constexpr int kFlushAbove = 0x7fff;
    // Items and their textures may be scattered objects that the driver's copy of the previous batch
    // pushed out of the cache: replay fetches a few items ahead, and the textures of nearer ones.
    static constexpr size_t kPrefetchItems = 8, kPrefetchTextures = 4;
    void prefetchAhead(size_t i, size_t last) const
    {
        if (i + kPrefetchItems < last) stdext::prefetch(itemAt(m_items[i + kPrefetchItems]));
        if (i + kPrefetchTextures < last) stdext::prefetch(itemAt(m_items[i + kPrefetchTextures])->getTexture().get());
    }
    // Batches the plain rectangles from `first` on, up to `end` or an item that needs more than its
    // texture's known atlas place; the index of the first item left.
    size_t batchPlainRects(size_t first, size_t end);
    // The run's items written at item and their entries at entry; true when a texture of theirs is not
    // held yet. Calls nothing.
    [[gnu::always_inline]] bool writeShortRects(const ShortRect* rects, size_t count, const Point& offset,
                                                uintptr_t* entry, DrawQueueItemTexturedRect* item) const
    {
#if defined(__SSE2__)
        static_assert(sizeof(Rect) == sizeof(__m128i) && std::is_trivially_copyable_v<Rect>);
        const __m128i zero = _mm_setzero_si128();
        const __m128i destShift = _mm_setr_epi32(offset.x - kShortBias, offset.y - kShortBias,
                                                 offset.x - kShortBias, offset.y - kShortBias);
        const __m128i srcShift = _mm_set1_epi32(-kShortBias);
#endif
        bool unheld = false;
        for (const ShortRect *r = rects, *end = rects + count; r != end; ++r, ++item, ++entry) {
            unheld |= !m_held.isHeld(r->texture);
#if defined(__SSE2__)
            const __m128i corners = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r->corners));
            const Rect dest = std::bit_cast<Rect>(_mm_add_epi32(_mm_unpacklo_epi16(corners, zero), destShift));
            const Rect src = std::bit_cast<Rect>(_mm_add_epi32(_mm_unpackhi_epi16(corners, zero), srcShift));
#else
            const Rect dest = r->dest(offset), src = r->src();
#endif
            new (item) DrawQueueItemTexturedRect(DrawQueueItem::QueueHeld(), dest, r->texture, src, Color::white);
            *entry = reinterpret_cast<uintptr_t>(item) | kPlainRect;
        }
        return unheld;
    }
    // addShortRects when the item list or the storage has no room left for the run.
    [[gnu::noinline]] void addShortRectsMakingRoom(const ShortRect* rects, size_t count, Point offset);
    [[gnu::noinline]] void holdShortRectTextures(const ShortRect* rects, size_t count);
    // Takes a reference to a memo's layout for the queue, once per queue.
    void holdText(const TextRenderCachePtr& entry);
    void fitWholeBox(const Rect& rect, size_t first);
    void fitOutfits(const Rect& rect, size_t first);

    // Blocks of raw memory handed out in order; given back whole with the queue, to a pool that the
    // next queues take them from (they are then still in the cache).
    class Storage
    {
    public:
        Storage() = default;
        Storage(const Storage&) = delete;
        Storage& operator=(const Storage&) = delete;
        ~Storage();

        // Inline: every append comes here, where a call would cost as much as the bump.
        [[gnu::always_inline]] void* allocate(size_t size, size_t alignment)
        {
            const uintptr_t at = (m_next + alignment - 1) & ~uintptr_t(alignment - 1);
            if (at + size > m_end) return allocateInNewBlock(size, alignment);
            m_next = at + size;
            return reinterpret_cast<void*>(at);
        }

        // allocate when the current block has the room; else false.
        [[gnu::always_inline]] bool tryAllocate(size_t size, size_t alignment, void*& out)
        {
            const uintptr_t at = (m_next + alignment - 1) & ~uintptr_t(alignment - 1);
            if (at + size > m_end) return false;
            m_next = at + size;
            out = reinterpret_cast<void*>(at);
            return true;
        }

    private:
        void* allocateInNewBlock(size_t size, size_t alignment);

        std::vector<std::byte*> m_blocks;
        std::vector<std::byte*> m_bigBlocks;
        uintptr_t m_next = 0;
        uintptr_t m_end = 0;
    };

    // The textures of queue-held items, one reference each. A texture marked with the queue's number
    // is held already; another queue recording in between may make it appear twice, each time with
    // its own reference.
    class HeldTextures
    {
    public:
        HeldTextures();
        HeldTextures(const HeldTextures&) = delete;
        HeldTextures& operator=(const HeldTextures&) = delete;
        ~HeldTextures();

        void hold(Texture* texture)
        {
            if (!isHeld(texture)) add(texture);
        }
        // Null counts as held: there is nothing to hold.
        bool isHeld(const Texture* texture) const
        {
            return !texture || texture->heldByQueue.load(std::memory_order_relaxed) == m_serial;
        }
        uint64 serial() const { return m_serial; }

    private:
        void add(Texture* texture);

        uint64 m_serial;
        std::vector<Texture*> m_textures;
    };

    // Every item in drawing order; those given with add are owned by m_added, the others live in
    // m_storage, and of these the kinds with members to destroy are listed in m_owned. Entries are
    // addresses; a queue-held textured rectangle's has its lowest bit set (items are 8-aligned), so
    // that replay writes runs of them without a virtual call each.
    static constexpr uintptr_t kPlainRect = 1;
    static DrawQueueItem* itemAt(uintptr_t entry) { return reinterpret_cast<DrawQueueItem*>(entry & ~kPlainRect); }
    DrawQueueItemList m_items;
    std::vector<std::unique_ptr<DrawQueueItem>> m_added;
    std::vector<DrawQueueItem*> m_owned;
    Storage m_storage;
    HeldTextures m_held;
    // The text layouts of memo-recorded texts, each held once (as m_held holds textures): their items
    // point at them without a reference of their own and are never destroyed.
    std::vector<TextRenderCachePtr> m_heldTexts;
    std::vector<std::unique_ptr<DrawQueueCondition>> m_conditions;
    // The last map frame, and those of the maps recorded before it.
    MapFrame m_frame;
    std::vector<MapFrame> m_earlierFrames;
    size_t m_splitIndex = 0;
    bool m_useFrameBuffer = false;
    // Replay's scratch: the conditions sorted, and those started and not yet ended.
    std::vector<DrawQueueCondition*> m_order;
    std::vector<DrawQueueCondition*> m_active;

    static inline std::atomic<SpriteSizeFunction> s_spriteSize{nullptr};
};

// The queue being recorded (logic thread only).
extern DrawQueuePtr g_drawQueue;
