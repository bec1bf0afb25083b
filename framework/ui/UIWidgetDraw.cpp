// Recording a widget into the draw queue: its own drawing, then its children's, with clipping,
// opacity and rotation applied over everything the subtree recorded.
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/ui/UIManager.h>
#include <framework/ui/UIWidget.h>

namespace {

// Items recorded since `start` fade by the factor, so opacities compound down the tree.
void fadeItems(DrawQueue& queue, size_t start, float opacity)
{
    for (size_t i = start; i < queue.size(); ++i) {
        DrawQueueItem* item = queue.getItem(i);
        Color color = item->getColor();
        color.setAlphaF(color.aF() * opacity);
        item->setColor(color);
    }
}

} // namespace

void UIWidget::draw(const Rect& visibleRect, Fw::DrawPane pane)
{
    if (!g_drawQueue) return;
    // A leaf without clipping, fading or rotation (most cells and labels) only draws itself.
    if (drawsWithoutEffects()) return drawSelf(pane);
    drawWithEffects(visibleRect, pane);
}

void UIWidget::drawWithEffects(const Rect& visibleRect, Fw::DrawPane pane)
{
    DrawQueue& queue = *g_drawQueue;
    const size_t start = queue.size();

    drawSelf(pane);
    // Conditions only over items that exist: a widget that draws nothing costs nothing.
    if (m_clipping && queue.size() > start)
        queue.addCondition(new DrawQueueConditionClip(start, queue.size(), visibleRect));

    if (!m_children.empty()) {
        const size_t childrenStart = queue.size();
        drawChildren(visibleRect, pane);
        if (m_clipping && queue.size() > childrenStart) {
            queue.addCondition(
                new DrawQueueConditionClip(childrenStart, queue.size(), visibleRect.intersection(getPaddingRect())));
        }
    }

    if (m_opacity < 0.99f) fadeItems(queue, start, m_opacity);

    if (m_rotation < -0.1f || m_rotation > 0.1f) {
        const float radians = m_rotation * 0.017453293f;
        if (radians != 0.0f && queue.size() > start) {
            const Point center((m_rect.left() + m_rect.right()) / 2, (m_rect.top() + m_rect.bottom()) / 2);
            queue.addCondition(new DrawQueueConditionRotation(start, queue.size(), center, radians));
        }
    }
}

void UIWidget::drawSelf(Fw::DrawPane pane)
{
    if (pane != Fw::ForegroundPane) return;
    // Later parts lie on top of earlier ones.
    if (m_backgroundColor.aF() > 0.003f) drawBackground(m_rect);
    drawImage(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
    drawBorder(m_rect);
}

void UIWidget::drawBackground(const Rect& screenCoords)
{
    if (m_backgroundColor.aF() <= 0.0f) return;
    // A valid rectangle is a box inside the widget; an invalid one (the default) only shifts it.
    const Rect& b = m_backgroundRect;
    const Rect area = b.isValid() ? b.translated(screenCoords.topLeft()) : screenCoords.translated(b.topLeft());
    g_drawQueue->addFilledRect(area, m_backgroundColor);
}

void UIWidget::drawBorder(const Rect& r)
{
    // Each band spans the whole side, so the later band covers the corner.
    const Sides& w = m_borderWidth;
    if (w.top > 0)
        g_drawQueue->addFilledRect(Rect::fromCorners(r.left(), r.top(), r.right(), r.top() + w.top - 1),
                                   m_borderColor[0]);
    if (w.right > 0)
        g_drawQueue->addFilledRect(Rect::fromCorners(r.right() - w.right + 1, r.top(), r.right(), r.bottom()),
                                   m_borderColor[1]);
    if (w.bottom > 0)
        g_drawQueue->addFilledRect(Rect::fromCorners(r.left(), r.bottom() - w.bottom + 1, r.right(), r.bottom()),
                                   m_borderColor[2]);
    if (w.left > 0)
        g_drawQueue->addFilledRect(Rect::fromCorners(r.left(), r.top(), r.left() + w.left - 1, r.bottom()),
                                   m_borderColor[3]);
}

void UIWidget::drawIcon(const Rect& r)
{
    if (!m_icon) return;
    Rect target;
    if (m_iconRect.isValid()) {
        target = m_iconRect.translated(r.topLeft());
    } else {
        // Halves truncate toward zero, as C++ division does.
        const int w1 = m_iconClip.right() - m_iconClip.left(); // width - 1
        const int h1 = m_iconClip.bottom() - m_iconClip.top();
        const int cx = (r.left() + r.right()) / 2 - w1 / 2;
        const int cy = (r.top() + r.bottom()) / 2 - h1 / 2;
        Point p;
        switch (m_iconAlign) {
        case Fw::AlignNone:
        case Fw::AlignCenter:
            p = Point(cx, cy);
            break;
        case Fw::AlignTopLeft:
            p = Point(r.left(), r.top());
            break;
        case Fw::AlignTopRight:
            p = Point(r.right() - w1, r.top());
            break;
        case Fw::AlignBottomLeft:
            p = Point(r.left(), r.bottom() - h1);
            break;
        case Fw::AlignBottomRight:
            p = Point(r.right() - w1, r.bottom() - h1);
            break;
        case Fw::AlignTopCenter:
            p = Point(cx, r.top());
            break;
        case Fw::AlignBottomCenter:
            p = Point(cx, r.bottom() - h1);
            break;
        case Fw::AlignLeftCenter:
            p = Point(r.left(), cy);
            break;
        case Fw::AlignRightCenter:
            p = Point(r.right() - w1, cy);
            break;
        default:
            break; // the screen origin
        }
        target = Rect::fromCorners(p.x, p.y, p.x + w1, p.y + h1);
    }
    target.translate(m_iconOffset);
    g_drawQueue->add(new DrawQueueItemTexturedRect(target, m_icon, m_iconClip, m_iconColor));
}

void UIWidget::drawChildren(const Rect& visibleRect, Fw::DrawPane pane)
{
    const bool debugBoxes = pane == Fw::ForegroundPane && g_ui.isDrawingDebugBoxes();
    // By index with a reference held: a subclass's drawing may change the list.
    for (size_t i = 0; i < m_children.size(); ++i) {
        const UIWidgetPtr child = m_children[i];
        if (!child->m_autoDraw || !child->m_visible || !child->m_rect.isValid() || child->m_opacity < 0.003f) continue;
        const Rect childVisibleRect = child->m_rect.intersection(visibleRect);
        if (!childVisibleRect.isValid()) continue;
        child->draw(childVisibleRect, pane);
        if (debugBoxes) drawDebugBox(*child);
    }
}

void UIWidget::drawDebugBox(const UIWidget& child)
{
    // A green frame one pixel wide inside the child's rectangle, and the child's id in red in this
    // widget's font.
    static const Color green(0.0f, 1.0f, 0.0f, 1.0f);
    static const Color red(1.0f, 0.0f, 0.0f, 1.0f);
    QuadBuffer outline;
    outline.addBoxBorder(child.m_rect, 1);
    g_drawQueue->add(new DrawQueueItemFillCoords(outline, green));
    if (m_font) m_font->drawTextAt(child.m_id, Point(child.m_rect.left() + 2, child.m_rect.top()), red);
}

void UIWidget::setOpacity(float opacity)
{
    // Written so that NaN fails the first test.
    m_opacity = opacity > 0.0f ? (opacity > 1.0f ? 1.0f : opacity) : 0.0f;
    drawChanged();
}
