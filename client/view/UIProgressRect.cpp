#include <algorithm>
#include <client/view/UIProgressRect.h>
#include <cmath>
#include <framework/graphics/DrawQueue.h>
#include <framework/markup/ZUMLNode.h>

void UIProgressRect::setPercent(float percent)
{
    m_percent = std::isnan(percent) ? 0.0f : std::clamp(percent, 0.0f, 100.0f);
}

void UIProgressRect::drawSelf(Fw::DrawPane pane)
{
    if (pane != Fw::ForegroundPane) return;

    // Five sectors around the middle: the top right half-edge (12.5 %), the right edge, the bottom
    // edge, the left edge (25 % each) and the top left half-edge. A sector still to uncover is one
    // triangle from the middle to its far corner and to the sweep's point on its edge; a triangle
    // with two equal points is dropped by the queue.
    const Rect r = getPaddingRect();
    const int x1 = r.left(), y1 = r.top(), x2 = r.right(), y2 = r.bottom();
    const Point m((x1 + x2) / 2, (y1 + y2) / 2);
    const int w = x2 - x1, h = y2 - y1;
    const double p = m_percent;
    // Whole percents past the sector's start, never below 0.
    const auto past = [p](double start) { return std::max(0.0, std::trunc(p - start)); };
    const Color& color = getBackgroundColor();

    if (p < 12.5)
        g_drawQueue->addFilledTriangle(m, Point(x2 + 1, y1), Point(m.x + int(past(0) * (w - w / 2) / 12.5), y1), color);
    if (p < 37.5)
        g_drawQueue->addFilledTriangle(m, Point(x2 + 1, y2 + 1), Point(x2 + 1, y1 + int(past(12.5) * h / 25)), color);
    if (p < 62.5)
        g_drawQueue->addFilledTriangle(m, Point(x1, y2 + 1), Point(x2 - int(past(37.5) * w / 25) + 1, y2 + 1), color);
    if (p < 87.5) g_drawQueue->addFilledTriangle(m, Point(x1, y1), Point(x1, y2 - int(past(62.5) * h / 25) + 1), color);
    if (p < 100)
        g_drawQueue->addFilledTriangle(m, Point(m.x, y1), Point(x1 + int(past(87.5) * (w / 2) / 12.5), y1), color);

    // The sweep stands in for the background.
    const Rect& rect = getRect();
    drawImage(rect);
    drawBorder(rect);
    drawIcon(rect);
    drawText(rect);
}

void UIProgressRect::onStyleApply(const std::string& styleName, const ZUMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for (const ZUMLNodePtr& node : styleNode->children()) {
        if (node->tag() == "percent") setPercent(node->value<float>());
    }
}
