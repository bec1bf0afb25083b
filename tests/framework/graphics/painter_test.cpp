// The painter's draw operations on quad buffers, cached text and the batch, drawn into a frame
// buffer, and its guards against unbalanced saves, restores and pops.
#include "graphics_test_support.h"

#include <framework/graphics/DrawBatch.h>
#include <framework/graphics/HardwareBuffer.h>
#include <framework/graphics/QuadBuffer.h>
#include <framework/graphics/ShaderProgram.h>
#include <framework/graphics/VertexArray.h>

namespace {

using gfxtest::kBlack;
using gfxtest::kBlue;
using gfxtest::kRed;
using gfxtest::kWhite;
using gfxtest::RGBA;

// The fixture gives each test a fresh 16x4 canvas and a plain white texture, so a pixel read back
// shows the colour set on the painter, run or batch and not texture content. Pixels the test
// leaves uncovered are expected to read as black, which is how the tests notice a quad that is
// missing or one too many.
class PainterDraw : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GFX_REQUIRE_GL();
        canvas = std::make_unique<gfxtest::Canvas>(Size(16, 4));
        white = gfxtest::solidTexture(4, 4, kWhite);
    }
    void TearDown() override { canvas.reset(); }

    // n quads in a row, one pixel wide and the canvas high, at x = 0, 1, ...
    static QuadBuffer column(int n)
    {
        QuadBuffer coords;
        // Each rectangle adds six vertices, and the counts asserted in the tests rest on that: six
        // quads are 36 vertices, two quads are 12.
        for (int i = 0; i < n; ++i)
            coords.addRect(Rect(i, 0, 1, 4), Rect(0, 0, 1, 1));
        return coords;
    }
    // The first row's pixels.
    std::vector<RGBA> row(int n)
    {
        // The pixels are read back once and then indexed with 16, the canvas width, as the row
        // stride. A canvas of another width needs that number changed too, and n may not exceed
        // it.
        const auto pixels = canvas->pixels();
        std::vector<RGBA> out;
        for (int x = 0; x < n; ++x)
            out.push_back(gfxtest::pixelAt(pixels, 16, x, 0));
        return out;
    }

    std::unique_ptr<gfxtest::Canvas> canvas;
    TexturePtr white;
};

TEST_F(PainterDraw, ColourRunsDrawTheirQuadsInOneCountedCall)
{
    QuadBuffer coords = column(6);
    // The number in a run is the quad index at which the run ends, exclusive, and a run starts
    // where the one before it ended: {2, red} covers quads 0 and 1, {5, blue} covers 2 to 4.
    const ColorRuns runs = {{2, Color::red}, {5, Color::blue}};
    canvas->begin();
    // The counters live on the global painter and add up across draws, so they are zeroed just
    // before the call under test.
    g_painter->drawCallCounter = 0;
    g_painter->vertexCounter = 0;
    g_painter->drawTextureCoords(coords, white, &runs);
    EXPECT_EQ(g_painter->drawCallCounter, 1u);
    // The vertex count takes in the whole buffer, 6 quads x 6 vertices, although the runs colour
    // five quads.
    EXPECT_EQ(g_painter->vertexCounter, 36u);
    canvas->end();
    // Quads 0-1 red, 2-4 blue; the sixth is after the last run's end and is not drawn.
    EXPECT_EQ(row(7), (std::vector<RGBA>{kRed, kRed, kBlue, kBlue, kBlue, kBlack, kBlack}));
}

TEST_F(PainterDraw, RunsBeyondTheGeometryStopAtItsEnd)
{
    QuadBuffer coords = column(2);
    // The end at 1000 is cut to the two quads that exist. The end at -5 lies before the previous
    // run's end, so that run covers nothing and no white may appear.
    const ColorRuns runs = {{1, Color::red}, {1000, Color::blue}, {-5, Color::white}};
    canvas->begin();
    g_painter->drawTextureCoords(coords, white, &runs);
    canvas->end();
    EXPECT_EQ(row(3), (std::vector<RGBA>{kRed, kBlue, kBlack}));
}

TEST_F(PainterDraw, ArraysOf48FloatsGetAHardwareBufferOnTheirFirstDraw)
{
    QuadBuffer big = column(4); // 24 vertices: 48 floats
    // Three quads are 18 vertices and the five added ones make 23, or 46 floats: one vertex short
    // of the 48 floats at which a hardware buffer is made. The extra vertices all sit at (0, 0),
    // so they cover no pixel.
    QuadBuffer small = column(3);
    for (int i = 0; i < 5; ++i)
        small.addVertex(0, 0); // 23 vertices
    canvas->begin();
    g_painter->setColor(Color::red);
    g_painter->drawTextureCoords(big, white);
    // This draw repeats x = 0 to 2 in the same red, so the pixel at x = 3 is the one that proves
    // the larger buffer was drawn.
    g_painter->drawTextureCoords(small, white);
    canvas->end();
    EXPECT_TRUE(big.isCached());
    EXPECT_TRUE(big.getVertexArray().getHardwareBuffer());
    EXPECT_TRUE(big.getTextureCoordArray().getHardwareBuffer());
    EXPECT_FALSE(small.getVertexArray().getHardwareBuffer());
    // Drawn from the GL buffer all the same.
    EXPECT_EQ(row(5), (std::vector<RGBA>{kRed, kRed, kRed, kRed, kBlack}));
}

TEST_F(PainterDraw, UnknownModesAndEmptyOrInvalidGeometryDrawNothing)
{
    const struct
    {
        const char* name;
        std::function<void()> draw;
        // Expected draw calls. The vertex count follows from it, since the one case that counts a
        // call submits two quads, 12 vertices.
        uint32 calls;
    } cases[] = {
        {"lines mode counts but draws nothing",
         [this] {
             QuadBuffer coords = column(2);
             g_painter->setTexture(white);
             g_painter->drawCoords(coords, 1);
         },
         1},
        {"no vertices",
         [this] {
             QuadBuffer empty;
             g_painter->drawTextureCoords(empty, white);
         },
         0},
        {"x2 < x1", [this] { g_painter->drawTexturedRect(Rect::fromCorners(3, 0, 1, 3), white, Rect(0, 0, 4, 4)); }, 0},
        {"invalid source", [this] { g_painter->drawTexturedRect(Rect(0, 0, 4, 4), white, Rect(0, 0, 0, 4)); }, 0},
    };
    for (const auto& c : cases) {
        canvas->begin();
        // With red set, a draw that should have been dropped would show against the black canvas.
        g_painter->setColor(Color::red);
        g_painter->drawCallCounter = 0;
        g_painter->vertexCounter = 0;
        c.draw();
        EXPECT_EQ(g_painter->drawCallCounter, c.calls) << c.name;
        EXPECT_EQ(g_painter->vertexCounter, c.calls * 12) << c.name;
        canvas->end();
        EXPECT_EQ(row(2), (std::vector<RGBA>{kBlack, kBlack})) << c.name;
    }
}

TEST_F(PainterDraw, CachedTextDrawsAtItsOffsetInItsRunsColours)
{
    QuadBuffer glyphs = column(3);
    canvas->begin();
    g_painter->drawCallCounter = 0;
    g_painter->drawCachedText(Point(1, 0), glyphs, Color::blue, white);
    EXPECT_EQ(g_painter->drawCallCounter, 1u);
    canvas->end();
    EXPECT_EQ(row(5), (std::vector<RGBA>{kBlack, kBlue, kBlue, kBlue, kBlack}));

    canvas->begin();
    g_painter->drawCallCounter = 0;
    // The same buffer is drawn again at another offset, so the first draw may not have shifted the
    // stored coordinates. Run ends 1 and 3 make glyph 0 red and glyphs 1 and 2 blue, which land at
    // x = 2 and x = 3 to 4.
    g_painter->drawCachedColoredText(Point(2, 0), glyphs, {{1, Color::red}, {3, Color::blue}}, white);
    EXPECT_EQ(g_painter->drawCallCounter, 2u) << "one call per run";
    canvas->end();
    EXPECT_EQ(row(6), (std::vector<RGBA>{kBlack, kBlack, kRed, kBlue, kBlue, kBlack}));
}

TEST_F(PainterDraw, BatchFeedsColoursOnlyDuringItsDraw)
{
    canvas->begin();
    g_drawBatch.addFilledRect(Rect(1, 0, 2, 4), Color::red);
    // The flush has to come before end(), while the canvas is still the target.
    g_drawBatch.flush();
    canvas->end();
    EXPECT_EQ(row(4), (std::vector<RGBA>{kBlack, kRed, kRed, kBlack}));
    const auto enabled = [](int attr) {
        GLint on = 0;
        glGetVertexAttribiv(GLuint(attr), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
        return on != 0;
    };
    // GL keeps an enabled attribute array on for later draws. A colour array left on would make
    // draws that supply no colours read whatever its pointer last referred to.
    EXPECT_FALSE(enabled(PainterShaderProgram::ColorAttr));
    EXPECT_TRUE(enabled(PainterShaderProgram::VertexAttr));
    EXPECT_TRUE(enabled(PainterShaderProgram::TexCoordAttr));
}

// GL counts scissor rows from the bottom, so the same clip rectangle is a different scissor in targets
// of different heights: a release must flip the outer clip for the outer target even when the clip set
// inside the frame buffer has the same corners.
TEST(PainterState, AClipEqualInsideAndOutsideAFrameBufferClipsEachTargetAtItsTop)
{
    GFX_REQUIRE_GL();
    gfxtest::Canvas outer(Size(8, 6));
    gfxtest::Canvas inner(Size(4, 4));
    // Rows 0 and 1 from the top are scissor y = 4 in the outer target, which is 6 high, and y = 2
    // in the inner one, which is 4 high.
    const Rect clip(0, 0, 2, 2);
    outer.begin(Color::black);
    g_painter->setClipRect(clip);
    inner.begin(Color::black);
    g_painter->setClipRect(clip);
    g_painter->clear(Color::red);
    inner.end();
    // The clip is deliberately not set again here, so this clear depends on what the release
    // restored. With the inner scissor still at y = 2, green would fill rows 2 and 3 of the outer
    // target instead of 0 and 1.
    g_painter->clear(Color::green);
    g_painter->resetState();
    outer.end();

    const auto check = [](gfxtest::Canvas& canvas, const Size& size, const RGBA& inside) {
        const auto pixels = canvas.pixels();
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                EXPECT_EQ(gfxtest::pixelAt(pixels, size.width(), x, y), x < 2 && y < 2 ? inside : kBlack)
                    << x << "," << y;
    };
    check(inner, Size(4, 4), kRed);
    check(outer, Size(8, 6), gfxtest::kGreen);
}

TEST(PainterState, UnbalancedSavesRestoresAndPopsAreLoggedAndIgnored)
{
    GFX_REQUIRE_GL();
    const Size resolution = g_painter->getResolution();
    gfxtest::LogMark mark;
    // Eleven nested frame-buffer binds: the eleventh save has no record.
    std::vector<FrameBufferPtr> buffers;
    for (int i = 0; i < 11; ++i) {
        buffers.push_back(g_framebuffers.createFrameBuffer());
        // Each buffer has its own side length, so the painter's resolution tells which saved state
        // has come back.
        buffers.back()->resize(Size(i + 1, i + 1));
        buffers.back()->bind();
        g_painter->setColor(Color(float(i) / 10.0f, 0.0f, 0.0f, 1.0f));
    }
    EXPECT_TRUE(mark.contains("ERROR: Painter: too many saved states"));
    for (int i = 10; i >= 0; --i) {
        buffers[size_t(i)]->release();
        // The ten recorded states come back in order.
        if (i < 10 && i > 0) {
            // Releasing buffer i returns to buffer i - 1, whose side is i: after i = 4 the
            // resolution is 4x4. The release at i = 10 is left out because its save was not
            // recorded, and i = 0 returns to the resolution from before the loop, checked below.
            EXPECT_EQ(g_painter->getResolution(), Size(i, i)) << i;
        }
    }
    EXPECT_EQ(g_painter->getResolution(), resolution);
    EXPECT_EQ(g_painter->savedStateCount(), 0);

    // A second mark keeps the overflow error above out of the exact list of lines compared below.
    gfxtest::LogMark empty;
    g_painter->setColor(Color::red);
    g_painter->restoreSavedState();
    g_painter->popTransformMatrix();
    EXPECT_EQ(g_painter->getColor(), Color::red);
    EXPECT_EQ(g_painter->getResolution(), resolution);
    EXPECT_EQ(empty.lines(), (std::vector<std::string>{"ERROR: Painter: restoreSavedState without a saved state",
                                                       "ERROR: Painter: popTransformMatrix without a pushed matrix"}));
    // The painter is shared by the tests, so the red set here must not carry over to the next one.
    g_painter->resetState();
}

} // namespace
