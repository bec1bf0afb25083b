// Vertex arrays, quad buffers and hardware buffers: the geometry rules, growth, copy-on-write, and the
// GL buffer's life on the render thread.
#include "graphics_test_support.h"

#include <framework/core/EventDispatcher.h>
#include <framework/graphics/HardwareBuffer.h>
#include <framework/graphics/QuadBuffer.h>
#include <framework/graphics/gl.h>
#include <map>
#include <thread>

namespace {

// Exercises geometry kept as flat x, y floats, from the single array up to its copy on the GPU.
// Quad buffers pair a vertex array with a texture coordinate array, share both when copied, and
// take fresh ones before a change. Expected values are written out as floats, or turned back into
// rectangles to be compared with tiles and pixels. The last test needs a GL context and depends on
// when the graphics dispatcher is polled.
std::vector<float> floatsOf(const VertexArray& array)
{
    return std::vector<float>(array.data(), array.data() + array.count());
}

TEST(VertexArray, RectanglesAndStripsInTheirVertexOrder)
{
    VertexArray array;
    array.addRect(0, 0, 9, 9);
    // The corners passed in are inclusive, so pixel 9 ends at coordinate 10. Two separate
    // triangles share the diagonal from top right to bottom left, which repeats those two corners:
    // 6 vertices, 12 floats.
    EXPECT_EQ(floatsOf(array), (std::vector<float>{0, 0, 10, 0, 0, 10, 0, 10, 10, 0, 10, 10}));
    array.clear();
    array.addQuad(0, 0, 31, 31);
    // A strip needs no repeated corners: the second triangle reuses the last two vertices of the
    // first.
    EXPECT_EQ(floatsOf(array), (std::vector<float>{0, 0, 32, 0, 0, 32, 32, 32}));
    EXPECT_EQ(array.vertexCount(), 4u);
}

TEST(VertexArray, GrowsByFactorsOfFourAndKeepsItsFloats)
{
    VertexArray array;
    EXPECT_EQ(array.capacity(), 64u);
    for (int i = 0; i < 64; ++i)
        array.add(float(i));
    EXPECT_EQ(array.capacity(), 64u);
    // The 65th float is the first that does not fit, so a full array alone does not grow.
    array.add(64);
    EXPECT_EQ(array.capacity(), 256u);
    for (int i = 65; i < 300; ++i)
        array.add(float(i));
    // 300 floats pass 256, so a second step gives 256 * 4 = 1024.
    EXPECT_EQ(array.capacity(), 1024u);
    for (uint32 i = 0; i < 300; ++i)
        ASSERT_EQ(array.at(i), float(i));

    array.clear();
    EXPECT_TRUE(array.empty());
    EXPECT_EQ(array.capacity(), 1024u) << "clearing keeps the memory";
    // A copy holds twice the floats in use, at least 64.
    array.addRect(0, 0, 1, 1);
    // One rectangle is 12 floats; doubled that is 24, so the minimum applies. The source's 1024 is
    // not carried over.
    EXPECT_EQ(array.copy()->capacity(), 64u);
    for (int i = 0; i < 10; ++i)
        array.addRect(0, 0, 1, 1);
    // 11 rectangles * 12 floats = 132, doubled 264.
    EXPECT_EQ(array.copy()->capacity(), 264u);
    EXPECT_EQ(floatsOf(*array.copy()), floatsOf(array));
}

TEST(QuadBuffer, ChangesAfterACopyLeaveTheCopyAlone)
{
    QuadBuffer buffer;
    buffer.addRect(Rect(0, 0, 4, 4), Rect(0, 0, 2, 2));
    EXPECT_FALSE(buffer.isCached());

    // As a draw item records it: the item keeps what was recorded, whichever side changes next.
    const QuadBuffer recorded = buffer;
    EXPECT_TRUE(buffer.isCached());
    // The copy shares the very same array; the floats are duplicated only once one side changes.
    EXPECT_EQ(recorded.getVertices(), buffer.getVertices());
    buffer.addRect(Rect(10, 10, 4, 4), Rect(0, 0, 2, 2));
    EXPECT_FALSE(buffer.isCached());
    EXPECT_EQ(recorded.vertexCount(), 6u);
    EXPECT_EQ(buffer.vertexCount(), 12u);
    EXPECT_EQ(buffer.getTextureCoordArray().count(), 24u);

    QuadBuffer item = buffer;
    // The same rule from the other side: here the copy changes and its source must keep its 12
    // vertices.
    item.addRect(Rect(20, 20, 1, 1));
    EXPECT_EQ(buffer.vertexCount(), 12u);
    EXPECT_EQ(item.vertexCount(), 18u);

    // Emptying a shared buffer takes fresh arrays too.
    QuadBuffer other = buffer;
    buffer.clear();
    EXPECT_EQ(buffer.vertexCount(), 0u);
    EXPECT_EQ(other.vertexCount(), 12u);
}

TEST(QuadBuffer, DetachKeepsOrDropsTheGeometry)
{
    QuadBuffer buffer;
    buffer.addRect(Rect(0, 0, 2, 2), Rect(0, 0, 2, 2));
    // Holding the old array keeps it alive, so its address cannot be reused and its floats can
    // still be compared after the detach.
    const VertexArrayPtr drawn = buffer.getVertices();
    buffer.markCached();

    buffer.detach(false);
    EXPECT_FALSE(buffer.isCached());
    EXPECT_NE(buffer.getVertices(), drawn);
    EXPECT_EQ(floatsOf(buffer.getVertexArray()), floatsOf(*drawn));
    EXPECT_EQ(buffer.getTextureCoordArray().count(), 12u);
    EXPECT_EQ(buffer.getVertexArray().getHardwareBuffer(), nullptr);

    buffer.detach(true);
    EXPECT_TRUE(buffer.getVertexArray().empty());
    EXPECT_TRUE(buffer.getTextureCoordArray().empty());
    EXPECT_EQ(buffer.getVertexArray().capacity(), 64u);
}

TEST(QuadBuffer, RepeatedRectsCutTheLastRowAndColumn)
{
    const struct
    {
        Rect dest, src;
        // Both lists run row by row, and each tile pairs with the source at the same index. A cut
        // tile has its source cut to the same size, so the picture is cropped and not squeezed.
        std::vector<Rect> tiles, sources;
    } cases[] = {
        // 100 x 50 over 32 x 32: four columns (the last 4 pixels wide), two rows (the second 18 high).
        {Rect(0, 0, 100, 50),
         Rect(8, 8, 32, 32),
         {Rect(0, 0, 32, 32), Rect(32, 0, 32, 32), Rect(64, 0, 32, 32), Rect(96, 0, 4, 32), Rect(0, 32, 32, 18),
          Rect(32, 32, 32, 18), Rect(64, 32, 32, 18), Rect(96, 32, 4, 18)},
         {Rect(8, 8, 32, 32), Rect(8, 8, 32, 32), Rect(8, 8, 32, 32), Rect(8, 8, 4, 32), Rect(8, 8, 32, 18),
          Rect(8, 8, 32, 18), Rect(8, 8, 32, 18), Rect(8, 8, 4, 18)}},
        {Rect(5, 5, 64, 32),
         Rect(0, 0, 32, 32),
         {Rect(5, 5, 32, 32), Rect(37, 5, 32, 32)},
         {Rect(0, 0, 32, 32), Rect(0, 0, 32, 32)}},
        {Rect(0, 0, 0, 10), Rect(0, 0, 32, 32), {}, {}},
        {Rect(0, 0, 10, 10), Rect::fromCorners(0, 0, 31, -1), {}, {}},
    };
    for (const auto& c : cases) {
        QuadBuffer buffer;
        buffer.addRepeatedRects(c.dest, c.src);
        EXPECT_EQ(gfxtest::rectsOf(buffer.getVertexArray()), c.tiles);
        EXPECT_EQ(gfxtest::rectsOf(buffer.getTextureCoordArray()), c.sources);
    }
}

TEST(QuadBuffer, BoxBorderCoversTheFrameOnce)
{
    for (const auto& [rect, width] : {std::pair(Rect(0, 0, 10, 10), 1), std::pair(Rect(3, 2, 7, 12), 2)}) {
        QuadBuffer buffer;
        buffer.addBoxBorder(rect, width);
        EXPECT_TRUE(buffer.getTextureCoordArray().empty());
        // Counts how often each pixel is drawn: an overlap at a corner shows as 2, a gap as 0.
        std::map<std::pair<int, int>, int> hits;
        for (const Rect& r : gfxtest::rectsOf(buffer.getVertexArray()))
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    ++hits[{x, y}];
        int covered = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                // right() and bottom() are inclusive: for x from 0 to 9 and width 1, x > 8 leaves
                // just column 9.
                const bool border = x < rect.left() + width || x > rect.right() - width || y < rect.top() + width ||
                                    y > rect.bottom() - width;
                const int hit = hits[std::pair(x, y)];
                EXPECT_EQ(hit, border ? 1 : 0) << x << "," << y;
                covered += hit;
            }
        if (width == 1) {
            // 10 * 10 pixels less the 8 * 8 inside leaves 36.
            EXPECT_EQ(covered, 36);
        }
    }
}

TEST(QuadBuffer, BoundingRectAlwaysHoldsTheOrigin)
{
    QuadBuffer buffer;
    EXPECT_EQ(buffer.getBoundingRect(), Rect::fromCorners(0, 0, 0, 0));
    buffer.addRect(Rect::fromCorners(5, 6, 9, 9));
    // The left and top stay at 0 although the rectangle starts at 5, 6. The far corner is the
    // vertex coordinate, 9 + 1 = 10.
    EXPECT_EQ(buffer.getBoundingRect(), Rect::fromCorners(0, 0, 10, 10));
    buffer.addRect(Rect::fromCorners(-3, -2, -1, 0));
    EXPECT_EQ(buffer.getBoundingRect(), Rect::fromCorners(-3, -2, 10, 10));
}

TEST(HardwareBuffer, HoldsTheDataAndIsDeletedOnTheRenderThread)
{
    GFX_REQUIRE_GL();
    VertexArrayPtr array(new VertexArray);
    // 8 rectangles make 96 floats, more than the first 64, so the data written has been through a
    // growth.
    for (int i = 0; i < 8; ++i)
        array->addRect(i, 0, i, 0);
    auto buffer = std::make_unique<HardwareBuffer>(HardwareBuffer::VertexBuffer);
    // Kept apart because the buffer object is moved into the array below, while the name is still
    // needed to ask GL about it.
    const GLuint id = buffer->getId();
    ASSERT_NE(id, 0u);
    buffer->write(array->data(), array->count());
    std::vector<float> stored(array->count());
    // Reads from whatever is bound to GL_ARRAY_BUFFER, so it relies on write() leaving the buffer
    // bound and must come before the unbind.
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(stored.size() * sizeof(float)), stored.data());
    HardwareBuffer::unbind(HardwareBuffer::VertexBuffer);
    EXPECT_EQ(stored, floatsOf(*array));
    array->setHardwareBuffer(std::move(buffer));

    // The array may die on any thread; the GL name goes at the render thread's next poll.
    g_graphicsDispatcher.poll();
    // Taken after the poll, so work left from earlier is not counted.
    const size_t queued = g_graphicsDispatcher.queuedCount();
    // The move makes the thread's closure the only owner, so reset() destroys the array there;
    // join() makes sure that is done before the queue is counted.
    std::thread([moved = std::move(array)]() mutable { moved.reset(); }).join();
    EXPECT_EQ(g_graphicsDispatcher.queuedCount(), queued + 1);
    EXPECT_TRUE(glIsBuffer(id));
    g_graphicsDispatcher.poll();
    EXPECT_FALSE(glIsBuffer(id));
}

} // namespace
