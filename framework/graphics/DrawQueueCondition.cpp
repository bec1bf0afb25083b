#include <algorithm>
#include <climits>
#include <cmath>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/Painter.h>

namespace {

// The target's pixels that the rectangle covers once the transform (the turns of the widgets around
// it) has moved it: a box around the turned rectangle, the rectangle itself for a quarter turn.
Rect underTransform(const Rect& r, const Matrix3& m)
{
    if (m == kIdentity3 || !r.isValid()) return r;
    double x1 = HUGE_VAL, y1 = HUGE_VAL, x2 = -HUGE_VAL, y2 = -HUGE_VAL;
    for (const double x : {double(r.left()), double(r.right()) + 1}) {
        for (const double y : {double(r.top()), double(r.bottom()) + 1}) {
            // Column-major: element (row r, column c) sits at c * 3 + r.
            const double tx = m[0] * x + m[3] * y + m[6], ty = m[1] * x + m[4] * y + m[7];
            x1 = std::min(x1, tx), y1 = std::min(y1, ty), x2 = std::max(x2, tx), y2 = std::max(y2, ty);
        }
    }
    if (!std::isfinite(x1 + y1 + x2 + y2)) return Rect::fromCorners(-1, -1, -1, -1);
    // The float matrices leave a quarter turn a hair off whole pixels.
    constexpr double kSlack = 1e-3;
    const auto pixel = [](double v) { return int(std::clamp(v, double(INT_MIN), double(INT_MAX))); };
    return Rect::fromCorners(pixel(std::floor(x1 + kSlack)), pixel(std::floor(y1 + kSlack)),
                             pixel(std::ceil(x2 - kSlack) - 1), pixel(std::ceil(y2 - kSlack) - 1));
}

} // namespace

void DrawQueueConditionClip::start(DrawQueue&)
{
    m_prevClip = g_painter->getClipRect();
    // Nested in another clip (a clipping widget's child that clips too, a minimap in a panel), it may
    // only narrow it: replacing it would draw beyond the enclosing one. An invalid rectangle means no
    // clipping to the painter, so no overlap becomes one off the target, which shows nothing. Inside
    // a turned widget the scissor goes where the turn puts the rectangle.
    const Rect turned = underTransform(m_rect, g_painter->getTransformMatrix());
    Rect rect = turned;
    if (m_prevClip.isValid() && turned.isValid()) {
        rect = turned.intersection(m_prevClip);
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
