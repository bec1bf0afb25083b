// The draw batch's vertex layout, its flush and its hold on the atlas.
#include "graphics_test_support.h"

#include <framework/graphics/Atlas.h>
#include <framework/graphics/DrawBatch.h>
#include <framework/graphics/QuadBuffer.h>

namespace {

// Checks what the shared draw batch holds after rectangles and coordinate lists are added, and
// what a flush does to the painter, the bound frame buffer and the atlas. Adding fills parallel
// arrays, with two floats a vertex for positions and texture coordinates and four for colours.
// Every test works on the one g_drawBatch, so the fixture flushes it on both sides of a test and
// offsets start at zero.
class DrawBatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GFX_REQUIRE_GL();
        g_drawBatch.flush();
    }
    void TearDown() override
    {
        // GoogleTest calls this even when SetUp stopped early, so there may be no painter to flush
        // with.
        if (g_painter) g_drawBatch.flush();
    }

    // Floats [first, first + n) of one of the batch's arrays.
    static std::vector<float> floats(const float* array, int first, int n)
    {
        return {array + first, array + first + n};
    }
};

TEST_F(DrawBatchTest, RectanglesAreSixVerticesWithTheFarEdgesOnePast)
{
    g_drawBatch.addFilledRect(Rect::fromCorners(0, 0, 9, 9), Color(0.0f, 0.5f, 1.0f, 0.25f));
    g_drawBatch.addTexturedRect(Rect::fromCorners(0, 0, 9, 9), Rect::fromCorners(64, 128, 73, 137), Color::white);
    ASSERT_EQ(g_drawBatch.count(), 12);

    // Corners are inclusive, so 0 to 9 ends at 10. The two triangles share the diagonal from (10,
    // 0) to (0, 10).
    const std::vector<float> corners = {0, 0, 10, 0, 0, 10, 0, 10, 10, 0, 10, 10};
    EXPECT_EQ(floats(g_drawBatch.vertices(), 0, 12), corners);
    EXPECT_EQ(floats(g_drawBatch.vertices(), 12, 12), corners);
    // Either value passes for each float; which corner gets which is left open.
    for (float s : floats(g_drawBatch.texCoords(), 0, 12))
        EXPECT_TRUE(s == -10.0f || s == -9.0f) << s;
    // The source's far edges move out by one as well: 73 becomes 74 and 137 becomes 138.
    EXPECT_EQ(floats(g_drawBatch.texCoords(), 12, 12),
              (std::vector<float>{64, 128, 74, 128, 64, 138, 64, 138, 74, 128, 74, 138}));
    for (int v = 0; v < 6; ++v)
        EXPECT_EQ(floats(g_drawBatch.colors(), v * 4, 4), (std::vector<float>{0.0f, 0.5f, 1.0f, 0.25f})) << v;
}

TEST_F(DrawBatchTest, CoordinatesKeepTheirPositionsAndMoveTheirTextureCoordinates)
{
    QuadBuffer coords;
    coords.addRect(Rect::fromCorners(5, 6, 7, 8), Rect::fromCorners(0, 0, 2, 2));
    g_drawBatch.addTextureCoords(coords, Point(64, 128), Color::white);
    g_drawBatch.addFillCoords(coords, Color::red);
    ASSERT_EQ(g_drawBatch.count(), 12);

    const std::vector<float> positions(coords.getVertexArray().data(), coords.getVertexArray().data() + 12);
    EXPECT_EQ(floats(g_drawBatch.vertices(), 0, 12), positions);
    EXPECT_EQ(floats(g_drawBatch.vertices(), 12, 12), positions);
    // The source is 3 x 3, so the offset (64, 128) gives 64 to 67 across and 128 to 131 down.
    EXPECT_EQ(floats(g_drawBatch.texCoords(), 0, 12),
              (std::vector<float>{64, 128, 67, 128, 64, 131, 64, 131, 67, 128, 67, 131}));
    // A fill ignores the list's own texture coordinates.
    EXPECT_EQ(floats(g_drawBatch.texCoords(), 12, 12), std::vector<float>(12, -10.0f));
}

TEST_F(DrawBatchTest, TextureCoordinatesShorterThanTheVerticesLimitTheCopy)
{
    QuadBuffer coords;
    coords.addRect(Rect::fromCorners(0, 0, 1, 1), Rect::fromCorners(0, 0, 1, 1));
    coords.addVertex(5, 5); // a seventh vertex without a texture coordinate
    g_drawBatch.addTextureCoords(coords, Point(0, 0), Color::white);
    EXPECT_EQ(g_drawBatch.count(), 6);
}

TEST_F(DrawBatchTest, FlushDrawsOnceAndLetsGoOfTheAtlas)
{
    const uint32 window = FrameBuffer::boundFbo();
    g_painter->drawCallCounter = 0;
    g_painter->vertexCounter = 0;

    // Empty: nothing drawn, but a held atlas is let go.
    g_drawBatch.bindAtlas();
    // A second bind must not save the painter's state again, since one flush has to bring the
    // count back to 0.
    g_drawBatch.bindAtlas();
    EXPECT_TRUE(g_drawBatch.isAtlasBound());
    EXPECT_EQ(g_painter->savedStateCount(), 1) << "bound once";
    EXPECT_NE(FrameBuffer::boundFbo(), window);
    EXPECT_EQ(g_painter->getCompositionMode(), Painter::CompositionMode_Replace);
    g_drawBatch.flush();
    EXPECT_FALSE(g_drawBatch.isAtlasBound());
    EXPECT_EQ(g_painter->savedStateCount(), 0);
    EXPECT_EQ(FrameBuffer::boundFbo(), window);
    EXPECT_EQ(g_painter->drawCallCounter, 0u);

    for (int i = 0; i < 3; ++i)
        g_drawBatch.addFilledRect(Rect(i, 0, 1, 1), Color::red);
    g_drawBatch.flush();
    EXPECT_EQ(g_painter->drawCallCounter, 1u);
    // Three rectangles of six vertices; the empty flush above added nothing to the counters.
    EXPECT_EQ(g_painter->vertexCounter, 18u);
    EXPECT_EQ(g_drawBatch.count(), 0);
}

} // namespace
