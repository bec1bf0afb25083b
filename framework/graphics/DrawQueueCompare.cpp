// Whether two recordings draw the same picture, so that the render loop can leave an unchanged frame
// on the screen. Only kinds known here compare, and only with their own exact kind: a subclass (the
// game's items) draws differently unless it says otherwise.
#include <framework/graphics/Atlas.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/Texture.h>
#include <typeinfo>

namespace {

// `other` as T when both are exactly T.
template<class T, class Base> const T* exactly(const T& self, const Base& other)
{
    if (typeid(self) != typeid(T) || typeid(other) != typeid(T)) return nullptr;
    return static_cast<const T*>(&other);
}

// A texture whose texels stay as they are until it is replaced (which marks it for an update).
bool steady(const TexturePtr& texture)
{
    return !texture || (!texture->isAnimatedTexture() && !texture->needsUpdate() && !texture->isUpsideDown());
}

bool sameBase(const DrawQueueItem& a, const DrawQueueItem& b)
{
    return a.getTexture() == b.getTexture() && a.getColor() == b.getColor() && steady(a.getTexture());
}

// Fonts in the atlas's font layer: glyphs once copied there never change.
bool sameTextBase(const DrawQueueItem& a, const DrawQueueItem& b)
{
    if (g_atlas.isFontTexture(a.getTexture()))
        return a.getTexture() == b.getTexture() && a.getColor() == b.getColor();
    return sameBase(a, b);
}

bool sameArray(const VertexArray& a, const VertexArray& b)
{
    if (&a == &b) return true;
    if (a.count() != b.count()) return false;
    for (uint32 i = 0; i < a.count(); ++i)
        if (a.data()[i] != b.data()[i]) return false;
    return true;
}

bool sameCoords(const QuadBuffer& a, const QuadBuffer& b)
{
    return sameArray(a.getVertexArray(), b.getVertexArray()) &&
           sameArray(a.getTextureCoordArray(), b.getTextureCoordArray());
}

// A key does not name a layout for good: once its entry is trimmed, the next layout that hashes to it
// takes it, while the shown frame's items still hold the old entry. The entries' layouts tell.
bool sameLayout(const TextRenderCachePtr& a, const TextRenderCachePtr& b)
{
    if (a.get() == b.get()) return true;
    return a && b && b->isLayout(a->fontId, a->layoutText, a->size, a->alignment);
}

} // namespace

bool DrawQueueItemTexturedRect::drawsLike(const DrawQueueItem& other) const
{
    const auto* o = exactly(*this, other);
    return o && sameBase(*this, *o) && m_dest == o->m_dest && m_src == o->m_src;
}

bool DrawQueueItemTextureCoords::drawsLike(const DrawQueueItem& other) const
{
    const auto* o = exactly(*this, other);
    return o && sameBase(*this, *o) && m_smooth == o->m_smooth && sameCoords(m_coords, o->m_coords);
}

bool DrawQueueItemColoredTextureCoords::drawsLike(const DrawQueueItem& other) const
{
    const auto* o = exactly(*this, other);
    return o && sameBase(*this, *o) && m_runs == o->m_runs && sameCoords(m_coords, o->m_coords);
}

bool DrawQueueItemFilledRect::drawsLike(const DrawQueueItem& other) const
{
    const auto* o = exactly(*this, other);
    return o && sameBase(*this, *o) && m_rect == o->m_rect;
}

bool DrawQueueItemFillCoords::drawsLike(const DrawQueueItem& other) const
{
    const auto* o = exactly(*this, other);
    return o && sameBase(*this, *o) && sameArray(m_coords.getVertexArray(), o->m_coords.getVertexArray());
}

bool DrawQueueItemClearRect::drawsLike(const DrawQueueItem& other) const
{
    const auto* o = exactly(*this, other);
    return o && sameBase(*this, *o) && m_rect == o->m_rect;
}

bool DrawQueueItemLine::drawsLike(const DrawQueueItem& other) const
{
    const auto* o = exactly(*this, other);
    return o && sameBase(*this, *o) && m_points == o->m_points && m_width == o->m_width;
}

bool DrawQueueItemText::drawsLike(const DrawQueueItem& other) const
{
    const auto* o = exactly(*this, other);
    return o && sameTextBase(*this, *o) && m_key == o->m_key && sameLayout(m_entry, o->m_entry) &&
           m_point == o->m_point && m_shadow == o->m_shadow && (!m_shadow || shadowColor() == o->shadowColor());
}

bool DrawQueueItemTextColored::drawsLike(const DrawQueueItem& other) const
{
    const auto* o = exactly(*this, other);
    return o && sameTextBase(*this, *o) && m_key == o->m_key && sameLayout(m_entry, o->m_entry) &&
           m_point == o->m_point && m_runs == o->m_runs && m_shadow == o->m_shadow;
}

bool DrawQueueConditionClip::drawsLike(const DrawQueueCondition& other) const
{
    const auto* o = exactly(*this, other);
    return o && m_start == o->m_start && m_end == o->m_end && m_rect == o->m_rect;
}

bool DrawQueueConditionRotation::drawsLike(const DrawQueueCondition& other) const
{
    const auto* o = exactly(*this, other);
    return o && m_start == o->m_start && m_end == o->m_end && m_center == o->m_center && m_angle == o->m_angle;
}

bool DrawQueueConditionMark::drawsLike(const DrawQueueCondition& other) const
{
    const auto* o = exactly(*this, other);
    return o && m_start == o->m_start && m_end == o->m_end && m_color == o->m_color;
}

bool DrawQueue::drawsLike(const DrawQueue& other) const
{
    if (m_items.size() != other.m_items.size() || m_conditions.size() != other.m_conditions.size() ||
        !(m_frame == other.m_frame) || m_earlierFrames != other.m_earlierFrames ||
        m_splitIndex != other.m_splitIndex || m_useFrameBuffer != other.m_useFrameBuffer)
        return false;
    // A frame buffer shown through a program moves on with the program's time.
    if (!m_frame.shader.empty()) return false;
    for (const MapFrame& frame : m_earlierFrames)
        if (!frame.shader.empty()) return false;
    for (size_t i = 0; i < m_items.size(); ++i)
        if (!getItem(i)->drawsLike(*other.getItem(i))) return false;
    for (size_t i = 0; i < m_conditions.size(); ++i)
        if (!m_conditions[i]->drawsLike(*other.m_conditions[i])) return false;
    return true;
}
