// Performance graphs: sample history, the quiet-source thinning and the scale labels.
#include <climits>
#include <framework/graphics/Graph.h>
#include <framework/stdext/types.h>
#include <gtest/gtest.h>

namespace {

TEST(Graph, NamedGraphsInOrder)
{
    const char* names[] = {"Total frame time",  "CPU render time",      "GPU calls",
                           "GPU draws",         "Processing poll time", "Graphics poll time",
                           "Dispatcher events", "Graphics events",      "Latency"};
    // The array takes its length from the names, not from GRAPH_LAST, so a graph added to the enum
    // needs its name at the same position here or the loop reads past the end.
    for (int i = 0; i < GRAPH_LAST; ++i) {
        EXPECT_EQ(g_graphs[i].getName(), names[i]);
        EXPECT_EQ(g_graphs[i].getCapacity(), 100u);
    }
}

TEST(Graph, HistoryKeepsTheNewestSamples)
{
    Graph graph("test", 100);
    // The samples are 0 to 149 and the capacity is 100, so the oldest fifty fall out and 50
    // becomes the front.
    for (int i = 0; i < 150; ++i)
        graph.addValue(i);
    const auto values = graph.values();
    ASSERT_EQ(values.size(), 100u);
    EXPECT_EQ(values.front(), 50);
    EXPECT_EQ(values.back(), 149);
}

TEST(Graph, QuietSourceKeepsOneSampleInEleven)
{
    Graph graph("quiet", 100);
    // The flag turns the thinning on. The first sample is kept although it is small, since nothing
    // stands before it.
    graph.addValue(1, true);
    for (int i = 0; i < 10; ++i)
        graph.addValue(0, true);
    EXPECT_EQ(graph.values().size(), 1u) << "ten small values after a small one are dropped";
    graph.addValue(0, true);
    EXPECT_EQ(graph.values().size(), 2u) << "the eleventh is kept";
    graph.addValue(0, true);
    EXPECT_EQ(graph.values().size(), 2u) << "and the count starts again";
    // The 5 is kept for its size and the 0 after it for following a large value, so the count goes
    // from 2 to 4.
    graph.addValue(5, true);
    graph.addValue(0, true);
    EXPECT_EQ(graph.values().size(), 4u) << "a large neighbour lets a small value in";
    graph.addValue(0, false);
    EXPECT_EQ(graph.values().size(), 5u) << "without the flag nothing is dropped";
}

TEST(Graph, ScaleLabelsAreRoundedToTens)
{
    const struct
    {
        std::vector<int> samples;
        // The top is the next ten strictly above the largest sample, so 37 gives 40 but 40 gives
        // 50. The bottom is the smallest sample cut towards zero to a ten: 5 gives 0 and -15 gives
        // -10. Both are 64-bit because INT_MAX gives 2147483650.
        int64 top, bottom;
    } cases[] = {{{12, 37, 5}, 40, 0},
                 {{40}, 50, 40},
                 {{-15, 3}, 10, -10},
                 {{123, 456}, 460, 120},
                 // The tens above the largest int lie past the int range.
                 {{INT_MAX, INT_MIN}, int64(INT_MAX) / 10 * 10 + 10, int64(INT_MIN) / 10 * 10}};
    for (const auto& c : cases) {
        const auto [top, bottom] = Graph::scaleBounds(c.samples);
        EXPECT_EQ(top, c.top);
        EXPECT_EQ(bottom, c.bottom);
    }
}

} // namespace
