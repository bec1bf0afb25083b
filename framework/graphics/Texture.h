#pragma once

// A 2D GL texture with the pixels still to upload and its sampling flags. Threads: constructed and
// flagged anywhere (fields only); replace, update and every GL call run on the render thread once the
// texture is drawn (a frame reads its size, matrix and atlas place without a lock), so the texture
// manager's reload hands its replacements over. The size may be read on any thread. GL names are
// deleted through events posted to g_graphicsDispatcher ("~Texture", "replace"), so a texture may die
// on any thread. Units: pixels; time is seconds since the epoch.
#include <atomic>
#include <framework/graphics/declarations.h>
#include <framework/stdext/point.h>
#include <framework/stdext/size.h>
#include <framework/stdext/types.h>
#include <mutex>

class Texture : public stdext::shared_object
{
public:
    // Empty texels of that size (frame buffers pass upsideDown).
    explicit Texture(const Size& size, bool smooth = false, bool upsideDown = false);
    // The image's pixels, uploaded at the first update. buildMipmaps and compress have no effect here.
    explicit Texture(const ImagePtr& image, bool buildMipmaps = false, bool compress = false, bool smooth = false);
    ~Texture() override;

    // Textures live together in slabs of their own: every drawn item reaches its texture, and a frame's
    // few hundred textures then lie on a few pages instead of each beside its own pixels.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size) noexcept;

    virtual void replace(const ImagePtr& image);
    // Render thread: creates the GL texture on first use, then applies changed parameters. When it
    // has to bind, it binds on the active unit and restores the binding it found there.
    virtual void update();
    virtual void setUpsideDown(bool upsideDown);
    virtual void setSmooth(bool smooth);
    virtual void setRepeat(bool repeat);
    virtual bool buildHardwareMipmaps();
    virtual bool isAnimatedTexture() const { return false; }

    uint32 getId() const { return m_id.load(std::memory_order_relaxed); }
    int getUniqueId() const { return m_uniqueId.load(std::memory_order_relaxed); }
    int64 getTime() const { return m_time; }
    void setTime(int64 time) { m_time = time; }
    Size getSize() const { return unpackSize(m_size.load(std::memory_order_relaxed)); }
    int getWidth() const { return getSize().width(); }
    int getHeight() const { return getSize().height(); }
    const Matrix3& getTransformMatrix() const { return m_transformMatrix; }
    bool hasMipmaps() const { return m_hasMipmaps; }
    bool isSmooth() const { return m_smooth; }
    bool isUpsideDown() const { return m_upsideDown; }
    bool isRepeat() const { return m_repeat; }
    bool needsUpdate() const { return m_needsUpdate.load(); }
    bool isCacheable() const { return m_cacheable; }
    void setCacheable(bool cacheable) { m_cacheable = cacheable; }
    // Render thread: update has nothing to do (uploaded, unchanged, not animated).
    bool isCurrent() const
    {
        return !m_animated && m_id.load(std::memory_order_acquire) != 0 &&
               !m_needsUpdate.load(std::memory_order_acquire);
    }

    // The atlas's place of this texture's texels, kept here by batching (render thread only) so that
    // an item finds it without asking the atlas: valid while the atlas is in `epoch` and the texture
    // still has `uniqueId`.
    struct AtlasPlace
    {
        Point location;
        uint32 epoch = 0;
        int uniqueId = 0;
    };
    AtlasPlace atlasPlace;
    // The draw queue that took a reference to this texture last (its serial number), so that a queue
    // takes one for all its items of the texture. Set while recording; relaxed, because each queue
    // only compares it with its own number, which no other queue writes.
    std::atomic<uint64> heldByQueue{0};

    // Texture pixels to 0..1 (rows flipped when upsideDown).
    static Matrix3 textureMatrix(const Size& size, bool upsideDown);

protected:
    void setupSize(const Size& size);

    // What batching reads for every item comes first, to share a cache line.
    std::atomic<uint32> m_id{0};
    std::atomic<int> m_uniqueId{0};
    // Read without the lock by update's fast path.
    std::atomic<bool> m_needsUpdate{true};
    bool m_cacheable = true;
    bool m_animated = false; // every update may show another frame
    // Both sides in one word: the logic thread reads the size of a texture the render thread replaces.
    std::atomic<uint64> m_size{packSize(Size(-1, -1))};
    int64 m_time = 0;
    Matrix3 m_transformMatrix = kIdentity3;
    bool m_hasMipmaps = false;
    bool m_smooth = false;
    bool m_upsideDown = false;
    bool m_repeat = false;
    bool m_buildMipmaps = false;
    ImagePtr m_image;

private:
    static constexpr uint64 packSize(const Size& size)
    {
        return uint64(uint32(size.width())) | uint64(uint32(size.height())) << 32;
    }
    static Size unpackSize(uint64 packed) { return Size(int32(uint32(packed)), int32(uint32(packed >> 32))); }
    void upload();
    void applyParameters();

    std::mutex m_mutex;
};
