// Replaying recorded queues into a frame buffer: which items share a draw call through the batch and
// the atlas, which are drawn directly, and the pixels that come out. Scenes use whole pixels, opaque
// colours and 1:1 or nearest sampling, so every expected pixel follows from the rectangles.
#include "graphics_test_support.h"

#include <framework/graphics/AnimatedTexture.h>
#include <framework/graphics/Atlas.h>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/DrawBatch.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/ShaderManager.h>
#include <framework/graphics/TextCache.h>
#include <framework/stdext/format.h>
#include <limits>
#include <new>
#include <numbers>

namespace {

using gfxtest::kBlack;
using gfxtest::kBlue;
using gfxtest::kGreen;
using gfxtest::kRed;
using gfxtest::kWhite;
using gfxtest::RGBA;

class Replay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GFX_REQUIRE_GL();
        canvas = std::make_unique<gfxtest::Canvas>(Size(16, 16));
        g_atlas.reset();
    }
    void TearDown() override { canvas.reset(); }

    // Draws the queue into the cleared canvas; returns the draw calls it took.
    uint32 draw(DrawQueue& queue, uint8 part = 0)
    {
        canvas->begin();
        g_painter->drawCallCounter = 0;
        g_painter->vertexCounter = 0;
        queue.draw(part);
        const uint32 calls = g_painter->drawCallCounter;
        canvas->end();
        return calls;
    }
    // Every pixel of the canvas against the colour of the last rectangle that holds it.
    void expectPixels(const std::vector<std::pair<Rect, RGBA>>& rects, const RGBA& background = kBlack)
    {
        const auto pixels = canvas->pixels();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                RGBA expected = background;
                for (const auto& [rect, color] : rects)
                    if (x >= rect.left() && x <= rect.right() && y >= rect.top() && y <= rect.bottom())
                        expected = color;
                EXPECT_EQ(gfxtest::pixelAt(pixels, 16, x, y), expected) << "at " << x << "," << y;
            }
    }

    std::unique_ptr<gfxtest::Canvas> canvas;
};

TEST_F(Replay, BatchableItemsShareOneDrawCall)
{
    // Red on the left half and blue on the right of a 4 x 2 texture.
    const TexturePtr halves = gfxtest::makeTexture(4, 2, [](int x, int) { return x < 2 ? kRed : kBlue; });
    const TexturePtr white = gfxtest::solidTexture(2, 2, kWhite);
    QuadBuffer textured, filled;
    textured.addRect(Rect(8, 8, 2, 2), Rect(2, 0, 2, 2));
    filled.addRect(Rect(0, 12, 3, 3));
    DrawQueue queue;
    queue.addFilledRect(Rect(0, 0, 16, 2), Color::green);
    queue.add(new DrawQueueItemTexturedRect(Rect(0, 4, 4, 2), halves, Rect(0, 0, 4, 2)));
    queue.add(new DrawQueueItemTextureCoords(textured, halves));
    // Its long side runs between pixel centres: (12..14, 12), (12..13, 13), (12, 14).
    queue.addFilledTriangle(Point(12, 12), Point(16, 12), Point(12, 15), Color::white);
    queue.add(new DrawQueueItemFillCoords(filled, Color::green));
    queue.add(new DrawQueueItemTexturedRect(Rect(4, 4, 2, 2), white, Rect(0, 0, 2, 2), Color::green));

    EXPECT_EQ(draw(queue), 1u) << "two copies into the atlas (blits, no draw calls), then one batch";
    EXPECT_FALSE(g_drawBatch.isAtlasBound());
    EXPECT_EQ(draw(queue), 1u) << "the textures stay in the atlas";
    expectPixels({{Rect(0, 0, 16, 2), kGreen},
                  {Rect(0, 4, 2, 2), kRed},
                  {Rect(2, 4, 2, 2), kBlue},
                  {Rect(4, 4, 2, 2), kGreen}, // white tinted green
                  {Rect(8, 8, 2, 2), kBlue},
                  {Rect(0, 12, 3, 3), kGreen},
                  {Rect(12, 12, 3, 1), kWhite},
                  {Rect(12, 13, 2, 1), kWhite},
                  {Rect(12, 14, 1, 1), kWhite}});
}

TEST_F(Replay, TexturesThatCannotShareTheAtlasAreDrawnDirectly)
{
    const TexturePtr small = gfxtest::solidTexture(2, 2, kRed);
    const TexturePtr uncacheable = gfxtest::solidTexture(2, 2, kRed);
    uncacheable->setCacheable(false);
    const TexturePtr wide = gfxtest::solidTexture(513, 1, kRed);
    const struct
    {
        const char* name;
        DrawQueueItem* item;
        Rect covers;
    } cases[] = {
        {"enlarged", new DrawQueueItemTexturedRect(Rect(4, 4, 4, 4), small, Rect(0, 0, 2, 2)), Rect(4, 4, 4, 4)},
        {"not cacheable", new DrawQueueItemTexturedRect(Rect(4, 4, 2, 2), uncacheable, Rect(0, 0, 2, 2)),
         Rect(4, 4, 2, 2)},
        {"513 x 1", new DrawQueueItemTexturedRect(Rect(4, 4, 4, 1), wide, Rect(0, 0, 4, 1)), Rect(4, 4, 4, 1)},
        // Its width is more than an int holds.
        {"across the int range",
         new DrawQueueItemTexturedRect(Rect::fromCorners(-8, 4, std::numeric_limits<int>::max(), 5), small,
                                       Rect(0, 0, 2, 2)),
         Rect(0, 4, 16, 2)},
    };
    for (const auto& c : cases) {
        DrawQueue queue;
        queue.addFilledRect(Rect(0, 0, 2, 2), Color::green);
        queue.add(c.item);
        queue.addFilledRect(Rect(14, 14, 2, 2), Color::green);
        // The rectangle before, the direct draw, the rectangle after.
        EXPECT_EQ(draw(queue), 3u) << c.name;
        expectPixels({{Rect(0, 0, 2, 2), kGreen}, {c.covers, kRed}, {Rect(14, 14, 2, 2), kGreen}});
    }
}

TEST_F(Replay, RectanglesMadeInTheQueueDrawLikeAddedOnes)
{
    // The queue's own rectangles take a shorter way through the batch: every case falls back to the
    // same drawing as an added rectangle.
    const TexturePtr halves = gfxtest::makeTexture(4, 2, [](int x, int) { return x < 2 ? kRed : kBlue; });
    const TexturePtr small = gfxtest::solidTexture(2, 2, kWhite);
    const TexturePtr uncacheable = gfxtest::solidTexture(2, 2, kRed);
    uncacheable->setCacheable(false);
    const auto record = [&](DrawQueue& queue, bool queueHeld) {
        const auto rect = [&](const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color) {
            if (queueHeld)
                queue.emplace<DrawQueueItemTexturedRect>(dest, texture, src, color);
            else
                queue.add(new DrawQueueItemTexturedRect(dest, texture, src, color));
        };
        rect(Rect(0, 0, 4, 2), halves, Rect(0, 0, 4, 2), Color::white);
        rect(Rect(0, 2, 2, 2), halves, Rect(2, 0, 2, 2), Color::white); // the known place again
        rect(Rect(4, 0, 4, 4), small, Rect(0, 0, 2, 2), Color::green); // enlarged: drawn directly
        rect(Rect(8, 0, 2, 2), uncacheable, Rect(0, 0, 2, 2), Color::white);
        rect(Rect::fromCorners(12, 0, 10, 2), halves, Rect(0, 0, 4, 2), Color::white); // inverted: nothing
        rect(Rect(12, 4, 2, 2), nullptr, Rect(0, 0, 2, 2), Color::white);
        rect(Rect(0, 8, 2, 2), small, Rect(0, 0, 2, 2), Color::green);
        // Enlarged beyond what an int counts: drawn directly.
        rect(Rect::fromCorners(-8, 12, std::numeric_limits<int>::max(), 13), small, Rect(0, 0, 2, 2), Color::green);
    };
    const std::vector<std::pair<Rect, RGBA>> expected = {
        {Rect(0, 0, 2, 2), kRed}, {Rect(2, 0, 2, 2), kBlue},  {Rect(0, 2, 2, 2), kBlue},   {Rect(4, 0, 4, 4), kGreen},
        {Rect(8, 0, 2, 2), kRed}, {Rect(0, 8, 2, 2), kGreen}, {Rect(0, 12, 16, 2), kGreen}};
    uint32 calls[2] = {};
    for (const bool queueHeld : {false, true}) {
        g_atlas.reset();
        DrawQueue queue;
        record(queue, queueHeld);
        calls[queueHeld] = draw(queue);
        expectPixels(expected);
        EXPECT_EQ(draw(queue), calls[queueHeld]) << "drawn again with every texture in the atlas";
        expectPixels(expected);
    }
    EXPECT_EQ(calls[true], calls[false]);
}

TEST_F(Replay, ConditionsStartAndEndBetweenBatches)
{
    DrawQueue queue;
    queue.addFilledRect(Rect(0, 0, 16, 16), Color::blue);
    queue.addFilledRect(Rect(0, 0, 16, 16), Color::green);
    queue.addFilledRect(Rect(0, 0, 16, 16), Color::red);
    queue.addCondition(new DrawQueueConditionClip(1, 2, Rect(2, 2, 4, 4)));
    queue.addCondition(new DrawQueueConditionClip(2, 3, Rect(3, 3, 1, 1)));
    EXPECT_EQ(draw(queue), 3u);
    expectPixels({{Rect(0, 0, 16, 16), kBlue}, {Rect(2, 2, 4, 4), kGreen}, {Rect(3, 3, 1, 1), kRed}});
}

TEST_F(Replay, NestedClipsClipTheInnerItemsByTheInnerRect)
{
    // A scroll area inside a panel, both ending with the same item: the area's clip holds over its
    // content even though the panel's wider clip was recorded after it.
    DrawQueue queue;
    queue.addFilledRect(Rect(0, 0, 16, 16), Color::blue);  // the panel
    queue.addFilledRect(Rect(0, 0, 16, 16), Color::green); // the area's content
    queue.addCondition(new DrawQueueConditionClip(1, 2, Rect(4, 4, 2, 2)));
    queue.addCondition(new DrawQueueConditionClip(0, 2, Rect(0, 0, 8, 8)));
    queue.addCondition(new DrawQueueConditionClip(1, 2, Rect(0, 0, 8, 8)));
    draw(queue);
    expectPixels({{Rect(0, 0, 8, 8), kBlue}, {Rect(4, 4, 2, 2), kGreen}});
}

TEST_F(Replay, RotationTurnsItsItemsAboutTheCentre)
{
    DrawQueue queue;
    queue.addFilledRect(Rect(0, 0, 2, 1), Color::red);
    queue.addCondition(new DrawQueueConditionRotation(0, 1, Point(4, 4), std::numbers::pi_v<float> / 2));
    draw(queue);
    // A quarter turn about (4, 4) takes (x, y) to (8 - y, x).
    expectPixels({{Rect(7, 0, 1, 2), kRed}});
    EXPECT_EQ(g_painter->getTransformMatrix(), kIdentity3);
}

// A turned widget's turned child: the child turns about its own centre first, and the whole picture
// then turns with the parent.
TEST_F(Replay, ANestedRotationTurnsAboutItsOwnCentreBeforeTheOneAroundIt)
{
    DrawQueue queue;
    queue.addFilledRect(Rect(13, 8, 1, 1), Color::red);
    const float quarter = std::numbers::pi_v<float> / 2;
    queue.addCondition(new DrawQueueConditionRotation(0, 1, Point(12, 8), quarter)); // the child
    queue.addCondition(new DrawQueueConditionRotation(0, 1, Point(8, 8), quarter));  // the parent
    draw(queue);
    // A quarter turn about (cx, cy) takes pixel (x, y) to (cx + cy - 1 - y, cy - cx + x): the child's
    // takes (13, 8) to (11, 9), the parent's that to (6, 11).
    expectPixels({{Rect(6, 11, 1, 1), kRed}});
    EXPECT_EQ(g_painter->getTransformMatrix(), kIdentity3);
}

// A clipping widget inside a turned one: its clip turns with its picture, or the picture is cut where
// the widget would lie unturned.
TEST_F(Replay, AClipInsideARotationTurnsWithIt)
{
    DrawQueue queue;
    queue.addFilledRect(Rect(0, 0, 16, 16), Color::green);
    queue.addCondition(new DrawQueueConditionClip(0, 1, Rect(2, 2, 4, 2)));
    queue.addCondition(new DrawQueueConditionRotation(0, 1, Point(8, 8), std::numbers::pi_v<float> / 2));
    draw(queue);
    // A quarter turn about (8, 8) takes pixel (x, y) to (15 - y, x): columns 2 to 5 of rows 2 and 3
    // become rows 2 to 5 of columns 12 and 13.
    expectPixels({{Rect(12, 2, 2, 4), kGreen}});
    EXPECT_EQ(g_painter->getClipRect().width(), 0) << "the clip does not outlive its items";
}

TEST_F(Replay, TurnedPicturesComeOutAsDrawnDirectly)
{
    // Two textures that the atlas would place side by side, the first smooth, the second not, each
    // turned about its centre by a twelfth of a turn. Their edge pixels sample just outside the
    // texture, where GL gives the edge texels and the atlas the neighbour's; the sharp one blurs there.
    const TexturePtr red = gfxtest::solidTexture(32, 32, kRed);
    const TexturePtr halves = gfxtest::makeTexture(32, 32, [](int x, int) { return x < 16 ? kGreen : kBlue; });
    red->setSmooth(true);
    halves->setSmooth(false);
    QuadBuffer coords;
    coords.addRect(Rect(32, 0, 32, 32), Rect(0, 0, 32, 32));
    const auto record = [&](DrawQueue& queue) {
        queue.add(new DrawQueueItemTexturedRect(Rect(0, 0, 32, 32), red, Rect(0, 0, 32, 32)));
        queue.add(new DrawQueueItemTextureCoords(coords, halves));
        const float angle = std::numbers::pi_v<float> / 6;
        queue.addCondition(new DrawQueueConditionRotation(0, 1, Point(16, 16), angle));
        queue.addCondition(new DrawQueueConditionRotation(1, 2, Point(48, 16), angle));
    };
    gfxtest::Canvas wide(Size(64, 32));
    DrawQueue queue;
    record(queue);
    wide.begin();
    for (size_t i = 0; i < 2; ++i) {
        g_painter->pushTransformMatrix();
        g_painter->rotateAround(i == 0 ? 16.0f : 48.0f, 16.0f, std::numbers::pi_v<float> / 6);
        queue.getItem(i)->draw();
        g_painter->popTransformMatrix();
    }
    wide.end();
    const auto direct = wide.pixels();
    for (int frame = 0; frame < 2; ++frame) { // placed in the atlas, then found there
        SCOPED_TRACE(frame);
        DrawQueue replayed;
        record(replayed);
        wide.begin();
        replayed.draw();
        wide.end();
        const auto pixels = wide.pixels();
        int differing = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                if (gfxtest::pixelAt(pixels, 64, x, y) != gfxtest::pixelAt(direct, 64, x, y)) {
                    if (differing++ == 0) ADD_FAILURE() << "first at " << x << "," << y;
                }
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(Replay, MarkDrawsSilhouettesAfterItsItems)
{
    // Opaque red on the left column, transparent on the right.
    const TexturePtr half = gfxtest::makeTexture(2, 2, [](int x, int) { return x == 0 ? kRed : RGBA{0, 0, 0, 0}; });
    DrawQueue queue;
    queue.add(new DrawQueueItemTexturedRect(Rect(2, 2, 2, 2), half, Rect(0, 0, 2, 2)));
    queue.addFilledRect(Rect(8, 8, 2, 2), Color::green); // not a textured rectangle: no silhouette
    queue.add(new DrawQueueItemTexturedRect(Rect(12, 2, 2, 2), half, Rect(0, 0, 2, 2)));
    queue.addCondition(new DrawQueueConditionMark(0, 2, Color::white));
    queue.addCondition(new DrawQueueConditionMark(2, 100, Color::blue)); // ends beyond the items
    draw(queue);
    expectPixels({{Rect(2, 2, 1, 2), kWhite}, {Rect(8, 8, 2, 2), kGreen}, {Rect(12, 2, 1, 2), kBlue}});
}

TEST_F(Replay, PartsDrawTheirSideOfTheSplit)
{
    DrawQueue queue;
    queue.addFilledRect(Rect(0, 0, 4, 4), Color::red);
    queue.addFilledRect(Rect(4, 0, 4, 4), Color::green);
    const struct
    {
        uint8 part;
        size_t split;
        std::vector<std::pair<Rect, RGBA>> pixels;
    } cases[] = {
        {0, 1, {{Rect(0, 0, 4, 4), kRed}, {Rect(4, 0, 4, 4), kGreen}}},
        {1, 1, {{Rect(0, 0, 4, 4), kRed}}},
        {2, 1, {{Rect(4, 0, 4, 4), kGreen}}},
        {1, 0, {}},
        {2, 2, {}},
    };
    for (const auto& c : cases) {
        queue.setSplitIndex(c.split);
        EXPECT_EQ(draw(queue, c.part), c.pixels.empty() ? 0u : 1u);
        expectPixels(c.pixels);
    }
}

TEST_F(Replay, LargeBatchesAreFlushedAbove32767Vertices)
{
    // 5,461 rectangles leave 32,766 vertices; one more passes the limit and flushes after itself.
    // Filled and textured ones (the queue's own) alike.
    const TexturePtr red = gfxtest::solidTexture(1, 1, kRed);
    for (const bool textured : {false, true})
        for (const auto& [rects, calls] : {std::pair(5462, 1u), std::pair(5463, 2u)}) {
            DrawQueue queue;
            for (int i = 0; i < rects; ++i) {
                if (textured)
                    queue.emplace<DrawQueueItemTexturedRect>(Rect(i % 16, 0, 1, 1), red, Rect(0, 0, 1, 1));
                else
                    queue.addFilledRect(Rect(i % 16, 0, 1, 1), Color::red);
            }
            EXPECT_EQ(draw(queue), calls) << rects << (textured ? " textured" : " filled");
            EXPECT_EQ(g_painter->vertexCounter, uint32(rects) * 6);
            expectPixels({{Rect(0, 0, 16, 1), kRed}});
        }
}

TEST_F(Replay, AFullBatchRefusesItemsUntilFlushed)
{
    // A coordinate list leaves 65,530 vertices: rectangles and further lists no longer fit.
    QuadBuffer many;
    for (int i = 0; i < 65530; ++i)
        many.addVertex(0, 0);
    QuadBuffer six;
    six.addRect(Rect(0, 0, 1, 1));
    canvas->begin();
    g_drawBatch.addFillCoords(many, Color::red);
    DrawQueueItemFilledRect rect(Rect(0, 0, 1, 1), Color::red);
    DrawQueueItemFillCoords coords(six, Color::red);
    EXPECT_FALSE(rect.batch());
    EXPECT_FALSE(coords.batch());
    g_drawBatch.flush();
    EXPECT_TRUE(rect.batch());
    EXPECT_TRUE(coords.batch());
    EXPECT_EQ(g_drawBatch.count(), 12);
    g_drawBatch.flush();
    canvas->end();
}

TEST_F(Replay, AtlasRunningFullWithinAFrameStartsAgainAfterAFlush)
{
    // 65 textures of 257 pixels need 65 blocks of 512; the layer holds 64.
    std::vector<TexturePtr> textures;
    DrawQueue queue;
    std::vector<std::pair<Rect, RGBA>> expected;
    for (int i = 0; i < 65; ++i) {
        const RGBA color{i * 3, 255 - i * 3, 128, 255};
        textures.push_back(gfxtest::solidTexture(257, 1, color));
        const Rect pixel(i % 16, i / 16, 1, 1);
        queue.add(new DrawQueueItemTexturedRect(pixel, textures.back(), Rect(0, 0, 1, 1)));
        expected.emplace_back(pixel, color);
    }
    // Two batches: the atlas running full cost one flush (the 65 copies into it are blits).
    EXPECT_EQ(draw(queue), 2u);
    expectPixels(expected);
    bool isNew = false;
    EXPECT_EQ(g_atlas.place(size_t(textures[64]->getUniqueId()) + 100, Size(257, 1), isNew), Point(0, 0))
        << "placed anew in the emptied layer";
}

TEST_F(Replay, AnAnimationShowsEachFrameInTurnFromTheAtlasAsDrawnDirectly)
{
    // Frames without delay move on at every update, so each replay shows the next frame.
    const RGBA colors[3] = {kRed, kGreen, kBlue};
    std::vector<ImagePtr> frames;
    for (const RGBA& c : colors) {
        std::vector<uint8> texels;
        for (int i = 0; i < 4; ++i)
            texels.insert(texels.end(), {uint8(c[0]), uint8(c[1]), uint8(c[2]), uint8(c[3])});
        frames.push_back(ImagePtr(new Image(Size(2, 2), 4, texels.data())));
    }
    // Batched through the atlas, and enlarged, which is drawn directly.
    for (const Rect& dest : {Rect(0, 0, 2, 2), Rect(0, 0, 4, 4)}) {
        const AnimatedTexturePtr animation(new AnimatedTexture(Size(2, 2), frames, {0, 0, 0}));
        for (int replay = 1; replay <= 6; ++replay) {
            DrawQueue queue;
            queue.add(new DrawQueueItemTexturedRect(dest, animation, Rect(0, 0, 2, 2)));
            draw(queue);
            const std::string name = "replay " + std::to_string(replay) + " into " + std::to_string(dest.width());
            EXPECT_EQ(animation->getCurrentFrame(), uint32(replay % 3)) << name;
            EXPECT_EQ(canvas->at(0, 0), colors[replay % 3]) << name;
        }
    }
}

TEST_F(Replay, ShrunkQueuesDrawAtTheirScale)
{
    DrawQueue queue;
    queue.setFrameBuffer(Rect(0, 0, 16, 16), Size(4096, 3000), Rect(0, 0, 16, 16));
    ASSERT_FLOAT_EQ(queue.getScale(), 0.5f);
    queue.addFilledRect(Rect(0, 0, 8, 8), Color::red);
    draw(queue);
    expectPixels({{Rect(0, 0, 4, 4), kRed}});
}

TEST_F(Replay, InvalidRectanglesDrawNothing)
{
    const TexturePtr texture = gfxtest::solidTexture(4, 4, kRed);
    DrawQueue queue;
    queue.addFilledRect(Rect::fromCorners(10, 10, 5, 5), Color::red);
    queue.add(new DrawQueueItemTexturedRect(Rect::fromCorners(10, 0, 5, 3), texture, Rect(0, 0, 4, 4)));
    queue.add(new DrawQueueItemTexturedRect(Rect(0, 0, 2, 2), texture, Rect::fromCorners(3, 0, 0, 3)));
    EXPECT_EQ(draw(queue), 0u);
    EXPECT_EQ(g_painter->vertexCounter, 0u);
    expectPixels({});
}

TEST_F(Replay, EmptyQueueStillRestoresThePainterAndChecksGl)
{
    const Size resolution = g_painter->getResolution();
    DrawQueue queue;
    queue.setFrameBuffer(Rect(0, 0, 16, 16), Size(4096, 4096), Rect(0, 0, 16, 16)); // shrinks the projection
    g_painter->setColor(Color::red);
    g_painter->setClipRect(Rect(1, 1, 2, 2));
    g_painter->setCompositionMode(Painter::CompositionMode_Add);
    glEnable(0xffff); // leaves GL_INVALID_ENUM pending
    gfxtest::LogMark mark;
    queue.draw();
    EXPECT_EQ(g_painter->getResolution(), resolution);
    EXPECT_EQ(g_painter->getProjectionMatrix(), Painter::projectionFor(resolution));
    EXPECT_EQ(g_painter->getColor(), Color::white);
    EXPECT_FALSE(g_painter->getClipRect().isValid());
    EXPECT_EQ(g_painter->getCompositionMode(), Painter::CompositionMode_Normal);
    ASSERT_EQ(mark.lines().size(), 1u);
    EXPECT_EQ(mark.lines()[0].rfind("ERROR: Render error: 1280 in draw (", 0), 0u) << mark.lines()[0];
}

TEST_F(Replay, TextsDrawTheGeometryOfTheirCacheEntry)
{
    const BitmapFontPtr font(new gfxtest::TextureFont(gfxtest::solidTexture(4, 4, kWhite)));
    DrawQueue queue;
    queue.addFilledRect(Rect(0, 0, 16, 16), Color::white);
    queue.addText(font, "ab", Rect(2, 2, 10, 4), Fw::AlignTopLeft, Color::red, true);
    queue.addColoredText(font, "ab", Rect(2, 10, 10, 4), Fw::AlignTopLeft, {{1, Color::green}, {2, Color::blue}},
                         false);
    // Two glyph quads laid out from the box's corner, as the font builds them; both items share the
    // layout.
    const auto* text = static_cast<const DrawQueueItemText*>(queue.getItem(1));
    const TextRenderCachePtr entry = g_textCache.touch(text->getKey());
    ASSERT_TRUE(entry);
    entry->coordinates.addRect(Rect(0, 0, 1, 2), Rect(0, 0, 1, 1));
    entry->coordinates.addRect(Rect(2, 0, 1, 2), Rect(0, 0, 1, 1));
    entry->font = nullptr; // built: those are its glyphs

    // The font's texture is not the atlas's font layer: the background's batch, the shadow, the text,
    // and one call per run.
    const std::vector<std::pair<Rect, RGBA>> expected{{Rect(3, 3, 1, 2), kBlack}, // the shadow at (+1, +1)
                                                      {Rect(5, 3, 1, 2), kBlack},
                                                      {Rect(2, 2, 1, 2), kRed},
                                                      {Rect(4, 2, 1, 2), kRed},
                                                      {Rect(2, 10, 1, 2), kGreen},
                                                      {Rect(4, 10, 1, 2), kBlue}};
    EXPECT_EQ(draw(queue), 5u);
    expectPixels(expected, kWhite);

    // A recorded queue holds its texts: the cache emptied meanwhile takes none of them away.
    g_textCache.clear();
    EXPECT_EQ(draw(queue), 5u);
    expectPixels(expected, kWhite);
}

TEST_F(Replay, ImagesWithAShaderAreDrawnDirectlyWithTheirProgram)
{
    g_shaders.internalCreateShader("tint",
                                   "attribute vec2 a_Vertex; uniform mat3 u_TransformMatrix; uniform mat3 "
                                   "u_ProjectionMatrix; void main() { gl_Position = vec4((u_ProjectionMatrix * "
                                   "u_TransformMatrix * vec3(a_Vertex.xy, 1.0)).xy, 1.0, 1.0); }\n",
                                   "void main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }\n", false);
    const TexturePtr texture = gfxtest::solidTexture(2, 2, kRed);
    QuadBuffer coords;
    coords.addRect(Rect(4, 4, 2, 2), Rect(0, 0, 2, 2));
    DrawQueue queue;
    queue.add(new DrawQueueItemImageWithShader(coords, texture, Color::white, "tint"));
    queue.add(new DrawQueueItemImageWithShader(coords, texture, Color::white, "no such shader"));
    queue.add(new DrawQueueItemImageWithShader(coords, nullptr, Color::white, "tint"));
    EXPECT_EQ(draw(queue), 1u);
    expectPixels({{Rect(4, 4, 2, 2), kBlue}});
    EXPECT_EQ(g_painter->getShaderProgram(), nullptr);
}

} // namespace

TEST_F(Replay, EnlargedImagesKeepTheirEdgesAndTheirSmoothing)
{
    // A 2 x 2 texture, red on the left and blue on the right, drawn eight times larger over the canvas.
    QuadBuffer enlarged;
    enlarged.addRect(Rect(0, 0, 16, 16), Rect(0, 0, 2, 2));
    for (const bool smooth : {true, false}) {
        SCOPED_TRACE(smooth ? "smooth" : "not smooth");
        const TexturePtr halves = gfxtest::makeTexture(2, 2, [](int x, int) { return x == 0 ? kRed : kBlue; });
        halves->setSmooth(smooth);
        DrawQueue queue;
        queue.add(new DrawQueueItemTextureCoords(enlarged, halves));
        draw(queue);
        const auto pixels = canvas->pixels();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const RGBA p = gfxtest::pixelAt(pixels, 16, x, y);
                // Linear filtering clamps at the texture's own edges: no neighbour in the atlas fades
                // the border, so every pixel is opaque and the outer columns are pure.
                EXPECT_EQ(p[3], 255) << "at " << x << "," << y;
                if (x < 4) {
                    EXPECT_EQ(p, kRed) << "at " << x << "," << y;
                }
                if (x >= 12) {
                    EXPECT_EQ(p, kBlue) << "at " << x << "," << y;
                }
                // Without smoothing each texel is a sharp block; with it the middle blends.
                if (!smooth) {
                    EXPECT_EQ(p, x < 8 ? kRed : kBlue) << "at " << x << "," << y;
                }
                if (smooth && (x == 7 || x == 8)) {
                    EXPECT_TRUE(p[0] > 0 && p[2] > 0) << "at " << x << "," << y;
                }
            }
    }
}

TEST_F(Replay, ShrunkImagesNotDrawnSmoothKeepTheirTexelsSharp)
{
    // Six texels, red and blue in turn, shrunk to four pixels: each pixel shows one texel, as drawn
    // directly; blended with its neighbour it would come out purple.
    const TexturePtr stripes = gfxtest::makeTexture(6, 1, [](int x, int) { return x % 2 ? kBlue : kRed; });
    QuadBuffer shrunk;
    shrunk.addRect(Rect(0, 0, 4, 1), Rect(0, 0, 6, 1));
    for (const bool textureSmooth : {true, false}) {
        SCOPED_TRACE(textureSmooth ? "smooth texture" : "texture not smooth");
        stripes->setSmooth(textureSmooth);
        for (int frame = 0; frame < 2; ++frame) { // placed in the atlas, then found there
            DrawQueue queue;
            auto* item = new DrawQueueItemTextureCoords(shrunk, stripes);
            item->setSmooth(false);
            queue.add(item);
            draw(queue);
            // Pixel centres fall on texels 0.75, 2.25, 3.75 and 5.25.
            expectPixels({{Rect(0, 0, 1, 1), kRed}, {Rect(1, 0, 1, 1), kRed}, {Rect(2, 0, 1, 1), kBlue},
                          {Rect(3, 0, 1, 1), kBlue}});
        }
    }
}

// Past its texture a source shows the texture's edge texels, as drawn directly; in the atlas the
// places around the texture lie there.
TEST_F(Replay, SourcesReachingPastTheirTextureShowItsEdgeTexels)
{
    const TexturePtr red = gfxtest::solidTexture(2, 2, kRed);
    red->setSmooth(false);
    QuadBuffer coords;
    coords.addRect(Rect(0, 0, 4, 4), Rect(0, 0, 4, 4));
    const struct
    {
        const char* name;
        std::function<void(DrawQueue&)> add;
    } cases[] = {
        {"textured rectangle", [&](DrawQueue& q) { q.add(new DrawQueueItemTexturedRect(Rect(0, 0, 4, 4), red, Rect(0, 0, 4, 4))); }},
        {"texture coordinates", [&](DrawQueue& q) { q.add(new DrawQueueItemTextureCoords(coords, red)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int frame = 0; frame < 2; ++frame) { // placed in the atlas, then found there
            DrawQueue queue;
            queue.addFilledRect(Rect(8, 8, 2, 2), Color::green);
            c.add(queue);
            draw(queue);
            expectPixels({{Rect(8, 8, 2, 2), kGreen}, {Rect(0, 0, 4, 4), kRed}});
        }
    }
}

TEST_F(Replay, AFrameEmptiesTheAtlasAtMostOnce)
{
    // 130 textures of 257 pixels a side, each taking a block of 512: twice what the layer holds.
    std::vector<TexturePtr> textures;
    DrawQueue queue;
    std::vector<std::pair<Rect, RGBA>> expected;
    for (int i = 0; i < 130; ++i) {
        const RGBA color{i, 255 - i, 128, 255};
        textures.push_back(gfxtest::solidTexture(257, 1, color));
        const Rect pixel(i % 16, i / 16, 1, 1);
        queue.add(new DrawQueueItemTexturedRect(pixel, textures.back(), Rect(0, 0, 1, 1)));
        expected.emplace_back(pixel, color);
    }
    // In a frame of the render loop the first 64 go in, the 65th empties the layer, the next 63 go
    // in, and the last two are drawn directly rather than emptying it again.
    const uint32 epoch = g_atlas.epoch();
    g_atlas.beginFrame();
    EXPECT_EQ(draw(queue), 4u) << "the flush before emptying, the flush before the first direct draw, two direct";
    expectPixels(expected);
    EXPECT_EQ(g_atlas.epoch(), epoch + 1) << "emptied once";
    // Back to no frames counted, where a full layer empties whenever it fills, as the other tests
    // expect: reset keeps the frame's count.
    g_atlas.terminate();
    g_atlas.~Atlas();
    new (&g_atlas) Atlas();
    g_atlas.init();
}

TEST_F(Replay, CopiesIntoTheAtlasKeepRowsInOrder)
{
    // Rows red, green, blue, white from the top: once as an image, once drawn into a frame buffer
    // (whose rows GL keeps the other way up). Both go through the atlas and come out as they went in.
    const RGBA rows[] = {kRed, kGreen, kBlue, kWhite};
    const TexturePtr image = gfxtest::makeTexture(2, 4, [&](int, int y) { return rows[y]; });
    gfxtest::Canvas drawn(Size(2, 4));
    drawn.begin();
    for (int y = 0; y < 4; ++y)
        g_painter->clearRect(Color(rows[y][0] / 255.0f, rows[y][1] / 255.0f, rows[y][2] / 255.0f), Rect(0, y, 2, 1));
    drawn.end();
    ASSERT_TRUE(drawn.buffer()->getTexture()->isUpsideDown());

    DrawQueue queue;
    queue.add(new DrawQueueItemTexturedRect(Rect(0, 0, 2, 4), image, Rect(0, 0, 2, 4)));
    queue.add(new DrawQueueItemTexturedRect(Rect(4, 0, 2, 4), drawn.buffer()->getTexture(), Rect(0, 0, 2, 4)));
    EXPECT_EQ(draw(queue), 1u) << "both batched";
    std::vector<std::pair<Rect, RGBA>> expected;
    for (int y = 0; y < 4; ++y) {
        expected.emplace_back(Rect(0, y, 2, 1), rows[y]);
        expected.emplace_back(Rect(4, y, 2, 1), rows[y]);
    }
    expectPixels(expected);
}

TEST_F(Replay, RectanglesReachingTheEndOfTheIntRangeKeepTheirSide)
{
    // Far edges one past INT_MAX: the batch must not wrap them round to the other end of the range.
    constexpr int kMax = std::numeric_limits<int>::max();
    const TexturePtr blue = gfxtest::solidTexture(2, 2, kBlue);
    DrawQueue queue;
    queue.addFilledRect(Rect::fromCorners(8, 0, kMax, 3), Color::red);
    queue.addFilledRect(Rect::fromCorners(0, 8, 3, kMax), Color::green);
    // Beyond the target: nothing of them shows.
    queue.addFilledRect(Rect::fromCorners(kMax, 4, kMax, 5), Color::red);
    queue.emplace<DrawQueueItemTexturedRect>(Rect::fromCorners(kMax - 1, 6, kMax, 7), blue, Rect(0, 0, 2, 2));
    queue.add(new DrawQueueItemTexturedRect(Rect::fromCorners(4, kMax - 1, 5, kMax), blue, Rect(0, 0, 2, 2)));
    EXPECT_EQ(draw(queue), 1u);
    expectPixels({{Rect(8, 0, 8, 4), kRed}, {Rect(0, 8, 4, 8), kGreen}});
}

TEST_F(Replay, CoordinatesTooManyForTheBatchAreDrawnDirectly)
{
    // 10,923 rectangles are 65,538 vertices, more than a batch holds: all but the last lie off the
    // target. They have texture coordinates too (as a text's selection does), which a plain colour
    // ignores.
    QuadBuffer coords;
    for (int i = 0; i < 10922; ++i)
        coords.addRect(Rect(-4, -4, 2, 2), Rect(0, 0, 2, 2));
    coords.addRect(Rect(2, 2, 3, 3), Rect(0, 0, 3, 3));
    DrawQueue queue;
    queue.add(new DrawQueueItemTexturedRect(Rect(8, 8, 4, 4), gfxtest::solidTexture(4, 4, kRed), Rect(0, 0, 4, 4)));
    queue.add(new DrawQueueItemFillCoords(coords, Color::green));
    queue.addFilledRect(Rect(12, 12, 2, 2), Color::blue);
    // The textured rectangle's batch, the coordinates, the last rectangle's batch.
    EXPECT_EQ(draw(queue), 3u);
    EXPECT_EQ(g_painter->vertexCounter, 6u + 65538u + 6u);
    expectPixels({{Rect(8, 8, 4, 4), kRed}, {Rect(2, 2, 3, 3), kGreen}, {Rect(12, 12, 2, 2), kBlue}});
    EXPECT_EQ(g_painter->getShaderProgram(), nullptr);
}

TEST_F(Replay, ShrunkRectanglesNotDrawnSmoothKeepTheirTexelsSharp)
{
    // As for images: six texels, red and blue in turn, shrunk to four pixels. Not smooth, each pixel
    // shows one texel, as drawn directly; smooth, the batch blends them as GL would. The texture is in
    // the atlas already, drawn as it is before.
    const TexturePtr stripes = gfxtest::makeTexture(6, 1, [](int x, int) { return x % 2 ? kBlue : kRed; });
    for (const bool textureSmooth : {false, true})
        for (const bool queueHeld : {false, true})
            for (int frame = 0; frame < 2; ++frame) { // placed in the atlas, then found there
                SCOPED_TRACE(stdext::format("smooth %d, queue-held %d, frame %d", textureSmooth, queueHeld, frame));
                stripes->setSmooth(textureSmooth);
                DrawQueue queue;
                for (const Rect& dest : {Rect(0, 4, 6, 1), Rect(0, 0, 4, 1)}) {
                    if (queueHeld)
                        queue.emplace<DrawQueueItemTexturedRect>(dest, stripes, Rect(0, 0, 6, 1));
                    else
                        queue.add(new DrawQueueItemTexturedRect(dest, stripes, Rect(0, 0, 6, 1)));
                }
                queue.addFilledRect(Rect(0, 8, 2, 2), Color::green);
                const uint32 calls = draw(queue);
                if (textureSmooth) {
                    EXPECT_EQ(calls, 1u);
                    continue;
                }
                EXPECT_EQ(calls, 3u);
                // Pixel centres fall on texels 0.75, 2.25, 3.75 and 5.25.
                expectPixels({{Rect(0, 0, 2, 1), kRed},
                              {Rect(2, 0, 2, 1), kBlue},
                              {Rect(0, 4, 1, 1), kRed},
                              {Rect(1, 4, 1, 1), kBlue},
                              {Rect(2, 4, 1, 1), kRed},
                              {Rect(3, 4, 1, 1), kBlue},
                              {Rect(4, 4, 1, 1), kRed},
                              {Rect(5, 4, 1, 1), kBlue},
                              {Rect(0, 8, 2, 2), kGreen}});
            }
}
