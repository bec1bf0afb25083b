#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <vector>
#include <framework/core/EventDispatcher.h>
#include <framework/graphics/Graphics.h>
#include <framework/graphics/Image.h>
#include <framework/graphics/Texture.h>
#include <framework/graphics/gl.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/Stats.h>
#include <framework/stdext/format.h>

namespace {

std::atomic<int> s_textureCounter{1};

// ---- slabs ----

// A slot holds a texture of any kind (the largest is the animated one); a texture's fields that
// batching reads share the slot's first cache line.
constexpr size_t kSlotSize = 256, kSlotsPerSlab = 64, kSlotAlignment = 64;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUseSlabs = false; // the sanitizer keeps watching each texture's memory
#else
constexpr bool kUseSlabs = true;
#endif

// Never destroyed: textures may die after static destruction began. Slabs are kept for good.
struct Slabs
{
    std::mutex mutex;
    std::vector<void*> free;
    size_t slots = 0;
};

Slabs& slabs()
{
    static Slabs* const s = new Slabs;
    return *s;
}

int nextUniqueId()
{
    return s_textureCounter.fetch_add(1);
}

// GL names die on the render thread, wherever the texture itself dies.
void postDeletion(const char* name, uint32 id)
{
    g_graphicsDispatcher.addEvent(name, [id] {
        if (g_graphics.isAlive()) {
            const GLuint glId = id;
            glDeleteTextures(1, &glId);
        }
    });
}

GLenum pixelFormat(int bpp)
{
    switch (bpp) {
    case 1:
        return GL_LUMINANCE;
    case 2:
        return GL_LUMINANCE_ALPHA;
    case 3:
        return GL_RGB;
    case 4:
        return GL_RGBA;
    default:
        return 0;
    }
}

} // namespace

void* Texture::operator new(size_t size)
{
    if (!kUseSlabs || size > kSlotSize) return ::operator new(size);
    Slabs& s = slabs();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.free.empty()) {
        // Room for every slot up front, so that a delete never allocates.
        s.free.reserve(s.slots + kSlotsPerSlab);
        auto* slab =
            static_cast<std::byte*>(::operator new(kSlotSize * kSlotsPerSlab, std::align_val_t(kSlotAlignment)));
        s.slots += kSlotsPerSlab;
        // Handed out in address order.
        for (size_t i = kSlotsPerSlab; i-- > 0;)
            s.free.push_back(slab + i * kSlotSize);
    }
    void* slot = s.free.back();
    s.free.pop_back();
    return slot;
}

void Texture::operator delete(void* p, size_t size) noexcept
{
    if (!kUseSlabs || size > kSlotSize) {
        ::operator delete(p);
        return;
    }
    Slabs& s = slabs();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.free.push_back(p);
}

Texture::Texture(const Size& size, bool smooth, bool upsideDown)
    : m_uniqueId(nextUniqueId()), m_smooth(smooth), m_upsideDown(upsideDown)
{
    setupSize(size);
    g_stats.addTexture();
}

Texture::Texture(const ImagePtr& image, bool buildMipmaps, bool compress, bool smooth)
    : m_uniqueId(nextUniqueId()), m_smooth(smooth)
{
    g_stats.addTexture();
    if (!image) {
        g_logger.fatal("Texture can't be created with null image!");
        return;
    }
    m_image = image;
    setupSize(image->getSize());
}

Texture::~Texture()
{
    if (m_id != 0) postDeletion("~Texture", m_id);
    m_image.reset();
    g_stats.removeTexture();
}

void Texture::setupSize(const Size& size)
{
    const int max = g_graphics.getMaxTextureSize();
    if (size.width() > max || size.height() > max)
        g_logger.fatal(stdext::format("Tried to create texture with size %ix%i while maximum texture size is %ix%i",
                                      size.width(), size.height(), max, max));
    // Written only when it changes: the logic thread reads the size of a texture (a light map) that
    // the render thread replaces with one of the same size every frame.
    if (size == getSize()) return;
    m_size.store(packSize(size), std::memory_order_relaxed);
    m_transformMatrix = textureMatrix(size, m_upsideDown);
}

Matrix3 Texture::textureMatrix(const Size& size, bool upsideDown)
{
    const float w = 1.0f / static_cast<float>(size.width());
    const float h = 1.0f / static_cast<float>(size.height());
    if (upsideDown) return {w, 0, 0, 0, -h, 0, 0, 1, 1};
    return {w, 0, 0, 0, h, 0, 0, 0, 1};
}

void Texture::replace(const ImagePtr& image)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_uniqueId = nextUniqueId();
    if (const uint32 id = m_id.exchange(0)) postDeletion("replace", id);
    if (!image) {
        g_logger.fatal("Texture can't be replaced with null image!");
        return;
    }
    m_image = image;
    setupSize(image->getSize());
    m_needsUpdate = true;
}

void Texture::update()
{
    // Every batched draw comes here: an uploaded texture with nothing changed takes no lock. A
    // concurrent replace clears the id first, so the next update sees it.
    if (m_id.load(std::memory_order_acquire) != 0 && !m_needsUpdate.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_id != 0 && !m_needsUpdate) return;
    // The painter remembers what it bound on unit 0, and the extra units belong to the programs.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    if (m_id == 0) upload();
    applyParameters();
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

void Texture::upload()
{
    GLuint id = 0;
    glGenTextures(1, &id);
    m_id = id;
    glBindTexture(GL_TEXTURE_2D, id);
    if (m_image) {
        setupSize(m_image->getSize());
        // An image's rows follow each other unpadded; GL's default of 4-byte rows would shift every row
        // of 1, 2 or 3 bytes per pixel whose width is not a multiple of 4, and read past the pixels.
        // Nothing else here unpacks pixels, so the setting is not put back.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (int level = 0;; ++level) {
            glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, m_image->getWidth(), m_image->getHeight(), 0,
                         pixelFormat(m_image->getBpp()), GL_UNSIGNED_BYTE, m_image->getPixelData());
            if (!m_buildMipmaps || m_image->getBpp() != 4 || !m_image->nextMipmap()) break;
        }
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, getWidth(), getHeight(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    m_image.reset();
    m_needsUpdate = true;
    g_graphics.checkGlError("update", __FILE__, __LINE__);
}

void Texture::applyParameters()
{
    glBindTexture(GL_TEXTURE_2D, m_id);
    const GLint wrap = m_repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    if (m_smooth) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, m_hasMipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, m_hasMipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    m_transformMatrix = textureMatrix(getSize(), m_upsideDown);
    m_needsUpdate = false;
    g_graphics.checkGlError("update", __FILE__, __LINE__);
}

void Texture::setUpsideDown(bool upsideDown)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_upsideDown == upsideDown) return;
    m_upsideDown = upsideDown;
    m_needsUpdate = true;
}

void Texture::setSmooth(bool smooth)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_smooth == smooth) return;
    m_smooth = smooth;
    m_needsUpdate = true;
}

void Texture::setRepeat(bool repeat)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_repeat == repeat) return;
    m_repeat = repeat;
    m_needsUpdate = true;
}

bool Texture::buildHardwareMipmaps()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_buildMipmaps = true;
    return true;
}
