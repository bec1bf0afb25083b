#include <algorithm>
#include <client/view/UIGraph.h>
#include <climits>
#include <framework/graphics/DrawQueue.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/stdext/numeric.h>
#include <string>
#include <vector>

void UIGraph::addValue(int value, bool ignoreSmallValues)
{
    if (ignoreSmallValues && !m_values.empty() && m_values.back() <= 2 && value < 3) {
        if (++m_ignoredCount <= kMaxIgnored) return;
    }
    m_ignoredCount = 0;
    m_values.push_back(value);
    while (m_values.size() > m_capacity)
        m_values.pop_front();
}

void UIGraph::drawSelf(Fw::DrawPane pane)
{
    UIWidget::drawSelf(pane);
    // A line width below 1 leaves no room to compute (and a negative one none to draw).
    if (pane != Fw::ForegroundPane || m_lineWidth < 1) return;

    const Rect rect = getPaddingRect();
    // In 64 bits: scripts may set any width and add any value.
    const int64 room = rect.width() / (2 * int64(m_lineWidth)) - 1;
    const size_t shown = static_cast<size_t>(std::clamp<int64>(room, 0, int64(m_values.size())));
    if (shown == 0) return;

    const auto first = m_values.end() - static_cast<std::ptrdiff_t>(shown);
    const auto [lo, hi] = std::minmax_element(first, m_values.end());
    // Truncation toward zero is meant: a graph of negative values runs below its bottom label. Wide:
    // the tens above a value near the largest int lie past the int range.
    const int64 top = int64(*hi) / 10 * 10 + 10;
    const int64 bottom = int64(*lo) / 10 * 10;
    const int64 span = top - bottom;
    const float height = static_cast<float>(rect.height());
    const float factor = span > 1 ? height / static_cast<float>(span) : height;

    std::vector<Point> points;
    points.reserve(shown);
    int k = 0;
    for (auto it = first; it != m_values.end(); ++it, ++k) {
        const int x = m_lineWidth * 2 * k + rect.left();
        // A value under a negative bottom plots below the widget, for a tall one past the int range.
        const int y = stdext::clamped_int(
            static_cast<float>(rect.top()) + 1.0f + static_cast<float>(top - *it) * factor, INT_MIN, INT_MAX);
        points.emplace_back(x, y);
    }
    g_drawQueue->add(new DrawQueueItemLine(points, m_lineWidth, getColor()));

    const BitmapFontPtr& font = getBitmapFont();
    if (!m_title.empty()) g_drawQueue->addText(font, m_title, rect, Fw::AlignTopCenter, Color::white, false);
    if (m_showLabels) {
        g_drawQueue->addText(font, std::to_string(m_values.back()), rect, Fw::AlignTopRight, Color::white, false);
        g_drawQueue->addText(font, std::to_string(top), rect, Fw::AlignTopLeft, Color::white, false);
        g_drawQueue->addText(font, std::to_string(bottom), rect, Fw::AlignBottomLeft, Color::white, false);
    }
}

void UIGraph::onStyleApply(const std::string& styleName, const ZUMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for (const ZUMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "line-width")
            setLineWidth(node->value<int>());
        else if (tag == "capacity")
            setCapacity(node->value<int>());
        else if (tag == "title")
            setTitle(node->value());
        else if (tag == "show-labels")
            setShowLabels(node->value<bool>());
    }
}
