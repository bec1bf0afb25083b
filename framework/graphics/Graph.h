#pragma once

// Small performance plots: a bounded history of integer samples drawn as a line chart.
// Threads: addValue and clear from any thread (one mutex per graph); draw on the render thread.
// Units: whatever the feeder measures (microseconds, counts, milliseconds).
#include <deque>
#include <framework/stdext/rect.h>
#include <framework/stdext/types.h>
#include <mutex>
#include <string>
#include <vector>

enum GraphType : int
{
    GRAPH_TOTAL_FRAME_TIME = 0,
    GRAPH_CPU_FRAME_TIME,
    GRAPH_GPU_CALLS,
    GRAPH_GPU_DRAWS,
    GRAPH_PROCESSING_POLL,
    GRAPH_GRAPHICS_POLL,
    GRAPH_DISPATCHER_EVENTS,
    GRAPH_GRAPHICS_EVENTS,
    GRAPH_LATENCY,
    GRAPH_LAST
};

class Graph
{
public:
    static constexpr size_t kMaxCapacity = 512;

    // A capacity above 512 is fatal.
    Graph(const std::string& name, size_t capacity = 100);
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    // With ignoreSmall, runs of values up to 2 keep one sample in eleven.
    void addValue(int value, bool ignoreSmall = false);
    void clear();
    // Draws nothing unless the rectangle is wider than 48 pixels (x2 - x1 > 48).
    void draw(const Rect& dest);

    const std::string& getName() const { return m_name; }
    size_t getCapacity() const { return m_capacity; }
    std::vector<int> values();

    // The top and bottom scale labels of these samples (multiples of ten). Wide: the tens above a sample
    // near the largest int lie past the int range.
    static std::pair<int64, int64> scaleBounds(const std::vector<int>& samples);

private:
    std::string m_name;
    size_t m_capacity;
    size_t m_skipped = 0;
    std::deque<int> m_values;
    std::mutex m_mutex;
};

// The nine named graphs, indexed by GraphType.
extern Graph g_graphs[GRAPH_LAST];
