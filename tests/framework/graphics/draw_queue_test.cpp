// Draw queue recording and replay order. The order test draws with the real painter, so it needs GL.
#include "graphics_test_support.h"

#include <framework/graphics/DrawQueue.h>
#include <string>

namespace {

TEST(DrawQueue, LargeMapFrameBuffersShrinkTheScale)
{
    const struct
    {
        Size size;
        float scale;
        Size bufferSize;
    } cases[] = {
        {Size(2048, 1000), 1.0f, Size(2048, 1000)},
        {Size(4096, 3000), 0.5f, Size(2048, 2048)},
        {Size(4098, 10), 0.25f, Size(2048, 2048)},
    };
    for (const auto& c : cases) {
        DrawQueue queue;
        queue.setFrameBuffer(Rect(0, 0, 800, 600), c.size, Rect(100, 50, 400, 200));
        EXPECT_TRUE(queue.hasFrameBuffer());
        EXPECT_FLOAT_EQ(queue.getScale(), c.scale) << c.size.width();
        EXPECT_EQ(queue.getFrameBufferSize(), c.bufferSize) << c.size.width();
    }
    // The source shrinks with the scale, its width taken as x2 - x1.
    DrawQueue queue;
    queue.setFrameBuffer(Rect(0, 0, 800, 600), Size(4096, 3000), Rect::fromCorners(100, 50, 499, 249));
    EXPECT_EQ(queue.getFrameBufferSrc(), Rect::fromCorners(50, 25, 50 + 199 - 1, 25 + 99 - 1));
}

std::string g_trace;

struct TraceItem : DrawQueueItem
{
    explicit TraceItem(char name) : DrawQueueItem(nullptr, Color::white), name(name) {}
    void draw() override { g_trace += name; }
    char name;
};

struct TraceCondition : DrawQueueCondition
{
    TraceCondition(size_t start, size_t end, char name) : DrawQueueCondition(start, end), name(name) {}
    void start(DrawQueue&) override { g_trace += std::string("<") + name; }
    void end(DrawQueue&) override { g_trace += name + std::string(">"); }
    char name;
};

TEST(DrawQueue, ConditionsWrapTheirItemsInEveryPart)
{
    GFX_REQUIRE_GL();
    DrawQueuePtr queue(new DrawQueue);
    for (char c : std::string("abcde"))
        queue->add(new TraceItem(c));
    queue->setSplitIndex(2);
    // Recorded out of order on purpose: replay sorts by start, then the wider first.
    queue->addCondition(new TraceCondition(1, 4, 'W'));
    queue->addCondition(new TraceCondition(1, 2, 'N'));
    queue->addCondition(new TraceCondition(0, 1, 'F'));
    queue->addCondition(new TraceCondition(4, 9, 'T'));

    const struct
    {
        uint8 part;
        const char* trace;
    } cases[] = {
        {0, "<Fa F><W<Nb N>cd W><Te T>"},
        {1, "<Fa F><W<Nb N> W>"},
        // N is over before the first drawn item: never started, even though W, which starts with
        // it, is.
        {2, "<Wcd W><Te T>"},
    };
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases) {
            g_trace.clear();
            queue->draw(c.part);
            // Spaces in the expectation only for reading.
            std::string expected;
            for (const char* p = c.trace; *p; ++p)
                if (*p != ' ') expected += *p;
            EXPECT_EQ(g_trace, expected) << "part " << int(c.part) << ", round " << round;
        }

    DrawQueuePtr empty(new DrawQueue);
    empty->setSplitIndex(0);
    g_trace.clear();
    empty->draw(1);
    EXPECT_EQ(g_trace, "");
}

TEST(DrawQueue, EqualRangesNestTheLaterRecordedOutside)
{
    GFX_REQUIRE_GL();
    // A widget's clip is recorded after its only child's, over the same items: the widget's starts
    // first so that the child's applies to them.
    DrawQueuePtr queue(new DrawQueue);
    queue->add(new TraceItem('a'));
    queue->add(new TraceItem('b'));
    queue->addCondition(new TraceCondition(0, 2, 'C'));
    queue->addCondition(new TraceCondition(0, 2, 'P'));
    queue->addCondition(new TraceCondition(5, 6, 'X')); // beyond the items: neither started nor ended
    g_trace.clear();
    queue->draw();
    EXPECT_EQ(g_trace, "<P<CabC>P>");
}

} // namespace
