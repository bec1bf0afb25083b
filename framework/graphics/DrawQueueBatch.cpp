// Items into the draw batch: filled shapes directly, textured ones through the atlas.
#include <framework/graphics/Atlas.h>
#include <framework/graphics/DrawBatch.h>
#include <framework/graphics/DrawQueueItem.h>

namespace {

// Batching callers key atlas places by the texture's unique id plus this.
constexpr size_t kAtlasIdOffset = 100;
// Room checks: a rectangle needs six vertices, and count may never pass the batch's size.
constexpr int kMaxCountBeforeRect = 0xfff9;
constexpr int kMaxCountAfterCoords = 0xffff;

bool coordsFit(const QuadBuffer& coords)
{
    return g_drawBatch.count() + static_cast<int64>(coords.getVertexArray().count() / 2) <= kMaxCountAfterCoords;
}

} // namespace

bool DrawQueueItem::placeInAtlas(Point& location)
{
    if (!m_texture || !m_texture->isCacheable()) return false;
    m_texture->update();
    bool isNew = false;
    location =
        g_atlas.place(static_cast<size_t>(m_texture->getUniqueId()) + kAtlasIdOffset, m_texture->getSize(), isNew);
    if (location.x < 0) return false;
    if (isNew) {
        g_drawBatch.bindAtlas();
        cache(location);
    }
    return true;
}

bool DrawQueueItemTexturedRect::batch()
{
    // An inverted rectangle would come out mirrored from the batch: it draws nothing, as directly.
    if (!m_dest.isValid() || !m_src.isValid()) return true;
    if (m_dest.right() - m_dest.left() > m_src.right() - m_src.left() ||
        m_dest.bottom() - m_dest.top() > m_src.bottom() - m_src.top())
        return false;
    Point location;
    if (!placeInAtlas(location)) return false;
    if (g_drawBatch.count() > kMaxCountBeforeRect) return false;
    g_drawBatch.addTexturedRect(m_dest, m_src.translated(location), m_color);
    return true;
}

bool DrawQueueItemTextureCoords::batch()
{
    Point location;
    if (!placeInAtlas(location)) return false;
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
