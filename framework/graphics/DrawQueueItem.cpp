// The item kinds' recording and their direct drawing.
#include <algorithm>
#include <framework/graphics/AnimatedTexture.h>
#include <framework/graphics/Atlas.h>
#include <framework/graphics/DrawQueueItem.h>
#include <framework/graphics/Painter.h>
#include <framework/graphics/ShaderManager.h>
#include <framework/graphics/ShaderProgram.h>
#include <framework/graphics/TextCache.h>

namespace {

// What a copy into the atlas takes: an animation's frame that is showing. Copying the animation
// itself would update it again, and a frame without delay would move on, its successor's texels
// landing in the place kept for it.
const TexturePtr& shownTexture(const TexturePtr& texture)
{
    // Null and still textures come back unchanged, so callers must test the result for null
    // themselves.
    if (!texture || !texture->isAnimatedTexture()) return texture;
    const auto& animation = static_cast<const AnimatedTexture&>(*texture);
    // An animation with no frames has none to pick, so it stands for itself.
    return animation.getFrameCount() ? animation.getFrame(animation.getCurrentFrame()) : texture;
}

// The whole texture at the location, in white: the atlas keeps the texture's own colours. A blit
// where GL has them, so that filling the atlas costs no draw call per texture.
void copyWhole(const TexturePtr& drawn, const Point& location)
{
    // Once blitIn has taken the texture nothing is left to do. Otherwise it is drawn as a quad at
    // one pixel per texel: a 32x32 texture at (64, 0) covers x 64 to 95 and y 0 to 31.
    const TexturePtr& texture = shownTexture(drawn);
    if (!texture || g_atlas.blitIn(texture, location)) return;
    const Size size = texture->getSize();
    g_painter->setColor(Color::white);
    g_painter->drawTexturedRect(Rect(location, size), texture, Rect(0, 0, size.width(), size.height()));
}

} // namespace

DrawQueueItem::DrawQueueItem(const TexturePtr& texture, const Color& color) : m_texture(texture), m_color(color) {}

DrawQueueItem::~DrawQueueItem() = default;

// Works on a copy, so the recorded runs keep their own alpha and a second replay does not fade
// them twice. Only alpha changes: a run at 0.8 in an item at 0.5 comes out at 0.4, its end
// untouched.
ColorRuns DrawQueueItem::fadedRuns(const ColorRuns& runs) const
{
    ColorRuns faded = runs;
    const float alpha = m_color.aF();
    for (auto& run : faded)
        run.second = fadedBy(run.second, alpha);
    return faded;
}

// Here `location` is the corner of the border, so the texture itself starts at (+1, +1) from it.
// It is always drawn as a quad, because the border comes from sampling past the texture's edges.
void DrawQueueItem::cachePadded(const Point& location)
{
    const TexturePtr& texture = shownTexture(m_texture);
    if (!texture) return;
    const Size size = texture->getSize();
    // Texels outside the texture are its edge texels (clamped), copied one to one.
    g_painter->setColor(Color::white);
    // A 32x32 texture fills 34x34 pixels from source texels -1 to 32: one clamped texel on either
    // side of 0 to 31.
    g_painter->drawTexturedRect(Rect(location, Size(size.width() + 2, size.height() + 2)), texture,
                                Rect(-1, -1, size.width() + 2, size.height() + 2));
}

DrawQueueItemTexturedRect::DrawQueueItemTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src,
                                                     const Color& color)
    : DrawQueueItem(texture, color), m_dest(dest), m_src(src)
{
}

void DrawQueueItemTexturedRect::draw()
{
    g_painter->setColor(m_color);
    g_painter->drawTexturedRect(m_dest, m_texture, m_src);
}

// The whole texture goes in, whatever part of it m_src shows.
void DrawQueueItemTexturedRect::cache(const Point& location)
{
    copyWhole(m_texture, location);
}

namespace {

// How the triangles are drawn against their texels: larger somewhere, and other than one to one.
struct Scaling
{
    bool enlarged = false;
    // Also set whenever enlarged is. Alone it means that some triangle is shrunk and none is
    // larger than its texels.
    bool resampled = false;
};

// Compares extents along each axis, so a mirrored texture still counts as one to one. 64 pixels
// over 32 texels is enlarged, 16 over 32 only resampled, and 64 over 64 neither, even where the
// texture repeats.
Scaling scalingOf(const QuadBuffer& coords)
{
    const VertexArray& v = coords.getVertexArray();
    const VertexArray& t = coords.getTextureCoordArray();
    // The shorter array sets the limit, and the loop takes six floats (three x, y pairs) at a
    // time, so an incomplete last triangle is left out and never read past the end.
    const size_t floats = std::min(v.count(), t.count());
    const float* pv = v.data();
    const float* pt = t.data();
    Scaling scaling;
    // Triangle by triangle: the span of its positions against the span of its texels.
    for (size_t i = 0; i + 6 <= floats; i += 6) {
        for (size_t axis = 0; axis < 2; ++axis) {
            const float p0 = pv[i + axis], p1 = pv[i + 2 + axis], p2 = pv[i + 4 + axis];
            const float t0 = pt[i + axis], t1 = pt[i + 2 + axis], t2 = pt[i + 4 + axis];
            const float positions = std::max({p0, p1, p2}) - std::min({p0, p1, p2});
            const float texels = std::max({t0, t1, t2}) - std::min({t0, t1, t2});
            // Both flags are set by now and no later triangle could clear them, so the search ends
            // here.
            if (positions > texels) return {true, true};
            if (positions != texels) scaling.resampled = true;
        }
    }
    return scaling;
}

} // namespace

DrawQueueItemTextureCoords::DrawQueueItemTextureCoords(const QuadBuffer& coords, const TexturePtr& texture,
                                                       const Color& color)
    : DrawQueueItem(texture, color), m_coords(coords)
{
    // Measured once at recording, so that replay need not walk the coordinates again.
    const Scaling scaling = scalingOf(m_coords);
    m_enlarged = scaling.enlarged;
    m_resampled = scaling.resampled;
    const VertexArray& t = m_coords.getTextureCoordArray();
    const float* pt = t.data();
    for (size_t i = 0; i + 1 < t.count(); i += 2) {
        // The first pair seeds all four bounds. Starting from the fields' default 0 would stretch
        // them: coordinates from x 40 to 72 must give left 40, not 0. Without coordinates the
        // bounds stay 0.
        m_texelsLeft = i ? std::min(m_texelsLeft, pt[i]) : pt[i];
        m_texelsRight = i ? std::max(m_texelsRight, pt[i]) : pt[i];
        m_texelsTop = i ? std::min(m_texelsTop, pt[i + 1]) : pt[i + 1];
        m_texelsBottom = i ? std::max(m_texelsBottom, pt[i + 1]) : pt[i + 1];
    }
}

void DrawQueueItemTextureCoords::applySmooth()
{
    // Nothing to do when the item asks for no filtering of its own or the texture already has it.
    // A change stays on the texture after the draw, so a later item with m_smooth at -1 sees the
    // last filtering set.
    if (m_smooth < 0 || !m_texture || m_texture->isSmooth() == (m_smooth == 1)) return;
    m_texture->setSmooth(m_smooth == 1);
    // The painter does not update a texture that is bound already.
    m_texture->update();
}

void DrawQueueItemTextureCoords::draw()
{
    applySmooth();
    g_painter->setColor(m_color);
    g_painter->drawTextureCoords(m_coords, m_texture);
}

void DrawQueueItemTextureCoords::cache(const Point& location)
{
    copyWhole(m_texture, location);
}

DrawQueueItemColoredTextureCoords::DrawQueueItemColoredTextureCoords(const QuadBuffer& coords,
                                                                     const TexturePtr& texture, const ColorRuns& runs)
    : DrawQueueItem(texture, Color::white), m_coords(coords), m_runs(runs)
{
}

void DrawQueueItemColoredTextureCoords::draw()
{
    if (m_color.aF() >= 1.0f) return g_painter->drawTextureCoords(m_coords, m_texture, &m_runs);
    // Kept in a local because the painter is handed its address, which must stay valid through the
    // call.
    const ColorRuns faded = fadedRuns(m_runs);
    g_painter->drawTextureCoords(m_coords, m_texture, &faded);
}

DrawQueueItemImageWithShader::DrawQueueItemImageWithShader(const QuadBuffer& coords, const TexturePtr& texture,
                                                           const Color& color, const std::string& shader)
    : DrawQueueItemTextureCoords(coords, texture, color), m_shader(shader)
{
}

void DrawQueueItemImageWithShader::draw()
{
    if (!m_texture) return;
    // Looked up by name at each draw. The texture and program checks come before any painter state
    // is touched, so returning early leaves nothing to undo.
    const PainterShaderProgramPtr program = g_shaders.getShader(m_shader);
    if (!program) return;
    applySmooth();
    g_painter->setShaderProgram(program);
    program->bindMultiTextures();
    g_painter->setColor(m_color);
    g_painter->drawTextureCoords(m_coords, m_texture);
    // Without this, items drawn next would still go through this program.
    g_painter->setShaderProgram(nullptr);
}

void DrawQueueItemImageWithShader::cache(const Point& location)
{
    const PainterShaderProgramPtr program = g_shaders.getShader(m_shader);
    if (!program) return;
    g_painter->setShaderProgram(program);
    copyWhole(m_texture, location);
    g_painter->setShaderProgram(nullptr);
}

// There is no texture, which steady() accepts, so the colour and rectangle alone decide whether
// two of these draw alike.
DrawQueueItemFilledRect::DrawQueueItemFilledRect(const Rect& rect, const Color& color)
    : DrawQueueItem(nullptr, color), m_rect(rect)
{
}

DrawQueueItemFillCoords::DrawQueueItemFillCoords(const QuadBuffer& coords, const Color& color)
    : DrawQueueItem(nullptr, color), m_coords(coords)
{
}

void DrawQueueItemFillCoords::draw()
{
    // Through the plain-colour program: the painter's own default samples its current texture.
    PainterShaderProgram* const previous = g_painter->getShaderProgram();
    g_painter->setShaderProgram(g_painter->getDefaultProgram(Painter::DrawSolidColorProgram));
    g_painter->setColor(m_color);
    g_painter->drawCoords(m_coords, Painter::kTriangles);
    // Puts back whichever program was set before, so this item can be drawn in the middle of
    // others that rely on it.
    g_painter->setShaderProgram(previous);
}

DrawQueueItemClearRect::DrawQueueItemClearRect(const Rect& rect, const Color& color)
    : DrawQueueItem(nullptr, color), m_rect(rect)
{
}

void DrawQueueItemClearRect::draw()
{
    // The colour goes straight to the clear, so the painter's current colour is not set here.
    g_painter->clearRect(m_color, m_rect);
}

DrawQueueItemLine::DrawQueueItemLine(const std::vector<Point>& points, int width, const Color& color)
    : DrawQueueItem(nullptr, color), m_points(points), m_width(width)
{
}

void DrawQueueItemLine::draw()
{
    // Kept between calls to reuse its memory, which ties this method to a single thread.
    static std::vector<float> scratch;
    scratch.clear();
    for (const Point& p : m_points) {
        scratch.push_back(static_cast<float>(p.x));
        scratch.push_back(static_cast<float>(p.y));
    }
    g_painter->setColor(m_color);
    // The count is in points, not floats: (1, 2) and (3, 4) give four floats and a count of 2.
    g_painter->drawLine(scratch, static_cast<int>(m_points.size()), m_width);
}

// Key 0 means no cache entry, so the lookup is skipped. The alpha is stored apart from m_color,
// which may fade later, because shadowColor() needs both.
DrawQueueItemText::DrawQueueItemText(const Point& point, const TexturePtr& texture, uint64 key, bool shadow,
                                     const Color& color)
    : DrawQueueItem(texture, color), m_entry(key ? g_textCache.find(key) : nullptr), m_point(point), m_key(key),
      m_shadow(shadow), m_recordedAlpha(color.aF())
{
}

// For a caller that already has the entry: it saves the lookup, but the key is still needed by
// prepare() and drawsLike().
DrawQueueItemText::DrawQueueItemText(const Point& point, const TexturePtr& texture, TextRenderCachePtr entry,
                                     uint64 key, bool shadow, const Color& color)
    : DrawQueueItem(texture, color), m_entry(std::move(entry)), m_point(point), m_key(key), m_shadow(shadow),
      m_recordedAlpha(color.aF())
{
}

Color DrawQueueItemText::shadowColor() const
{
    // A text recorded invisible has nothing to tell the fade by: its shadow stays as it was.
    if (!(m_recordedAlpha > 0.0f) || m_color.aF() >= m_recordedAlpha) return Color::black;
    // The fade is the ratio of the alphas: recorded at 0.8 and now at 0.4 gives a shadow at 0.5. A
    // text recorded at 0.5 and not faded since keeps an opaque shadow. The test above also keeps
    // the division from a zero alpha.
    return fadedBy(Color::black, m_color.aF() / m_recordedAlpha);
}

// Must run before the base destroys m_texture, which would otherwise give back a reference this
// item never took. Emptying the pointer without counting down avoids that, while m_entry is still
// released as usual.
DrawQueueItemText::~DrawQueueItemText()
{
    // The queue's reference, not the item's: the queue lets it go.
    if (m_queueHeld) (void)m_texture.release_no_dec();
}

void DrawQueueItemText::draw()
{
    // When prepare() yields no entry, the text is skipped without a trace.
    if (TextRenderCache* entry = g_textCache.prepare(m_entry, m_key))
        TextCache::drawPrepared(*entry, m_point, m_color, m_shadow, shadowColor());
}

// Recorded white, so the alpha of m_color is itself the fade and no recorded alpha has to be kept
// as in DrawQueueItemText.
DrawQueueItemTextColored::DrawQueueItemTextColored(const Point& point, const TexturePtr& texture, uint64 key,
                                                   const ColorRuns& runs, bool shadow)
    : DrawQueueItem(texture, Color::white), m_entry(key ? g_textCache.find(key) : nullptr), m_point(point),
      m_key(key), m_runs(runs), m_shadow(shadow)
{
}

DrawQueueItemTextColored::DrawQueueItemTextColored(const Point& point, const TexturePtr& texture,
                                                   TextRenderCachePtr entry, uint64 key, const ColorRuns& runs,
                                                   bool shadow)
    : DrawQueueItem(texture, Color::white), m_entry(std::move(entry)), m_point(point),
      m_key(key), m_runs(runs), m_shadow(shadow)
{
}

void DrawQueueItemTextColored::draw()
{
    // Prepared first, as all three ways of drawing below need the entry. Opaque items pass their
    // recorded runs as they are, and only faded ones pay for a copy.
    TextRenderCache* entry = g_textCache.prepare(m_entry, m_key);
    if (!entry) return;
    // Without runs the text is white, as faded as the item.
    if (m_runs.empty())
        TextCache::drawPrepared(*entry, m_point, m_color, false);
    else if (m_color.aF() >= 1.0f)
        TextCache::drawPreparedColored(*entry, m_point, m_runs);
    else
        TextCache::drawPreparedColored(*entry, m_point, fadedRuns(m_runs));
}
