// Replaying a queue on the render thread: conditions started and ended around their items, items
// merged into the draw batch, flushed at every change of painter state.
#include <algorithm>
#include <framework/graphics/DrawBatch.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/Graphics.h>
#include <framework/graphics/Painter.h>

void DrawQueue::sortConditions()
{
    // Conditions that start at the same item: the one ending last first, so an enclosing condition
    // starts before the one it encloses, which then applies over its own items and ends first. The
    // enclosing one is recorded later, so on a full tie the later one goes first.
    m_order.clear();
    for (auto it = m_conditions.rbegin(); it != m_conditions.rend(); ++it)
        m_order.push_back(it->get());
    std::stable_sort(m_order.begin(), m_order.end(), [](const DrawQueueCondition* a, const DrawQueueCondition* b) {
        if (a->getStart() != b->getStart()) return a->getStart() < b->getStart();
        return a->getEnd() > b->getEnd();
    });
}

void DrawQueue::draw(uint8 part)
{
    size_t first = 0;
    size_t last = m_items.size();
    if (part == 1)
        last = std::min(m_splitIndex, last);
    else if (part == 2)
        first = std::min(m_splitIndex, last);

    drawRange(first, last, m_frame.scale);
}

void DrawQueue::drawMapFrame(size_t index)
{
    if (index >= mapFrameCount()) return;
    const size_t end = index + 1 < mapFrameCount() ? mapFrame(index + 1).first : m_items.size();
    drawRange(mapFrame(index).first, end, mapFrame(index).scale);
}

void DrawQueue::drawRange(size_t first, size_t last, float scale)
{
    sortConditions();

    const Size resolution = g_painter->getResolution();
    if (scale > 0.0f && scale < 0.99f) {
        const float inverse = 1.0f / scale;
        g_painter->setProjectionMatrix(Painter::projectionFor(
            Size(static_cast<int>(resolution.width() * inverse), static_cast<int>(resolution.height() * inverse))));
    }

    replay(first, last);

    g_painter->setResolution(resolution);
    g_painter->resetState();
    g_graphics.checkGlError("draw", __FILE__, __LINE__);
}

void DrawQueue::replay(size_t first, size_t last)
{
    m_active.clear();
    size_t next = 0;
    while (next < m_order.size() && m_order[next]->getEnd() <= first)
        ++next;

    const uintptr_t* items = m_items.data();
    // Turned, a textured item samples its texture between texels, so at its edges beyond them: drawn
    // directly GL gives the texture's edge texels there (and its own filtering), the atlas its
    // neighbours' texels.
    int turning = 0;
    for (size_t i = first; i < last;) {
        while (next < m_order.size() && m_order[next]->getStart() <= i) {
            DrawQueueCondition* condition = m_order[next++];
            // Over before this item (or covering none): starting it would put its state on items
            // outside its range.
            if (condition->getEnd() <= i) continue;
            g_drawBatch.flush();
            condition->start(*this);
            m_active.push_back(condition);
            if (condition->turns()) ++turning;
        }

        // The items up to the next condition that starts or ends go through without looking at
        // conditions.
        size_t runEnd = last;
        if (next < m_order.size()) runEnd = std::min(runEnd, m_order[next]->getStart());
        if (!m_active.empty()) runEnd = std::min(runEnd, m_active.back()->getEnd());
        while (i < runEnd) {
            if ((items[i] & kPlainRect) && turning == 0) {
                const size_t after = batchPlainRects(i, runEnd);
                if (after != i) {
                    i = after;
                    continue;
                }
            }
            prefetchAhead(i, last);
            DrawQueueItem* item = itemAt(items[i]);
            if (turning > 0 && item->getTexture()) {
                g_drawBatch.flush();
                item->draw();
            } else if (!item->batch()) {
                g_drawBatch.flush();
                if (!item->batch()) item->draw();
            }
            if (g_drawBatch.count() > kFlushAbove) g_drawBatch.flush();
            ++i;
        }

        while (!m_active.empty() && m_active.back()->getEnd() <= i) {
            g_drawBatch.flush();
            if (m_active.back()->turns()) --turning;
            m_active.back()->end(*this);
            m_active.pop_back();
        }
    }

    g_drawBatch.flush();
    while (!m_active.empty()) {
        m_active.back()->end(*this);
        m_active.pop_back();
    }
}
