/*
 * Keeps short histories of integer measurements and draws each as a framed line chart with its
 * name, newest value and scale. addValue appends a sample and drops the oldest once the capacity
 * is passed; draw takes the newest samples that fit the width, gets their scale from scaleBounds
 * and turns them into points. Each graph's mutex guards its samples, and draw holds it just while
 * it computes the points, so feeders on other threads do not wait for painter or text calls.
 */
#include <algorithm>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/FontManager.h>
#include <framework/graphics/Graph.h>
#include <framework/graphics/Painter.h>
#include <framework/graphics/TextCache.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>
#include <string>
#include <tuple>

// The order must follow GraphType. The compiler catches a wrong number of entries but not two
// swapped names.
Graph g_graphs[GRAPH_LAST] = {
    Graph("Total frame time"),  Graph("CPU render time"),      Graph("GPU calls"),
    Graph("GPU draws"),         Graph("Processing poll time"), Graph("Graphics poll time"),
    Graph("Dispatcher events"), Graph("Graphics events"),      Graph("Latency"),
};

Graph::Graph(const std::string& name, size_t capacity) : m_name(name), m_capacity(capacity)
{
    // draw keeps one point buffer with room for kMaxCapacity samples, so a longer history would
    // run past its end.
    if (capacity > kMaxCapacity)
        g_logger.fatal(stdext::format("Max Graph capacity is %i, tried to create graph with capacity: %i",
                                      static_cast<int>(kMaxCapacity), static_cast<int>(capacity)));
}

void Graph::addValue(int value, bool ignoreSmall)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ignoreSmall) {
        // After a stored small value the next ten small ones are dropped and the eleventh is
        // stored. A value above 2 is stored at once and restarts the count.
        if (!m_values.empty() && m_values.back() <= 2 && value <= 2 && ++m_skipped <= 10) return;
        m_skipped = 0;
    }
    m_values.push_back(value);
    while (m_values.size() > m_capacity)
        m_values.pop_front();
}

void Graph::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.clear();
}

std::vector<int> Graph::values()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_values.begin(), m_values.end()};
}

std::pair<int64, int64> Graph::scaleBounds(const std::vector<int>& samples)
{
    if (samples.empty()) return {10, 0};
    const auto [mn, mx] = std::minmax_element(samples.begin(), samples.end());
    // Samples from 23 to 47 give 50 and 20. A largest sample of 50 gives 60, so the top label lies
    // above every sample.
    return {(int64(*mx) / 10) * 10 + 10, (int64(*mn) / 10) * 10};
}

void Graph::draw(const Rect& dest)
{
    const int x1 = dest.left(), y1 = dest.top(), x2 = dest.right(), y2 = dest.bottom();
    if (x2 - x1 <= 48 || !g_painter) return;
    const int top = y1 + 17;

    // Static so that the memory is reused from frame to frame; this relies on draw running on one
    // thread.
    static std::vector<float> frame(10);
    const float corners[10] = {float(x1), float(top), float(x2), float(top), float(x2),
                               float(y2), float(x1),  float(y2), float(x1),  float(top)};
    frame.assign(corners, corners + 10);
    g_painter->drawLine(frame, 5, 1);

    const BitmapFontPtr font = g_fonts.getDefaultFont();
    g_textCache.drawTextNow(dest, m_name, font, Color::white, Fw::AlignTopLeft, false);

    static std::vector<float> points(kMaxCapacity * 2);
    int count = 0, newest = 0;
    int64 upper = 0, lower = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Samples stand two pixels apart: a rectangle 200 pixels wide shows the newest 98 at most.
        const int n = std::min(((x2 - x1 + 1) / 2) - 2, static_cast<int>(m_values.size()));
        if (n > 0) {
            const std::vector<int> samples(m_values.end() - n, m_values.end());
            std::tie(upper, lower) = scaleBounds(samples);
            newest = samples.back();
            const int64 range = upper - lower;
            // A sample equal to upper lands at top + 1, one equal to lower at y2 - 2. With y2 - y1
            // = 120 and bounds 50 and 0, f is 2, and a sample of 30 lies 40 pixels below top + 1.
            const float f = range > 1 ? float(y2 - y1 - 20) / float(range) : float(y2 - y1 - 20);
            for (int k = 0; k < n; ++k) {
                points[k * 2] = float(x1 + 2 + 2 * k);
                points[k * 2 + 1] = float(top + 1) + float(upper - samples[k]) * f;
            }
            count = n;
        }
    }
    if (count > 0) {
        g_textCache.drawTextNow(dest, std::to_string(newest), font, Color::white, Fw::AlignTopRight, false);
        g_textCache.drawTextNow(Rect::fromCorners(x1 + 1, top, x1 + 50, top + 14), std::to_string(upper), font,
                                Color::white, Fw::AlignTopLeft, false);
        g_textCache.drawTextNow(Rect::fromCorners(x1 + 1, y2 - 14, x1 + 50, y2), std::to_string(lower), font,
                                Color::white, Fw::AlignTopLeft, false);
        g_painter->setColor(Color::white);
        g_painter->drawLine(points, count, 1);
    }
}
