#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/Painter.h>

void DrawQueueConditionClip::start(DrawQueue&)
{
    m_prevClip = g_painter->getClipRect();
    // Nested in another clip (a clipping widget's child that clips too, a minimap in a panel), it may
    // only narrow it: replacing it would draw beyond the enclosing one. An invalid rectangle means no
    // clipping to the painter, so no overlap becomes one off the target, which shows nothing.
    Rect rect = m_rect;
    if (m_prevClip.isValid() && m_rect.isValid()) {
        rect = m_rect.intersection(m_prevClip);
        if (!rect.isValid()) rect = Rect::fromCorners(-1, -1, -1, -1);
    } else if (m_prevClip.isValid()) {
        rect = m_prevClip;
    }
    g_painter->setClipRect(rect);
}

void DrawQueueConditionClip::end(DrawQueue&)
{
    g_painter->setClipRect(m_prevClip);
}

void DrawQueueConditionRotation::start(DrawQueue&)
{
    g_painter->pushTransformMatrix();
    // Inside a turned widget the centre is where the widget lies before that turn: its own turn
    // comes first.
    g_painter->rotateAroundFirst(static_cast<float>(m_center.x), static_cast<float>(m_center.y), m_angle);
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
