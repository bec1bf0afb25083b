#pragma once

// The texture atlas (g_atlas): copies of small textures in two frame-buffer layers, so that many of
// them draw in one batched call. Layer 0 (size × size, at most 4096) takes the textures of batched
// draw-queue items and starts again from empty when full; layer 1 (2048 × 2048) takes font textures
// for good. Their textures stay bound on texture units 6 and 7 for the batch program. Space comes in
// square blocks of 32 to 2048 pixels, split into quadrants on demand and never merged.
// Threads: render thread, except getStats (scripts), which reads counts kept for it. Units: pixels.
#include <atomic>
#include <deque>
#include <framework/graphics/declarations.h>
#include <framework/stdext/point.h>
#include <framework/stdext/size.h>
#include <framework/stdext/types.h>
#include <unordered_map>
#include <string>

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
    // cannot hold the layers: that is fatal.
    void init();
    void terminate();

    // The layer-0 place for texture `id` (callers key by unique id + 100), or (-1, -1) when it does
    // not go in. isNew is set true when the caller must copy the texture there now; an existing
    // place leaves it as the caller preset it. A full layer refuses once and is emptied at the next
    // call, forgetting every earlier place.
    Point place(size_t id, const Size& textureSize, bool& isNew);
    // Copies a font texture into layer 1 and returns where. Above 2048 pixels, or without room: fatal.
    Point findFontSpace(const TexturePtr& fontTexture);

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

    // Layer 0's texture (null before init and after terminate).
    const TexturePtr& getTexture() const;
    int getSize() const { return m_size.load(); }

private:
    void resetLayer(int layer);
    bool splitBlock(int layer, int sizeClass);
    // The free blocks of a class, taken from the front.
    Point takeBlock(int layer, int sizeClass);
    void publishCounts(int layer);

    FrameBufferPtr m_layers[kLayers];
    // Looked up once per batched textured item, so hashed.
    std::unordered_map<size_t, Point> m_places;
    std::deque<Point> m_freeBlocks[kLayers][kClasses];
    std::atomic<int> m_freeCounts[kLayers][kClasses] = {};
    std::atomic<int> m_size{0};
    bool m_resetPending = false;
};

extern Atlas g_atlas;
