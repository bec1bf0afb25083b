// The item kinds' recording and their direct drawing.
#include <framework/graphics/DrawQueueItem.h>
#include <framework/graphics/Painter.h>
#include <framework/graphics/ShaderManager.h>
#include <framework/graphics/ShaderProgram.h>
#include <framework/graphics/TextCache.h>

namespace {

// The whole texture at the location, in white: the atlas keeps the texture's own colours.
void copyWhole(const TexturePtr& texture, const Point& location)
{
    if (!texture) return;
    const Size size = texture->getSize();
    g_painter->setColor(Color::white);
    g_painter->drawTexturedRect(Rect(location, size), texture, Rect(0, 0, size.width(), size.height()));
}

} // namespace

DrawQueueItem::DrawQueueItem(const TexturePtr& texture, const Color& color) : m_texture(texture), m_color(color) {}

DrawQueueItem::~DrawQueueItem() = default;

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

void DrawQueueItemTexturedRect::cache(const Point& location)
{
    copyWhole(m_texture, location);
}

DrawQueueItemTextureCoords::DrawQueueItemTextureCoords(const QuadBuffer& coords, const TexturePtr& texture,
                                                       const Color& color)
    : DrawQueueItem(texture, color), m_coords(coords)
{
}

void DrawQueueItemTextureCoords::draw()
{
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
    g_painter->drawTextureCoords(m_coords, m_texture, &m_runs);
}

DrawQueueItemImageWithShader::DrawQueueItemImageWithShader(const QuadBuffer& coords, const TexturePtr& texture,
                                                           const Color& color, const std::string& shader)
    : DrawQueueItemTextureCoords(coords, texture, color), m_shader(shader)
{
}

void DrawQueueItemImageWithShader::draw()
{
    if (!m_texture) return;
    const PainterShaderProgramPtr program = g_shaders.getShader(m_shader);
    if (!program) return;
    g_painter->setShaderProgram(program);
    program->bindMultiTextures();
    g_painter->setColor(m_color);
    g_painter->drawTextureCoords(m_coords, m_texture);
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

DrawQueueItemFilledRect::DrawQueueItemFilledRect(const Rect& rect, const Color& color)
    : DrawQueueItem(nullptr, color), m_rect(rect)
{
}

DrawQueueItemFillCoords::DrawQueueItemFillCoords(const QuadBuffer& coords, const Color& color)
    : DrawQueueItem(nullptr, color), m_coords(coords)
{
}

DrawQueueItemClearRect::DrawQueueItemClearRect(const Rect& rect, const Color& color)
    : DrawQueueItem(nullptr, color), m_rect(rect)
{
}

void DrawQueueItemClearRect::draw()
{
    g_painter->clearRect(m_color, m_rect);
}

DrawQueueItemLine::DrawQueueItemLine(const std::vector<Point>& points, int width, const Color& color)
    : DrawQueueItem(nullptr, color), m_points(points), m_width(width)
{
}

void DrawQueueItemLine::draw()
{
    static std::vector<float> scratch;
    scratch.clear();
    for (const Point& p : m_points) {
        scratch.push_back(static_cast<float>(p.x));
        scratch.push_back(static_cast<float>(p.y));
    }
    g_painter->setColor(m_color);
    g_painter->drawLine(scratch, static_cast<int>(m_points.size()), m_width);
}

DrawQueueItemText::DrawQueueItemText(const Point& point, const TexturePtr& texture, uint64 key, bool shadow,
                                     const Color& color)
    : DrawQueueItem(texture, color), m_point(point), m_key(key), m_shadow(shadow)
{
}

void DrawQueueItemText::draw()
{
    g_textCache.drawText(m_key, m_point, m_color, m_shadow);
}

DrawQueueItemTextColored::DrawQueueItemTextColored(const Point& point, const TexturePtr& texture, uint64 key,
                                                   const ColorRuns& runs, bool shadow)
    : DrawQueueItem(texture, Color::white), m_point(point), m_key(key), m_runs(runs), m_shadow(shadow)
{
}

void DrawQueueItemTextColored::draw()
{
    g_textCache.drawColoredText(m_key, m_point, m_runs);
}
