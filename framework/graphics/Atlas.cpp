/*
 * Hands out square blocks from per-class free lists and copies textures into the two layers. A
 * lookup miss goes to placeNew, which takes a block, splitting a larger one when its class is
 * empty, and records the place for later lookups. Fonts go through findFontSpace, which first
 * collects the blocks of destroyed fonts and then draws the texture in itself. A layer 0 block
 * comes back only when the whole layer is reset, and the epoch tells holders of old places so.
 * Changes to the free lists are followed by publishCounts, since other threads read just those
 * counts.
 */
#include <algorithm>
#include <bit>
#include <framework/graphics/Atlas.h>
#include <framework/graphics/FrameBuffer.h>
#include <framework/graphics/Graphics.h>
#include <framework/graphics/Painter.h>
#include <framework/graphics/Texture.h>
#include <framework/graphics/gl.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <mutex>

Atlas g_atlas;

namespace {

constexpr int kTexturesLayer = 0;
constexpr int kFontsLayer = 1;
// Class 6, the 2048 block, has no larger class to be cut from, so 5 is the last class that
// splitting can fill.
constexpr int kLargestSplitClass = 5;
constexpr int kMaxAtlasSize = 4096;

int edgeOf(int sizeClass)
{
    return 32 << sizeClass;
}

// The smallest class whose block holds `edge`; -1 above 2048.
int classOf(int edge)
{
    // A texture takes a whole block of its class: an edge of 33 misses class 0 and gets class 1, a
    // 64 pixel block.
    for (int c = 0; c < Atlas::kClasses; ++c)
        if (edge <= edgeOf(c)) return c;
    return -1;
}

} // namespace

void Atlas::init()
{
    const int max = g_graphics.getMaxTextureSize();
    GLint driverMax = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &driverMax);
    // Blocks are laid out in 2048 squares and the font layer is 2048 a side: nothing smaller works.
    const int limit = std::min(max, static_cast<int>(driverMax));
    if (limit < kBlockEdge) {
        g_logger.fatal(stdext::format("[Atlas] The texture atlas needs textures of %ix%i, but this device allows at "
                                      "most %ix%i",
                                      kBlockEdge, kBlockEdge, limit, limit));
        return;
    }
    const int size = max >= kMaxAtlasSize ? kMaxAtlasSize : max;
    m_size = size;
    g_logger.info(stdext::format("[Atlas] Texture size is: %ix%i (max: %ix%i)", size, size, max, max));
    // Must be set before reset: resetLayer leaves the free lists alone while this is false.
    m_initialized = true;
    reset();
}

const FrameBufferPtr& Atlas::ensureLayer(int layer)
{
    FrameBufferPtr& frameBuffer = m_layers[layer];
    if (frameBuffer || !m_initialized) return frameBuffer;
    // Layer 0 keeps the pool's default smoothing; font texels are never filtered.
    frameBuffer = g_framebuffers.createFrameBuffer();
    if (layer == kFontsLayer) frameBuffer->setSmooth(false);
    const int edge = layerEdge(layer);
    frameBuffer->resize(Size(edge, edge));
    // Binding on unit 6 or 7 and then returning to unit 0 keeps later ordinary binds from
    // replacing the layer's texture.
    glActiveTexture(GL_TEXTURE6 + layer);
    glBindTexture(GL_TEXTURE_2D, frameBuffer->getTexture()->getId());
    glActiveTexture(GL_TEXTURE0);
    frameBuffer->bind();
    g_painter->clear(Color(0.0f, 0.0f, 0.0f, 0.0f));
    frameBuffer->release();
    return frameBuffer;
}

int Atlas::layerEdge(int layer) const
{
    return layer == kTexturesLayer ? m_size.load() : kBlockEdge;
}

void Atlas::terminate()
{
    for (FrameBufferPtr& layer : m_layers)
        layer.reset();
    if (m_readFbo != 0) {
        const GLuint fbo = m_readFbo;
        glDeleteFramebuffers(1, &fbo);
        m_readFbo = 0;
    }
    m_places.clear();
    m_initialized = false;
    // Fonts may outlive the atlas; the new filling number makes their blocks count as stale when
    // they are given back.
    ++m_fontsFilling;
}

const TexturePtr& Atlas::layerTexture(int layer)
{
    // The function returns a reference, so the null case needs an object that outlives the call.
    static const TexturePtr none;
    const FrameBufferPtr& frameBuffer = ensureLayer(layer);
    return frameBuffer ? frameBuffer->getTexture() : none;
}

const TexturePtr& Atlas::getTexture()
{
    return layerTexture(kTexturesLayer);
}

const TexturePtr& Atlas::getFontTexture()
{
    return layerTexture(kFontsLayer);
}

bool Atlas::isFontTexture(const TexturePtr& texture) const
{
    return texture && m_layers[kFontsLayer] && texture == m_layers[kFontsLayer]->getTexture();
}

void Atlas::resetLayer(int layer)
{
    if (layer == kFontsLayer) ++m_fontsFilling; // blocks taken before are no longer handed back
    if (!m_initialized) return;
    for (auto& list : m_freeBlocks[layer])
        list.clear();
    const int edge = layerEdge(layer);
    auto& largest = m_freeBlocks[layer][kClasses - 1];
    // Tiles the layer with 2048 blocks, the diagonal one first and then its mirrored pairs. An
    // edge of 4096 gives (0,0), (2048,2048), (2048,0), (0,2048); the font layer gets just (0,0).
    for (int a = 0; a < edge; a += kBlockEdge) {
        largest.emplace_back(a, a);
        for (int b = 0; b < a; b += kBlockEdge) {
            largest.emplace_back(a, b);
            largest.emplace_back(b, a);
        }
    }
    publishCounts(layer);

    // A layer not made yet is cleared when it is made.
    if (const FrameBufferPtr& frameBuffer = m_layers[layer]) {
        frameBuffer->bind();
        g_painter->clear(Color(0.0f, 0.0f, 0.0f, 0.0f));
        frameBuffer->release();
    }
}

// Fills the list of sizeClass with four quadrants of one block of the next class, splitting
// upwards by recursion when that class is empty too. With only a 2048 block free, a request for
// class 4 cuts it into four of 1024 and one of those into four of 512, leaving three of 1024. On
// failure no list has changed. The caller keeps sizeClass at 5 or below, because next is used as
// an index.
bool Atlas::splitBlock(int layer, int sizeClass)
{
    const int next = sizeClass + 1;
    if (m_freeBlocks[layer][next].empty()) {
        if (layer > kFontsLayer || next > kLargestSplitClass || !splitBlock(layer, next)) return false;
    }
    const Point block = takeBlock(layer, next);
    const int s = edgeOf(sizeClass);
    auto& list = m_freeBlocks[layer][sizeClass];
    list.emplace_back(block.x, block.y);
    list.emplace_back(block.x, block.y + s);
    list.emplace_back(block.x + s, block.y);
    list.emplace_back(block.x + s, block.y + s);
    return true;
}

bool Atlas::splitBlockChecked(int layer, int sizeClass)
{
    if (layer < 0 || layer > kFontsLayer || sizeClass < 0 || sizeClass > kLargestSplitClass) return false;
    const bool split = splitBlock(layer, sizeClass);
    publishCounts(layer);
    return split;
}

// The list must not be empty, so callers check it or split first. Publishing the new count is also
// left to them.
Point Atlas::takeBlock(int layer, int sizeClass)
{
    auto& list = m_freeBlocks[layer][sizeClass];
    const Point block = list.front();
    list.pop_front();
    return block;
}

Point Atlas::placeNew(size_t id, const Size& textureSize, bool& isNew)
{
    // The postponed reset runs here, before a block is taken, so the place returned below belongs
    // to the new epoch. Without counted frames m_resetsLeft stays at -1 and resets are unlimited.
    if (m_resetPending) {
        resetTextures();
        if (m_resetsLeft > 0) --m_resetsLeft;
    }

    const int edge = std::max(textureSize.width(), textureSize.height());
    const int sizeClass = classOf(edge);
    // This test must come before sizeClass is used as an index, since an edge above 2048 gives -1.
    // The longer side decides: a 300x20 texture needs a 512 block, and is refused when the layer
    // is only 2048.
    const bool tooLarge = edge > kMaxPlacedEdge || (m_size == kBlockEdge && edge > kMaxPlacedEdge / 2);
    if (tooLarge) {
        isNew = false;
        return Point(-1, -1);
    }
    if (m_freeBlocks[kTexturesLayer][sizeClass].empty() && !splitBlock(kTexturesLayer, sizeClass)) {
        isNew = false;
        // A frame whose textures outgrow the layer empties it once; the rest are drawn directly,
        // and the next frame starts from what this one used last.
        if (m_resetsLeft != 0) m_resetPending = true;
        return Point(-1, -1);
    }
    const Point location = takeBlock(kTexturesLayer, sizeClass);
    publishCounts(kTexturesLayer);
    // Recorded before the texels are there: later calls for this id find the place and leave isNew
    // alone, so the caller has to copy on this one.
    m_places.add(id, location);
    ensureLayer(kTexturesLayer); // the caller copies the texture in now
    isNew = true;
    return location;
}

namespace {
// The blocks of fonts gone, until the next font copy takes them back. Never destroyed: fonts held by
// other globals go while the program ends.
struct GivenBackFontBlocks
{
    std::mutex mutex;
    std::vector<Atlas::FontBlock> blocks;
};
GivenBackFontBlocks& givenBackFontBlocks()
{
    static auto* given = new GivenBackFontBlocks;
    return *given;
}
} // namespace

// Only queues the block under the mutex, because the free lists belong to the render thread. A
// font that never got a block has class -1 and is skipped.
void Atlas::giveBackFontBlock(const FontBlock& block)
{
    if (block.sizeClass < 0) return;
    GivenBackFontBlocks& given = givenBackFontBlocks();
    std::lock_guard lock(given.mutex);
    given.blocks.push_back(block);
}

void Atlas::takeBackFontBlocks()
{
    std::vector<FontBlock> blocks;
    {
        GivenBackFontBlocks& given = givenBackFontBlocks();
        std::lock_guard lock(given.mutex);
        // Swapping empties the shared list in one step, so the lock is not held while the free
        // lists change.
        blocks.swap(given.blocks);
    }
    // A block from an earlier filling is dropped: the reset already put its area back as part of a
    // 2048 block, and adding it again would hand the same pixels to two fonts.
    for (const FontBlock& block : blocks)
        if (block.filling == m_fontsFilling) m_freeBlocks[kFontsLayer][block.sizeClass].push_back(block.location);
    if (!blocks.empty()) publishCounts(kFontsLayer);
}

Point Atlas::findFontSpace(const TexturePtr& fontTexture)
{
    // The block is forgotten on return, so space taken this way stays in use until layer 1 is
    // emptied.
    FontBlock block;
    return findFontSpace(fontTexture, block);
}

Point Atlas::findFontSpace(const TexturePtr& fontTexture, FontBlock& block)
{
    // Comes before the space check, so that room left by destroyed fonts counts.
    takeBackFontBlocks();
    fontTexture->update();
    const int w = fontTexture->getWidth(), h = fontTexture->getHeight();
    const int sizeClass = classOf(std::max(w, h));
    // Both come from font files: the font is refused, the program goes on.
    if (sizeClass < 0) throw stdext::exception("[Atlas] Too big font texture. Max is 2048x2048");
    if (m_freeBlocks[kFontsLayer][sizeClass].empty() &&
        (sizeClass == kClasses - 1 || !splitBlock(kFontsLayer, sizeClass)))
        throw stdext::exception(
            "[Atlas] Out of space for new fonts, compile with BIG_FONTS or DONT_CACHE_FONTS definition");
    const Point location = takeBlock(kFontsLayer, sizeClass);
    publishCounts(kFontsLayer);
    block = {location, sizeClass, m_fontsFilling};

    const FrameBufferPtr& layer = ensureLayer(kFontsLayer);
    layer->bind();
    // Replace mode overwrites alpha as well; blending would let the texels of a former font in
    // this block show through.
    g_painter->setCompositionMode(Painter::CompositionMode_Replace);
    g_painter->drawTexturedRect(Rect(location, Size(w, h)), fontTexture, Rect(0, 0, w, h));
    layer->release();
    return location;
}

bool Atlas::blitIn(const TexturePtr& texture, const Point& location)
{
    const FrameBufferPtr& layer = m_layers[kTexturesLayer];
    if (!layer || !texture || !(GLEW_VERSION_3_0 || GLEW_ARB_framebuffer_object)) return false;
    texture->update();
    const GLuint id = texture->getId();
    if (id == 0) return false;
    if (m_readFbo == 0) {
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        m_readFbo = fbo;
    }
    // Only the read target changes, so the layer stays the draw target of the blit.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, id, 0);
    // Layer rows count from the bottom: painter row y is GL row size - 1 - y. An image's first row is
    // its top row, a frame buffer's its bottom row.
    const int w = texture->getWidth(), h = texture->getHeight();
    // With a 4096 layer, y 64 and height 32, top is 4032 and the copy fills GL rows 4000 to 4031.
    // Swapping the two destination rows in the second blit flips the image.
    const int x = location.x, top = m_size.load() - location.y;
    if (texture->isUpsideDown())
        glBlitFramebuffer(0, 0, w, h, x, top - h, x + w, top, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    else
        glBlitFramebuffer(0, 0, w, h, x, top, x + w, top - h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Detached so that the read frame buffer keeps no hold on a texture that may be deleted later.
    // The bind after it sets both the read and the draw target back to the layer.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, layer->getFbo());
    return true;
}

void Atlas::bind()
{
    ensureLayer(kTexturesLayer)->bind();
    g_painter->setCompositionMode(Painter::CompositionMode_Replace);
}

void Atlas::release()
{
    m_layers[kTexturesLayer]->release();
}

void Atlas::reset()
{
    resetTextures();
    resetLayer(kFontsLayer);
}

void Atlas::resetTextures()
{
    m_resetPending = false;
    // Skips 0 when the counter wraps.
    if (++m_epoch == 0) m_epoch = 1;
    resetLayer(kTexturesLayer);
    // Every block is free again, so a place kept here would point at pixels soon given to another
    // texture.
    m_places.clear();
}

// The deques cannot be read while another thread changes them, so their sizes are copied into
// atomics. Relaxed order means a reader may see counts from slightly different moments.
void Atlas::publishCounts(int layer)
{
    for (int c = 0; c < kClasses; ++c)
        m_freeCounts[layer][c].store(static_cast<int>(m_freeBlocks[layer][c].size()), std::memory_order_relaxed);
}

// An id already present gets the new location and is not counted twice. With 64 slots, the 33rd id
// makes 66 > 64 and the table grows to 128.
void Atlas::Places::add(size_t id, const Point& location)
{
    // At most half full, so probes stay short and an empty slot always ends a search.
    if ((m_count + 1) * 2 > m_slots.size()) grow();
    const size_t mask = m_slots.size() - 1;
    size_t i = indexOf(id);
    while (m_slots[i].location.x >= 0 && m_slots[i].id != id)
        i = (i + 1) & mask;
    if (m_slots[i].location.x < 0) ++m_count;
    m_slots[i] = {id, location};
}

void Atlas::Places::grow()
{
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(std::max<size_t>(64, old.size() * 2), Slot{});
    // The slot count is a power of two, and the shift keeps just enough high bits to index it: 64
    // slots give 58, leaving 6 bits for 0 to 63. It must be set before the entries are added
    // again, as their slots depend on it.
    m_shift = 64 - std::countr_zero(m_slots.size());
    m_count = 0;
    for (const Slot& slot : old)
        if (slot.location.x >= 0) add(slot.id, slot.location);
}

void Atlas::Places::clear()
{
    // The slots keep their memory, so filling the table again after a reset needs no new growth up
    // to the same size.
    std::fill(m_slots.begin(), m_slots.end(), Slot{});
    m_count = 0;
}

std::string Atlas::getStats() const
{
    // Just after init with a 4096 layer and a maximum of 16384 this reads "0 0 0 0 0 0 4 | 0 0 0 0
    // 0 0 1 | (4096|16384)".
    std::string text;
    for (int layer = 0; layer < kLayers; ++layer) {
        for (int c = 0; c < kClasses; ++c)
            text += std::to_string(m_freeCounts[layer][c].load(std::memory_order_relaxed)) + " ";
        text += "| ";
    }
    return text + "(" + std::to_string(m_size.load()) + "|" + std::to_string(g_graphics.getMaxTextureSize()) + ")";
}
