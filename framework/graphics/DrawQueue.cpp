#include <algorithm>
#include <deque>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/Graphics.h>
#include <framework/graphics/Painter.h>
#include <framework/graphics/Texture.h>

DrawQueuePtr g_drawQueue;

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
    if (!m_texture) return;
    const Size size = m_texture->getSize();
    g_painter->setColor(Color::white);
    g_painter->drawTexturedRect(Rect(location, size), m_texture, Rect(0, 0, size.width(), size.height()));
}

DrawQueueItemFilledRect::DrawQueueItemFilledRect(const Rect& rect, const Color& color)
    : DrawQueueItem(nullptr, color), m_rect(rect)
{
}

void DrawQueueItemFilledRect::draw()
{
    g_painter->setColor(m_color);
    g_painter->drawFilledRect(m_rect);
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

void DrawQueueConditionClip::start(DrawQueue&)
{
    m_prevClip = g_painter->getClipRect();
    g_painter->setClipRect(m_rect);
}

void DrawQueueConditionClip::end(DrawQueue&)
{
    g_painter->setClipRect(m_prevClip);
}

void DrawQueueConditionRotation::start(DrawQueue&)
{
    g_painter->pushTransformMatrix();
    g_painter->rotateAround(static_cast<float>(m_center.x), static_cast<float>(m_center.y), m_angle);
}

void DrawQueueConditionRotation::end(DrawQueue&)
{
    g_painter->popTransformMatrix();
}

void DrawQueueConditionMark::end(DrawQueue& queue)
{
    g_painter->setColor(m_color);
    g_painter->setShaderProgram(g_painter->getDefaultProgram(Painter::DrawSolidColorOnTextureProgram));
    for (size_t i = m_start; i < m_end && i < queue.size(); ++i) {
        if (auto* item = dynamic_cast<DrawQueueItemTexturedRect*>(queue.getItem(i)))
            g_painter->drawTexturedRect(item->getDest(), item->getTexture(), item->getSrc());
    }
    g_painter->setShaderProgram(nullptr);
}

DrawQueue::DrawQueue() = default;

DrawQueue::~DrawQueue()
{
    m_items.clear();
    m_conditions.clear();
}

void DrawQueue::add(DrawQueueItem* item)
{
    m_items.emplace_back(item);
}

void DrawQueue::addCondition(DrawQueueCondition* condition)
{
    m_conditions.emplace_back(condition);
}

void DrawQueue::addFilledRect(const Rect& rect, const Color& color)
{
    add(new DrawQueueItemFilledRect(rect, color));
}

void DrawQueue::addTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color)
{
    add(new DrawQueueItemTexturedRect(dest, texture, src, color));
}

void DrawQueue::addClearRect(const Rect& rect, const Color& color)
{
    add(new DrawQueueItemClearRect(rect, color));
}

void DrawQueue::addLine(const std::vector<Point>& points, int width, const Color& color)
{
    add(new DrawQueueItemLine(points, width, color));
}

void DrawQueue::setFrameBuffer(const Rect& dest, const Size& size, const Rect& src)
{
    m_frameBufferDest = dest;
    m_frameBufferSize = size;
    m_frameBufferSrc = src;
    m_useFrameBuffer = true;

    int side = std::max(size.width(), size.height());
    while (side > kMaxFrameBufferSide) {
        m_scale *= 0.5f;
        side /= 2;
    }
    if (m_scale < 0.99f) {
        m_frameBufferSize = Size(kMaxFrameBufferSide, kMaxFrameBufferSide);
        const int x1 = static_cast<int>(src.left() * m_scale);
        const int y1 = static_cast<int>(src.top() * m_scale);
        const int x2 = x1 + static_cast<int>((src.right() - src.left()) * m_scale) - 1;
        const int y2 = y1 + static_cast<int>((src.bottom() - src.top()) * m_scale) - 1;
        m_frameBufferSrc = Rect::fromCorners(x1, y1, x2, y2);
    }
}

void DrawQueue::draw(uint8 part)
{
    size_t first = 0;
    size_t last = m_items.size();
    if (part == 1)
        last = std::min(m_splitIndex, last);
    else if (part == 2)
        first = std::min(m_splitIndex, last);

    std::stable_sort(m_conditions.begin(), m_conditions.end(), [](const auto& a, const auto& b) {
        if (a->getStart() != b->getStart()) return a->getStart() < b->getStart();
        return a->getEnd() < b->getEnd();
    });

    const Size resolution = g_painter->getResolution();
    if (m_scale > 0.0f && m_scale < 0.99f) {
        const float inverse = 1.0f / m_scale;
        g_painter->setProjectionMatrix(Painter::projectionFor(
            Size(static_cast<int>(resolution.width() * inverse), static_cast<int>(resolution.height() * inverse))));
    }

    std::deque<DrawQueueCondition*> active;
    size_t next = 0;
    while (next < m_conditions.size() && m_conditions[next]->getEnd() <= first)
        ++next;

    // No vertex batch yet: every item draws itself.
    for (size_t i = first; i < last;) {
        while (next < m_conditions.size() && m_conditions[next]->getStart() <= i) {
            m_conditions[next]->start(*this);
            active.push_back(m_conditions[next].get());
            ++next;
        }
        DrawQueueItem* item = m_items[i].get();
        if (!item->batch()) item->draw();
        ++i;
        while (!active.empty() && active.back()->getEnd() <= i) {
            active.back()->end(*this);
            active.pop_back();
        }
    }
    while (!active.empty()) {
        active.back()->end(*this);
        active.pop_back();
    }

    g_painter->setResolution(resolution);
    g_painter->resetState();
    g_graphics.checkGlError("draw", __FILE__, __LINE__);
}
