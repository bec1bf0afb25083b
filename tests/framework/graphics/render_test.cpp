// Drawing for real into frame buffers and reading the pixels back. Every scene uses whole pixels,
// opaque colours and nearest filtering, so the expected pixels follow from the geometry alone.
#include "graphics_test_support.h"

#include <array>
#include <chrono>
#include <climits>
#include <framework/core/AsyncDispatcher.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/FrameBuffer.h>
#include <framework/graphics/Graph.h>
#include <framework/graphics/Image.h>
#include <framework/graphics/PngCodec.h>
#include <framework/graphics/ShaderProgram.h>
#include <framework/graphics/Texture.h>
#include <framework/graphics/gl.h>
#include <framework/stdext/format.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace {

using gfxtest::kBlack;
using gfxtest::kBlue;
using gfxtest::kGreen;
using gfxtest::kRed;
using gfxtest::pixelAt;
using gfxtest::RGBA;

// Each test starts with a fresh 8 x 6 buffer with smoothing off, so that no pixel is a blend of
// its neighbours. All drawing goes through the global painter: release() brings back the target,
// resolution and colour from before the bind(), but what a test changes outside a bind it has to
// put back itself.
class Render : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GFX_REQUIRE_GL();
        fb = g_framebuffers.createFrameBuffer();
        fb->setSmooth(false);
        fb->resize(Size(8, 6));
    }
    void TearDown() override { fb.reset(); }

    // Expects every pixel to be `inside` within the rectangle and `outside` elsewhere.
    void expectRect(const Rect& rect, const RGBA& inside, const RGBA& outside)
    {
        // One entry per pixel, not per byte, with rows running from the top, so y means the same
        // here as in Rect.
        const auto pixels = fb->readPixels();
        const int w = fb->getSize().width(), h = fb->getSize().height();
        // A wrong size would make the loop read past the end. A failed ASSERT leaves only this
        // helper; the calling test goes on.
        ASSERT_EQ(pixels.size(), size_t(w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Right and bottom are inclusive: Rect(2, 1, 3, 2) covers columns 2 to 4 and rows
                // 1 to 2. A rectangle whose right lies left of its left matches no pixel, so
                // callers pass Rect() when nothing should show.
                const bool in = x >= rect.left() && x <= rect.right() && y >= rect.top() && y <= rect.bottom();
                EXPECT_EQ(pixelAt(pixels, w, x, y), in ? inside : outside) << "at " << x << "," << y;
            }
    }

    FrameBufferPtr fb;
};

TEST_F(Render, ClearAndClearRectFillTheRightRows)
{
    fb->bind();
    // Red everywhere first, so that a wrong flip shows: with rows counted from the bottom, the
    // green would land in rows 3 and 4 instead of 1 and 2.
    g_painter->clear(Color::red);
    // Rows count from the top: the scissor must flip them for GL.
    g_painter->clearRect(Color::green, Rect(2, 1, 3, 2));
    // A width of 0 stands for no clip; one left behind would cut off whatever is drawn next.
    EXPECT_EQ(g_painter->getClipRect().width(), 0) << "clearRect restores the clip";
    fb->release();
    expectRect(Rect(2, 1, 3, 2), kGreen, kRed);
}

TEST_F(Render, ClipRectSetsTheScissorFromTheTop)
{
    // This test binds no buffer whose release would bring the resolution back, so it is saved here
    // and restored at the end.
    const Size saved = g_painter->getResolution();
    g_painter->setResolution(Size(800, 600));
    g_painter->setClipRect(Rect::fromCorners(10, 20, 109, 69));
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    // GL measures the box from the bottom edge: 600 - 69 - 1 = 530. The inclusive corners give 109
    // - 10 + 1 = 100 columns and 69 - 20 + 1 = 50 rows.
    EXPECT_EQ((std::array<GLint, 4>{box[0], box[1], box[2], box[3]}), (std::array<GLint, 4>{10, 530, 100, 50}));

    // Right and bottom of -1 make an empty rectangle, which means no clip: the scissor test goes
    // off and its box becomes the whole resolution, not zero pixels.
    g_painter->setClipRect(Rect::fromCorners(0, 0, -1, -1));
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ((std::array<GLint, 4>{box[0], box[1], box[2], box[3]}), (std::array<GLint, 4>{0, 0, 800, 600}));
    g_painter->setResolution(saved);
}

TEST_F(Render, NestedBindsUnwindTargetsAndResolutions)
{
    const Size windowResolution = g_painter->getResolution();
    // Recorded rather than assumed to be 0, since the test asks only that the target from before
    // it comes back.
    const uint32 before = FrameBuffer::boundFbo();
    FrameBufferPtr inner = g_framebuffers.createFrameBuffer();
    inner->resize(Size(4, 4));

    fb->bind();
    // Set after the bind, which resets the colour to white. Red is then the value that inner's
    // release has to bring back.
    g_painter->setColor(Color::red);
    inner->bind();
    EXPECT_EQ(FrameBuffer::boundFbo(), inner->getFbo());
    EXPECT_EQ(g_painter->getResolution(), Size(4, 4));
    EXPECT_EQ(g_painter->getColor(), Color::white) << "bind resets the painter";
    inner->release();
    // Releasing inner leads back to fb and its size, not to the window. Binds nest like a stack,
    // so releases must come in the reverse order.
    EXPECT_EQ(FrameBuffer::boundFbo(), fb->getFbo());
    EXPECT_EQ(g_painter->getResolution(), Size(8, 6));
    EXPECT_EQ(g_painter->getColor(), Color::red);
    fb->release();

    EXPECT_EQ(FrameBuffer::boundFbo(), before);
    EXPECT_EQ(g_painter->getResolution(), windowResolution);
    // GL is asked directly, because the painter's resolution and the tracked target could be right
    // while GL's own viewport or binding still belonged to a buffer.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(Size(viewport[2], viewport[3]), windowResolution);
    GLint boundFramebuffer = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &boundFramebuffer);
    EXPECT_EQ(static_cast<uint32>(boundFramebuffer), before);
}

// Reading or resizing a buffer that is bound, innermost or under another, binds it only for the work:
// each release still goes back to the target that was bound before its bind.
TEST_F(Render, ReadingOrResizingABoundBufferLeavesTheUnwindingAlone)
{
    const uint32 window = FrameBuffer::boundFbo();
    FrameBufferPtr inner = g_framebuffers.createFrameBuffer();
    inner->resize(Size(4, 4));
    // The resizes switch between two sizes, 4 x 4 to 5 x 3 and 8 x 6 to 7 x 5, because asking for
    // the current size keeps the texture and would put nothing to the test.
    const struct
    {
        const char* name;
        std::function<void()> work;
    } cases[] = {
        {"read the inner one", [&] { inner->readPixels(); }},
        {"read the outer one", [&] { fb->readPixels(); }},
        {"resize the inner one", [&] { inner->resize(inner->getSize() == Size(4, 4) ? Size(5, 3) : Size(4, 4)); }},
        {"resize the outer one", [&] { fb->resize(fb->getSize() == Size(8, 6) ? Size(7, 5) : Size(8, 6)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The binds are nested anew for each case, so that harm done by the work also shows in the
        // two releases, not just right after it.
        fb->bind();
        inner->bind();
        c.work();
        EXPECT_EQ(FrameBuffer::boundFbo(), inner->getFbo());
        inner->release();
        EXPECT_EQ(FrameBuffer::boundFbo(), fb->getFbo());
        fb->release();
        EXPECT_EQ(FrameBuffer::boundFbo(), window);
        // boundFbo() is the program's own record, so GL's binding is compared as well.
        GLint bound = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(static_cast<uint32>(bound), window);
    }
}

TEST_F(Render, ResizeKeepsTheTextureOfTheSameSize)
{
    // Holding the old texture keeps it alive, so the one made for 5 x 5 cannot get the same
    // address and comparing the pointers stays meaningful.
    const TexturePtr first = fb->getTexture();
    fb->resize(Size(8, 6));
    EXPECT_EQ(fb->getTexture(), first);
    fb->resize(Size(5, 5));
    EXPECT_NE(fb->getTexture(), first);
    EXPECT_EQ(fb->getSize(), Size(5, 5));
    EXPECT_FALSE(fb->getTexture()->isSmooth()) << "the buffer's smoothing carries over";
}

// Sizes come from scripts (the map's, the scale's): one the device cannot draw into is refused with an
// error, said once while it is asked for again, and the buffer keeps drawing at its old size.
TEST_F(Render, ResizeRefusesSizesWithoutPixelsOrBeyondTheDevice)
{
    const TexturePtr kept = fb->getTexture();
    const int max = g_graphics.getMaxTextureSize();
    // Each side is tried at zero on its own as well, since one empty side already leaves no
    // pixels. In the same way max + 1 by 1 shows that one side over the limit is enough.
    for (const Size& size : {Size(0, 0), Size(0, 5), Size(5, 0), Size(-1, 5), Size(max + 1, 1)}) {
        gfxtest::LogMark log;
        EXPECT_FALSE(fb->resize(size));
        // The repeat is refused too but logs nothing, so the lines since the mark are a single
        // entry.
        EXPECT_FALSE(fb->resize(size));
        EXPECT_EQ(log.lines(), std::vector<std::string>{stdext::format(
                                   "ERROR: Invalid framebuffer size: %ix%i, the frame buffer keeps its size",
                                   size.width(), size.height())});
        EXPECT_EQ(fb->getTexture(), kept);
    }
    // Drawing shows that the buffer still works after the refusals, which the unchanged texture
    // pointer alone would not prove.
    fb->bind();
    g_painter->clear(Color::red);
    fb->release();
    // The rectangle covers the whole buffer, so the outside colour is never compared.
    expectRect(Rect(0, 0, 8, 6), kRed, kBlack);
    EXPECT_TRUE(fb->resize(Size(8, 6)));
}

TEST_F(Render, ImageTextureDrawsScaledAtItsPlace)
{
    // A 2x2 picture drawn twice its size at (1, 1): each texel becomes a 2x2 block.
    const uint8 texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 255};
    TexturePtr texture(new Texture(ImagePtr(new Image(Size(2, 2), 4, texels))));
    fb->bind();
    g_painter->clear(Color::white);
    // Reset after clear(), so that the count covers the textured rectangle alone.
    g_painter->drawCallCounter = 0;
    g_painter->drawTexturedRect(Rect(1, 1, 4, 4), texture, Rect(0, 0, 2, 2));
    EXPECT_EQ(g_painter->drawCallCounter, 1u);
    fb->release();

    const auto pixels = fb->readPixels();
    const RGBA expected[2][2] = {{kRed, kGreen}, {kBlue, kBlack}};
    // (y - 1) / 2 turns target rows 1 and 2 into texel row 0 and rows 3 and 4 into texel row 1,
    // and columns likewise: pixel (3, 2) gets column 1 of row 0, which is green.
    for (int y = 1; y <= 4; ++y)
        for (int x = 1; x <= 4; ++x)
            EXPECT_EQ(pixelAt(pixels, 8, x, y), expected[(y - 1) / 2][(x - 1) / 2]) << x << "," << y;
    // (0, 0) and (5, 5) touch the corners of the drawn square from outside and must still show the
    // background.
    EXPECT_EQ(pixelAt(pixels, 8, 0, 0), (RGBA{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(pixels, 8, 5, 5), (RGBA{255, 255, 255, 255}));
}

TEST_F(Render, FrameBufferDrawnIntoAnotherKeepsItsOrientation)
{
    FrameBufferPtr source = g_framebuffers.createFrameBuffer();
    source->setSmooth(false);
    source->resize(Size(4, 3));
    source->bind();
    g_painter->clear(Color::black);
    // A single red pixel in the top left corner makes a flip visible: drawn upside down at (2, 2),
    // it would land in row 4, the last of the three rows.
    g_painter->clearRect(Color::red, Rect(0, 0, 1, 1));
    source->release();

    fb->bind();
    g_painter->clear(Color::blue);
    source->drawWhole(Rect(2, 2, 4, 3));
    fb->release();
    const auto pixels = fb->readPixels();
    EXPECT_EQ(pixelAt(pixels, 8, 2, 2), kRed);
    EXPECT_EQ(pixelAt(pixels, 8, 3, 2), kBlack);
    EXPECT_EQ(pixelAt(pixels, 8, 2, 4), kBlack);
    EXPECT_EQ(pixelAt(pixels, 8, 1, 2), kBlue);
}

TEST_F(Render, NormalBlendingMixesByAlpha)
{
    fb->bind();
    g_painter->clear(Color::white);
    DrawQueuePtr queue(new DrawQueue);
    // Half blue over white gives 0 * 0.5 + 1 * 0.5 = 0.5 for red and green, and 0.5 + 0.5 = 1 for
    // blue.
    queue->addFilledRect(Rect(0, 0, 8, 6), Color(0, 0, 1, 0.5f));
    queue->draw();
    fb->release();
    const RGBA p = pixelAt(fb->readPixels(), 8, 3, 3);
    // Half of 255 is 127.5, which may be rounded either way, hence the tolerance of 1.
    EXPECT_NEAR(p[0], 128, 1);
    EXPECT_NEAR(p[1], 128, 1);
    EXPECT_EQ(p[2], 255);
    // The target stays opaque although the colour drawn into it was not.
    EXPECT_EQ(p[3], 255);
}

TEST_F(Render, DrawQueuePartsAndClipCondition)
{
    DrawQueuePtr queue(new DrawQueue);
    queue->addFilledRect(Rect(0, 0, 8, 6), Color::blue);
    // The split falls after the blue item, at index 1: draw(1) takes the items before it, draw(2)
    // those from it on, and draw(0) both.
    queue->setSplitIndex(queue->size());
    const size_t start = queue->size();
    queue->addFilledRect(Rect(0, 0, 8, 6), Color::green);
    // The range is half open, from 1 up to but not including 2, so the clip holds for the green
    // item alone.
    queue->addCondition(new DrawQueueConditionClip(start, queue->size(), Rect(2, 2, 3, 2)));

    // Outside the clip, the whole queue shows its blue item, while the second part alone shows the
    // red the buffer was cleared to.
    const struct
    {
        uint8 part;
        RGBA outside;
    } cases[] = {{0, kBlue}, {2, kRed}};
    for (const auto& c : cases) {
        fb->bind();
        g_painter->clear(Color::red);
        queue->draw(c.part);
        EXPECT_EQ(g_painter->getClipRect().width(), 0) << "the clip does not outlive its items";
        fb->release();
        expectRect(Rect(2, 2, 3, 2), kGreen, c.outside);
    }

    fb->bind();
    g_painter->clear(Color::red);
    queue->draw(1);
    fb->release();
    // The clipped green item is not in the first part, so blue must reach every pixel.
    expectRect(Rect(0, 0, 8, 6), kBlue, kBlue);
}

TEST_F(Render, ClipConditionsReachingTheEndsOfTheIntRangeClipTheirPartOfTheTarget)
{
    // From INT_MIN to INT_MAX a side is 2^32 pixels long, which no int holds, so clipping that
    // goes through an int width fails here. The last two clips lie wholly off the target and must
    // hide the item, not switch clipping off.
    const struct
    {
        Rect clip, shown; // shown: the part of the 8 x 6 target drawn green
    } cases[] = {
        {Rect::fromCorners(INT_MIN, INT_MIN, INT_MAX, INT_MAX), Rect(0, 0, 8, 6)},
        {Rect::fromCorners(2, 3, INT_MAX, INT_MAX), Rect::fromCorners(2, 3, 7, 5)},
        {Rect::fromCorners(INT_MIN, INT_MIN, 4, 1), Rect::fromCorners(0, 0, 4, 1)},
        {Rect::fromCorners(INT_MIN, INT_MIN, INT_MIN + 5, INT_MIN + 5), Rect()},
        {Rect::fromCorners(INT_MAX - 5, INT_MAX - 5, INT_MAX, INT_MAX), Rect()},
    };
    for (const auto& c : cases) {
        DrawQueuePtr queue(new DrawQueue);
        queue->addFilledRect(Rect(0, 0, 8, 6), Color::green);
        queue->addCondition(new DrawQueueConditionClip(0, queue->size(), c.clip));
        fb->bind();
        g_painter->clear(Color::red);
        queue->draw(0);
        fb->release();
        SCOPED_TRACE(stdext::format("clip %d %d %d %d", c.clip.left(), c.clip.top(), c.clip.right(), c.clip.bottom()));
        expectRect(c.shown, kGreen, kRed);
    }
}

TEST_F(Render, ANestedClipConditionStaysInsideTheClipAroundIt)
{
    // Outer clip (1, 1)-(4, 4) over three items: green, then blue under the inner clip, then green
    // again in the first column, which the outer clip hides once the inner one has ended.
    const Rect outer = Rect::fromCorners(1, 1, 4, 4);
    // The blue area is the overlap of both clips: columns 3 to 7 cut by 1 to 4 leave 3 and 4. In
    // the last case the overlap is empty, and since an empty clip rectangle means no clip to the
    // painter, handing it on unchanged would let blue cover the whole target.
    const struct
    {
        const char* name;
        Rect inner;
        Rect blue; // where the blue item shows
    } cases[] = {
        {"reaching out to the right and down", Rect::fromCorners(3, 3, 7, 5), Rect::fromCorners(3, 3, 4, 4)},
        {"around the outer one", Rect::fromCorners(0, 0, 7, 5), outer},
        {"beside the outer one", Rect::fromCorners(6, 0, 7, 5), Rect()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DrawQueuePtr queue(new DrawQueue);
        queue->addFilledRect(Rect(0, 0, 8, 6), Color::green);
        queue->addFilledRect(Rect(0, 0, 8, 6), Color::blue);
        // Covers item 1 alone. It is added before the outer condition although that one starts at
        // item 0, so the nesting must not depend on the outer clip being added first.
        queue->addCondition(new DrawQueueConditionClip(1, 2, c.inner));
        // Column 0 lies outside the outer clip, so green there would mean that the outer clip was
        // not put back after the inner one.
        queue->addFilledRect(Rect::fromCorners(0, 0, 0, 5), Color::green);
        queue->addCondition(new DrawQueueConditionClip(0, queue->size(), outer));
        fb->bind();
        g_painter->clear(Color::red);
        queue->draw(0);
        fb->release();
        const auto pixels = fb->readPixels();
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const Point p(x, y);
                // Blue is tested first because it is drawn over the green; an empty blue area is
                // ruled out before it is asked for the point.
                const RGBA expected = c.blue.isValid() && c.blue.contains(p) ? kBlue
                                      : outer.contains(p)                   ? kGreen
                                                                            : kRed;
                EXPECT_EQ(pixelAt(pixels, 8, x, y), expected) << "at " << x << "," << y;
            }
    }
}

TEST_F(Render, ProgramUploadsColoursOnlyWhenTheyChange)
{
    PainterShaderProgram* program = g_painter->getDefaultProgram(Painter::DrawSolidColorProgram);
    const GLint location = program->getUniformLocation(PainterShaderProgram::ColorUniform);
    ASSERT_GE(location, 0);
    // Reads the value back from GL, since the program's own record would not tell whether an
    // upload took place.
    const auto uploaded = [&] {
        program->bind();
        GLfloat value[4];
        glGetUniformfv(program->getProgramId(), location, value);
        return std::array<float, 4>{value[0], value[1], value[2], value[3]};
    };
    program->setColor(Color(0.5f, 0.5f, 0.5f, 1.0f));
    // 0.0005 off in each channel is too little to count as a change, so GL must still hold exactly
    // 0.5 and 1.
    program->setColor(Color(0.5005f, 0.5005f, 0.5005f, 0.9995f));
    EXPECT_EQ(uploaded(), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 1.0f}));
    // 0.002 off in one channel is enough for an upload.
    program->setColor(Color(0.502f, 0.5f, 0.5f, 1.0f));
    EXPECT_FLOAT_EQ(uploaded()[0], 0.502f);
}

TEST_F(Render, ShaderThatDoesNotCompileGivesNull)
{
    gfxtest::LogMark mark;
    const auto program = PainterShaderProgram::create("broken", "void main() { gl_Position = nope; }\n",
                                                      "void main() { gl_FragColor = vec4(1.0); }\n");
    EXPECT_FALSE(program);
    ASSERT_FALSE(mark.lines().empty());
    // Searching backwards from position 0 is a prefix test. The text after this first line is left
    // unchecked, as it depends on the driver.
    EXPECT_EQ(mark.lines()[0].rfind("ERROR: failed to compile shader: broken\n", 0), 0u) << mark.lines()[0];
    EXPECT_FALSE(mark.contains("linking error")) << "no link after a failed compile";
}

TEST_F(Render, MapScreenshotIsWrittenTopDown)
{
    gfxtest::WriteDirSandbox sandbox("shot");
    ASSERT_TRUE(sandbox.ok());
    // doScreenshot() leaves work to this dispatcher, so it must be running before the call.
    g_asyncDispatcher.init();
    fb->resize(Size(3, 3));
    fb->bind();
    // Blue remains only in the middle row, between red at the top and green at the bottom, so a
    // picture written bottom up would swap red and green.
    g_painter->clear(Color::blue);
    g_painter->clearRect(Color::red, Rect(0, 0, 3, 1));
    g_painter->clearRect(Color::green, Rect(0, 2, 3, 1));
    fb->release();
    fb->doScreenshot("");

    const auto file = sandbox.writeDir() / "screenshot_map.png";
    // Waits in steps of 10 ms, at most 500 times or about 5 seconds, so that the loop ends even if
    // a task never finishes.
    for (int i = 0; i < 500 && g_asyncDispatcher.pendingCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    g_asyncDispatcher.terminate();
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PngCodec::MemoryInput png(bytes.data(), bytes.size());
    PngFrames decoded;
    ASSERT_EQ(PngCodec::decode(png, decoded), 0);
    ASSERT_EQ(decoded.width, 3u);
    const RGBA rows[3] = {kRed, kBlue, kGreen};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            // Rows are packed, 3 pixels of 4 bytes each: pixel (1, 2) starts at (2 * 3 + 1) * 4 =
            // 28.
            const uint8* p = decoded.slot(0) + (y * 3 + x) * 4;
            EXPECT_EQ((RGBA{p[0], p[1], p[2], p[3]}), rows[y]) << x << "," << y;
        }
}

TEST_F(Render, GraphDrawsOnlyIntoWideRectangles)
{
    Graph graph("plot", 100);
    for (int v : {12, 37, 5})
        graph.addValue(v);
    fb->resize(Size(64, 64));
    fb->bind();
    g_painter->clear(Color::black);
    g_painter->drawCallCounter = 0;
    // Corners are inclusive, so this rectangle is 49 pixels wide and gets nothing, while the next
    // one is 50 wide and is drawn.
    graph.draw(Rect::fromCorners(0, 0, 48, 63));
    EXPECT_EQ(g_painter->drawCallCounter, 0u);
    graph.draw(Rect::fromCorners(0, 0, 49, 63));
    EXPECT_EQ(g_painter->drawCallCounter, 2u) << "the frame and the samples";
    fb->release();
    // The frame's top edge lies 17 pixels below the rectangle's top.
    const auto pixels = fb->readPixels();
    EXPECT_EQ(pixelAt(pixels, 64, 20, 17), (RGBA{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(pixels, 64, 20, 10), kBlack);
}

// Samples at the ends of the int range are plotted like any other: the larger at the top of the plot
// area (row 18 here), the smaller at its bottom (row 62), joined by a line between columns 2 and 4.
TEST_F(Render, GraphPlotsSamplesAtTheEndsOfTheIntRange)
{
    fb->resize(Size(64, 64));
    // The extreme sample is the larger one in the first pair and the smaller one in the second,
    // where the spread 0 - INT_MIN = 2147483648 is one more than an int holds.
    for (const std::vector<int>& samples : {std::vector<int>{INT_MAX, 0}, std::vector<int>{INT_MIN, 0}}) {
        SCOPED_TRACE(samples.front());
        Graph graph("plot", 100);
        for (int v : samples)
            graph.addValue(v);
        fb->bind();
        g_painter->clear(Color::black);
        graph.draw(Rect::fromCorners(0, 0, 63, 63));
        fb->release();
        const auto pixels = fb->readPixels();
        int lit = 0;
        // Rows 19 to 61 leave out the rows of the samples themselves and the frame's top edge in
        // row 17, so the line between them is what counts. It crosses 43 rows; asking for 30
        // leaves room for differences in rasterising.
        for (int y = 19; y <= 61; ++y)
            for (int x = 1; x <= 5; ++x)
                lit += pixelAt(pixels, 64, x, y) == gfxtest::kWhite;
        EXPECT_GE(lit, 30) << "the line crosses the plot area";
    }
}

} // namespace
