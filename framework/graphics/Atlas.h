#pragma once

// The texture atlas (g_atlas): copies of small textures in two frame-buffer layers, so that many of
// them draw in one batched call. Layer 0 (size × size, at most 4096) takes the textures of batched
// draw-queue items and starts again from empty when full; layer 1 (2048 × 2048) takes font textures,
// each block free again once its font is gone. Their textures stay bound on texture units 6 and 7 for
// the batch program. Space comes in square blocks of 32 to 2048 pixels, split into quadrants on demand
// and never merged.
// Threads: render thread, except getStats (scripts), which reads counts kept for it. Units: pixels.
#include <atomic>
#include <cstdint>
#include <deque>
#include <framework/graphics/declarations.h>
#include <framework/stdext/point.h>
#include <framework/stdext/size.h>
#include <framework/stdext/types.h>
#include <string>
#include <vector>

class Atlas
{
public:
    static constexpr int kLayers = 2;
    // Block classes 0..6: edges of 32 << class pixels.
    static constexpr int kClasses = 7;
    static constexpr int kBlockEdge = 2048;
    // Largest texture edge that layer 0 takes (and 256 when the layer is only 2048).
    static constexpr int kMaxPlacedEdge = 512;

    // After the painter and the frame-buffer pool. A device whose textures cannot reach 2048 pixels
    // cannot hold the layers: that is fatal. The layers' frame buffers are made (and cleared) when
    // first needed: layer 0 at the first placement or batch, layer 1 at the first font.
    void init();
    void terminate();

    // The layer-0 place for texture `id` (callers key by unique id + 100), or (-1, -1) when it does
    // not go in. isNew is set true when the caller must copy the texture there now; an existing
    // place leaves it as the caller preset it. A full layer refuses once and is emptied at the next
    // call, forgetting every earlier place.
    Point place(size_t id, const Size& textureSize, bool& isNew)
    {
        // Inline for the common case, a texture placed before: replay asks once per item.
        if (!m_resetPending)
            if (const Point* found = m_places.find(id)) return *found;
        return placeNew(id, textureSize, isNew);
    }
    // Copies a font texture into layer 1 and returns where. Above 2048 pixels, or without room, it throws
    // stdext::exception and copies nothing.
    Point findFontSpace(const TexturePtr& fontTexture);
    // A font's block of layer 1, for giving it back when the font goes: fonts cleared and imported
    // again would otherwise fill the layer and be refused after a number of rounds.
    struct FontBlock
    {
        Point location;
        int sizeClass = -1; // -1: none
        uint64 filling = 0; // the layer's filling it belongs to
    };
    // The same, filling `block` with the block taken.
    Point findFontSpace(const TexturePtr& fontTexture, FontBlock& block);
    // From any thread, even while the program ends (the fonts' destructors): the block is free again
    // at the next font copy, unless layer 1 was emptied since it was taken.
    static void giveBackFontBlock(const FontBlock& block);

    // While layer 0 is the bound target: copies the texture's texels to `location` with a blit,
    // which is no draw call; false (nothing copied) where GL has no blits or the texture no texels.
    bool blitIn(const TexturePtr& texture, const Point& location);
    // The render loop starts each frame so: from then on layer 0 starts again from empty at most
    // once a frame, and a texture that does not fit after that is drawn directly. Until the first
    // frame (tests, tools) a full layer is emptied whenever it fills.
    void beginFrame() { m_resetsLeft = 1; }

    // Layer 0 as the target, copying in replace mode (the painter state is saved until release).
    void bind();
    void release();
    // Empties both layers; resetTextures only layer 0.
    void reset();
    void resetTextures();
    // Splits a block of the next class into the layer's list of `sizeClass`; false out of range.
    bool splitBlockChecked(int layer, int sizeClass);
    // Free blocks per class of layer 0, then of layer 1, then "(size|maximum texture size)".
    std::string getStats() const;

    // Layer 0's texture, made now if it was not yet (null before init and after terminate).
    const TexturePtr& getTexture();
    // Layer 1's texture, which fonts draw from, made now if it was not yet.
    const TexturePtr& getFontTexture();
    // Whether `texture` is the font layer's, without making it.
    bool isFontTexture(const TexturePtr& texture) const;
    bool hasLayer(int layer) const { return m_layers[layer] != nullptr; }
    int getSize() const { return m_size.load(); }
    // Changes whenever layer 0 starts again from empty: a place remembered from an earlier epoch
    // is gone (never 0).
    uint32 epoch() const { return m_epoch; }

private:
    Point placeNew(size_t id, const Size& textureSize, bool& isNew);
    const TexturePtr& layerTexture(int layer);
    // The layer's frame buffer, made and cleared on first use (after init).
    const FrameBufferPtr& ensureLayer(int layer);
    int layerEdge(int layer) const;
    void resetLayer(int layer);
    bool splitBlock(int layer, int sizeClass);
    // The free blocks of a class, taken from the front.
    Point takeBlock(int layer, int sizeClass);
    void publishCounts(int layer);
    // Puts the blocks that fonts gave back into layer 1's free lists.
    void takeBackFontBlocks();

    // Texture ids to their layer-0 places, looked up once per batched textured item: an open-addressing
    // table in one small array, so a lookup is a multiply and mostly one cache line.
    class Places
    {
    public:
        const Point* find(size_t id) const
        {
            if (m_count == 0) return nullptr;
            const size_t mask = m_slots.size() - 1;
            for (size_t i = indexOf(id);; i = (i + 1) & mask) {
                const Slot& slot = m_slots[i];
                if (slot.location.x < 0) return nullptr;
                if (slot.id == id) return &slot.location;
            }
        }
        void add(size_t id, const Point& location);
        void clear();

    private:
        struct Slot
        {
            size_t id = 0;
            Point location{-1, -1}; // x < 0: empty
        };
        // Fibonacci hashing: unique ids come in runs, and the high bits of the product spread them.
        size_t indexOf(size_t id) const
        {
            return static_cast<size_t>((uint64_t(id) * 0x9E3779B97F4A7C15ull) >> m_shift);
        }
        void grow();

        std::vector<Slot> m_slots;
        size_t m_count = 0;
        int m_shift = 64;
    };

    FrameBufferPtr m_layers[kLayers];
    Places m_places;
    std::deque<Point> m_freeBlocks[kLayers][kClasses];
    std::atomic<int> m_freeCounts[kLayers][kClasses] = {};
    std::atomic<int> m_size{0};
    bool m_initialized = false;
    uint32 m_epoch = 1;
    uint64 m_fontsFilling = 1; // counts the times layer 1 was emptied
    int m_resetsLeft = -1; // -1: no frames counted
    uint32 m_readFbo = 0;
    bool m_resetPending = false;
};

extern Atlas g_atlas;
