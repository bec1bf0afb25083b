// Items into the draw batch: filled shapes directly, textured ones through the atlas.
#include <algorithm>
#include <framework/graphics/Atlas.h>
#include <framework/graphics/DrawBatch.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/DrawQueueItem.h>
#include <framework/graphics/TextCache.h>

namespace {

// Batching callers key atlas places by the texture's unique id plus this.
constexpr size_t kAtlasIdOffset = 100;
// A texture's padded place is apart from its plain one.
constexpr size_t kPaddedId = size_t(1) << 62;
// Room checks: a rectangle needs six vertices, and count may never pass the batch's size.
constexpr int kMaxCountBeforeRect = 0xfff9;
constexpr int kMaxCountAfterCoords = 0xffff;

bool coordsFit(const QuadBuffer& coords)
{
    return g_drawBatch.count() + static_cast<int64>(coords.getVertexArray().count() / 2) <= kMaxCountAfterCoords;
}

// The place that an earlier item of this atlas epoch gave the texture, when it needs no update (the
// case of most items of a frame); false sends the item through placeInAtlas.
inline bool knownPlace(const Texture* texture, uint32 epoch, Point& location)
{
    if (!texture || !texture->isCacheable() || !texture->isCurrent()) return false;
    const Texture::AtlasPlace& known = texture->atlasPlace;
    if (known.epoch != epoch || known.uniqueId != texture->getUniqueId()) return false;
    location = known.location;
    return true;
}

// No larger than its source in either direction; sizes taken wide, as a rectangle may span more than
// an int counts.
bool notEnlarged(const Rect& dest, const Rect& src)
{
    return int64(dest.right()) - dest.left() <= int64(src.right()) - src.left() &&
           int64(dest.bottom()) - dest.top() <= int64(src.bottom()) - src.top();
}

// A rectangle the batch takes as it is: valid, and no larger than its source (an inverted one draws
// nothing, a larger one is drawn directly).
bool batchesAsIs(const Rect& dest, const Rect& src)
{
    return dest.isValid() && src.isValid() && notEnlarged(dest, src);
}

// Drawn smaller than its source, a texture that is not smooth shows whole texels directly, where the
// atlas, filtered linearly, would blend neighbouring ones.
bool keepsTexels(const Rect& dest, const Rect& src, const Texture& texture)
{
    return texture.isSmooth() || (int64(dest.right()) - dest.left() == int64(src.right()) - src.left() &&
                                  int64(dest.bottom()) - dest.top() == int64(src.bottom()) - src.top());
}

// A source reaching past its texture is drawn directly: there GL repeats the texture's edge texels,
// where the atlas holds its neighbours' texels or nothing.
bool insideTexture(const Rect& src, const Texture& texture)
{
    return src.left() >= 0 && src.top() >= 0 && src.right() < texture.getWidth() && src.bottom() < texture.getHeight();
}

} // namespace

bool DrawQueueItem::placeInAtlas(Point& location, bool padded)
{
    if (!m_texture || !m_texture->isCacheable()) return false;
    if (!m_texture->isCurrent()) m_texture->update();
    // Most items draw a texture that an earlier item of this atlas epoch placed already.
    Texture::AtlasPlace& known = m_texture->atlasPlace;
    const int uniqueId = m_texture->getUniqueId();
    if (!padded && known.epoch == g_atlas.epoch() && known.uniqueId == uniqueId) {
        location = known.location;
        return true;
    }
    bool isNew = false;
    size_t id = static_cast<size_t>(uniqueId) + kAtlasIdOffset;
    Size size = m_texture->getSize();
    if (padded) {
        id |= kPaddedId;
        size = Size(size.width() + 2, size.height() + 2);
    }
    location = g_atlas.place(id, size, isNew);
    if (location.x < 0) return false;
    if (!padded) known = {location, g_atlas.epoch(), uniqueId};
    if (isNew) {
        g_drawBatch.bindAtlas();
        if (padded)
            cachePadded(location);
        else
            cache(location);
    }
    if (padded) location += Point(1, 1);
    return true;
}

bool DrawQueueItemTexturedRect::batch()
{
    // An inverted rectangle would come out mirrored from the batch: it draws nothing, as directly.
    if (!m_dest.isValid() || !m_src.isValid()) return true;
    if (!notEnlarged(m_dest, m_src)) return false;
    if (!m_texture || !insideTexture(m_src, *m_texture) || !keepsTexels(m_dest, m_src, *m_texture)) return false;
    Point location;
    if (!knownPlace(m_texture.get(), g_atlas.epoch(), location) && !placeInAtlas(location)) return false;
    if (g_drawBatch.count() > kMaxCountBeforeRect) return false;
    g_drawBatch.addTexturedRect(m_dest, m_src.translated(location), m_color);
    return true;
}

size_t DrawQueue::batchPlainRects(size_t first, size_t end)
{
    const uint32 epoch = g_atlas.epoch();
    int count = g_drawBatch.count();
    size_t i = first;
    for (; i < end && (m_items[i] & kPlainRect); ++i) {
        const auto* item = static_cast<const DrawQueueItemTexturedRect*>(itemAt(m_items[i]));
        const Rect& dest = item->getDest();
        const Rect& src = item->getSrc();
        Point location;
        if (!batchesAsIs(dest, src) || !knownPlace(item->getTexture().get(), epoch, location) ||
            !insideTexture(src, *item->getTexture()) || !keepsTexels(dest, src, *item->getTexture()) ||
            count > kMaxCountBeforeRect)
            break;
        g_drawBatch.writeTexturedRect(count, dest, src.translated(location), item->getColor());
        count += 6;
        if (count > kFlushAbove) {
            g_drawBatch.setCount(count);
            g_drawBatch.flush();
            count = g_drawBatch.count();
        }
    }
    g_drawBatch.setCount(count);
    return i;
}

bool DrawQueueItemTextureCoords::batch()
{
    if (m_resampled && m_texture && !isSmooth()) return false;
    if (!m_texture || m_texelsLeft < 0 || m_texelsTop < 0 || m_texelsRight > float(m_texture->getWidth()) ||
        m_texelsBottom > float(m_texture->getHeight()))
        return false;
    Point location;
    if (!placeInAtlas(location, m_enlarged)) return false;
    if (!coordsFit(m_coords)) return false;
    g_drawBatch.addTextureCoords(m_coords, location, m_color);
    return true;
}

bool DrawQueueItemFilledRect::batch()
{
    if (!m_rect.isValid()) return true;
    if (g_drawBatch.count() > kMaxCountBeforeRect) return false;
    g_drawBatch.addFilledRect(m_rect, m_color);
    return true;
}

bool DrawQueueItemFillCoords::batch()
{
    if (!coordsFit(m_coords)) return false;
    g_drawBatch.addFillCoords(m_coords, m_color);
    return true;
}

namespace {

// Whether the text's glyphs can join the batch: its font lies in the atlas's font layer and the batch
// has room for `vertices` more.
bool glyphsFit(const TextRenderCache& entry, int vertices)
{
    return g_atlas.isFontTexture(entry.texture) && g_drawBatch.count() + int64(vertices) <= kMaxCountAfterCoords;
}

} // namespace

bool DrawQueueItemText::batch()
{
    TextRenderCache* entry = g_textCache.prepare(m_entry, m_key);
    if (!entry) return true; // nothing to draw
    const int n = static_cast<int>(entry->coordinates.vertexCount());
    if (!glyphsFit(*entry, m_shadow ? 2 * n : n)) return false;
    if (m_shadow) g_drawBatch.addGlyphs(entry->coordinates, m_point + 1, shadowColor(), 0, n);
    g_drawBatch.addGlyphs(entry->coordinates, m_point, m_color, 0, n);
    return true;
}

bool DrawQueueItemTextColored::batch()
{
    TextRenderCache* entry = g_textCache.prepare(m_entry, m_key);
    if (!entry) return true;
    const int n = static_cast<int>(entry->coordinates.vertexCount());
    if (!glyphsFit(*entry, n)) return false;
    // White when there are no runs; either way as faded as the item.
    if (m_runs.empty()) {
        g_drawBatch.addGlyphs(entry->coordinates, m_point, m_color, 0, n);
        return true;
    }
    const float alpha = m_color.aF();
    // As the painter draws runs: clamped to the glyphs, a run ending before the previous one skipped,
    // and quads after the last run not drawn.
    const int quads = n / 6;
    int previous = 0;
    for (const auto& [end, color] : m_runs) {
        const int clamped = std::clamp(entry->quadsBefore(end), 0, quads);
        if (clamped < previous) continue;
        g_drawBatch.addGlyphs(entry->coordinates, m_point, fadedBy(color, alpha), previous * 6,
                              (clamped - previous) * 6);
        previous = clamped;
    }
    return true;
}
