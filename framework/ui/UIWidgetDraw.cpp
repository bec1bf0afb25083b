// Recording a widget into the draw queue: its own drawing, then its children's, with clipping,
// opacity and rotation applied over everything the subtree recorded.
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

void UIWidget::drawSelf(Fw::DrawPane pane) {}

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
    // A green frame one pixel wide inside the child's rectangle. (The child's id in red needs this
    // widget's font, and widgets have no fonts yet.)
    static const Color green(0.0f, 1.0f, 0.0f, 1.0f);
    QuadBuffer outline;
    outline.addBoxBorder(child.m_rect, 1);
    g_drawQueue->add(new DrawQueueItemFillCoords(outline, green));
}

void UIWidget::setOpacity(float opacity)
{
    // Written so that NaN fails the first test.
    m_opacity = opacity > 0.0f ? (opacity > 1.0f ? 1.0f : opacity) : 0.0f;
}
