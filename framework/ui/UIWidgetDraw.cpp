// Recording a widget into the draw queue: its own drawing, then its children's, with clipping,
// opacity and rotation applied over everything the subtree recorded.
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/ui/UILayout.h>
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

// Clips what was recorded since `start`, when the queue had `framesBefore` map frames. The map pane's
// items lie in the map frame buffers' own pixels, so there the clip goes to where a buffer is shown on
// the screen; a buffer is this subtree's when it was set or drawn into here.
void clipRecorded(DrawQueue& queue, size_t start, size_t framesBefore, const Rect& clip, Fw::DrawPane pane)
{
    if (pane == Fw::MapBackgroundPane) {
        const size_t frames = queue.mapFrameCount();
        size_t from = framesBefore;
        // The frame that was last before may have been drawn into here too.
        if (framesBefore > 0 && (frames > framesBefore ? queue.mapFrame(framesBefore).first : queue.size()) > start)
            from = framesBefore - 1;
        if (from < frames) queue.clipFrameBuffer(clip, from);
    } else if (queue.size() > start) {
        queue.addCondition(new DrawQueueConditionClip(start, queue.size(), clip));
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

    const size_t framesBefore = queue.mapFrameCount();
    drawSelf(pane);
    // Conditions only over items that exist: a widget that draws nothing costs nothing.
    if (m_clipping) clipRecorded(queue, start, framesBefore, visibleRect, pane);

    // The painter takes an empty clip rectangle for none: children clipped to nothing are not drawn.
    // Paddings taking the whole widget leave the null rectangle, which intersection takes for unset.
    Rect childrenClip = visibleRect;
    if (m_clipping) {
        const Rect padding = getPaddingRect();
        childrenClip = padding.isNull() ? padding : visibleRect.intersection(padding);
    }
    if (!m_children.empty() && childrenClip.isValid()) {
        const size_t childrenStart = queue.size();
        const size_t childrenFramesBefore = queue.mapFrameCount();
        drawChildren(visibleRect, pane);
        if (m_clipping) clipRecorded(queue, childrenStart, childrenFramesBefore, childrenClip, pane);
    }

    if (m_opacity < 0.99f) fadeItems(queue, start, m_opacity);

    if (m_rotation < -0.1f || m_rotation > 0.1f) {
        const float radians = m_rotation * 0.017453293f;
        if (radians != 0.0f && queue.size() > start) {
            // Summed wide: a script's rectangle may reach both ends of the int range.
            const Point center(int((int64(m_rect.left()) + m_rect.right()) / 2),
                               int((int64(m_rect.top()) + m_rect.bottom()) / 2));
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
    // The default rectangle is invalid: the background fills the widget.
    g_drawQueue->addFilledRect(placedIn(m_backgroundRect, screenCoords), m_backgroundColor);
}

void UIWidget::drawBorder(const Rect& r)
{
    // Each band spans the whole side, so the later band covers the corner. Widths may be any int.
    const Sides& w = m_borderWidth;
    const int64 x1 = r.left(), y1 = r.top(), x2 = r.right(), y2 = r.bottom();
    if (w.top > 0) g_drawQueue->addFilledRect(UILayout::clampRect(x1, y1, x2, y1 + w.top - 1), m_borderColor[0]);
    if (w.right > 0) g_drawQueue->addFilledRect(UILayout::clampRect(x2 - w.right + 1, y1, x2, y2), m_borderColor[1]);
    if (w.bottom > 0) g_drawQueue->addFilledRect(UILayout::clampRect(x1, y2 - w.bottom + 1, x2, y2), m_borderColor[2]);
    if (w.left > 0) g_drawQueue->addFilledRect(UILayout::clampRect(x1, y1, x1 + w.left - 1, y2), m_borderColor[3]);
}

void UIWidget::drawIcon(const Rect& r)
{
    if (!m_icon) return;
    // Summed wide: the icon's rectangle, clip and offset may be anywhere in the int range.
    const int64 x1 = r.left(), y1 = r.top(), x2 = r.right(), y2 = r.bottom();
    int64 left = 0, top = 0, right, bottom;
    if (m_iconRect.isValid()) {
        left = x1 + m_iconRect.left();
        top = y1 + m_iconRect.top();
        right = x1 + m_iconRect.right();
        bottom = y1 + m_iconRect.bottom();
    } else {
        // Halves truncate toward zero, as C++ division does.
        const int64 w1 = int64(m_iconClip.right()) - m_iconClip.left(); // width - 1
        const int64 h1 = int64(m_iconClip.bottom()) - m_iconClip.top();
        const int64 cx = (x1 + x2) / 2 - w1 / 2;
        const int64 cy = (y1 + y2) / 2 - h1 / 2;
        switch (m_iconAlign) {
        case Fw::AlignNone:
        case Fw::AlignCenter:
            left = cx, top = cy;
            break;
        case Fw::AlignTopLeft:
            left = x1, top = y1;
            break;
        case Fw::AlignTopRight:
            left = x2 - w1, top = y1;
            break;
        case Fw::AlignBottomLeft:
            left = x1, top = y2 - h1;
            break;
        case Fw::AlignBottomRight:
            left = x2 - w1, top = y2 - h1;
            break;
        case Fw::AlignTopCenter:
            left = cx, top = y1;
            break;
        case Fw::AlignBottomCenter:
            left = cx, top = y2 - h1;
            break;
        case Fw::AlignLeftCenter:
            left = x1, top = cy;
            break;
        case Fw::AlignRightCenter:
            left = x2 - w1, top = cy;
            break;
        default:
            break; // the screen origin
        }
        right = left + w1;
        bottom = top + h1;
    }
    const Point& offset = m_iconOffset;
    const Rect target = UILayout::clampRect(left + offset.x, top + offset.y, right + offset.x, bottom + offset.y);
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
