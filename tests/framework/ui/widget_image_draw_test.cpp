// Drawing the widget's image: the four modes read back from the coordinates of the recorded item,
// the coordinates built once per change and never written while a recorded item holds them, the
// smooth flag and the shader item.
#include "StandInWindow.h"
#include "UITest.h"

#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/DrawQueueItem.h>
#include <framework/graphics/Image.h>
#include <framework/graphics/QuadBuffer.h>
#include <framework/graphics/Texture.h>
#include <framework/graphics/TextureManager.h>
#include <framework/resources/Crypt.h>
#include <set>
#include <support/PngFiles.h>

namespace {

// One rectangle of two triangles: destination and source, with inclusive corners.
struct Quad
{
    Rect dest, src;
    bool operator==(const Quad& o) const { return dest == o.dest && src == o.src; }
};

std::ostream& operator<<(std::ostream& out, const Quad& q)
{
    return out << "{" << q.dest << " <- " << q.src << "}";
}

std::vector<Quad> quadsOf(const QuadBuffer& coords)
{
    const auto rectAt = [](const VertexArray& a, uint32 i) {
        return Rect::fromCorners(int(a.at(i)), int(a.at(i + 1)), int(a.at(i + 10)) - 1, int(a.at(i + 11)) - 1);
    };
    std::vector<Quad> quads;
    for (uint32 i = 0; i + 12 <= coords.getVertexArray().count(); i += 12)
        quads.push_back({rectAt(coords.getVertexArray(), i), rectAt(coords.getTextureCoordArray(), i)});
    return quads;
}

std::string pngOf(int width, int height)
{
    std::vector<uint8> texels(size_t(width) * height * 4, 255);
    return pngtest::makePng(width, height, 8, 6, pngtest::rgbaRows(width, texels));
}

class WidgetImageDraw : public UITest
{
protected:
    // A widget at rect with a texture of the size, from Base64 data (no files needed).
    UIWidgetPtr imaged(const Rect& rect, const Size& texture)
    {
        const UIWidgetPtr w = make();
        w->setRect(rect);
        w->setImageSourceBase64(g_crypt.base64Encode(pngOf(texture.width(), texture.height())));
        return w;
    }

    static std::vector<Quad> drawn(const UIWidgetPtr& widget)
    {
        const DrawQueuePtr queue = record(widget);
        if (queue->size() != 1) return {};
        const auto* item = dynamic_cast<const DrawQueueItemTextureCoords*>(queue->getItem(0));
        return item ? quadsOf(item->getCoords()) : std::vector<Quad>{};
    }
};

TEST_F(WidgetImageDraw, PlainImagesStretchOverTheWidgetOrTheirRectangle)
{
    const UIWidgetPtr w = imaged(Rect(100, 100, 100, 50), Size(32, 16));
    EXPECT_EQ(drawn(w), (std::vector<Quad>{{Rect(100, 100, 100, 50), Rect(0, 0, 32, 16)}}));
    w->setImageRect(Rect(10, 10, 20, 20));
    EXPECT_EQ(drawn(w), (std::vector<Quad>{{Rect::fromCorners(110, 110, 129, 129), Rect(0, 0, 32, 16)}}));
    // An offset alone shifts an image of the widget's size: it overhangs.
    w->setImageRect(Rect());
    w->setImageOffsetX(5);
    w->setImageClip(Rect(4, 0, 8, 8));
    EXPECT_EQ(drawn(w), (std::vector<Quad>{{Rect(105, 100, 100, 50), Rect(4, 0, 8, 8)}}));
    // Nothing without a texture or outside a valid rectangle.
    w->setImageSource("");
    EXPECT_EQ(record(w)->size(), 0u);
}

TEST_F(WidgetImageDraw, FixedRatioCropsTheWholeTextureToTheWidgetsShape)
{
    const struct
    {
        Size widget, texture;
        Rect src;
    } cases[] = {
        {{100, 100}, {200, 100}, Rect::fromCorners(50, 0, 149, 99)},
        {{100, 25}, {200, 100}, Rect::fromCorners(0, 25, 199, 74)},
        {{200, 100}, {200, 100}, Rect(0, 0, 200, 100)},
        {{10, 100}, {30, 30}, Rect::fromCorners(13, 0, 15, 29)},
    };
    for (const auto& c : cases) {
        const UIWidgetPtr w = imaged(Rect(Point(0, 0), c.widget), c.texture);
        w->setImageFixedRatio(true);
        w->setImageClip(Rect(0, 0, 1, 1)); // not used
        EXPECT_EQ(drawn(w), (std::vector<Quad>{{Rect(Point(0, 0), c.widget), c.src}})) << c.widget;
    }
}

TEST_F(WidgetImageDraw, RepeatedImagesTileTheClipAndCutTheLastTile)
{
    const UIWidgetPtr w = imaged(Rect(0, 0, 40, 16), Size(32, 32));
    w->setImageRepeated(true);
    w->setImageClip(Rect(16, 0, 16, 16));
    EXPECT_EQ(drawn(w), (std::vector<Quad>{{Rect(0, 0, 16, 16), Rect(16, 0, 16, 16)},
                                           {Rect(16, 0, 16, 16), Rect(16, 0, 16, 16)},
                                           {Rect(32, 0, 8, 16), Rect(16, 0, 8, 16)}}));

    // A script's clip may be wider than an int counts: the widget's width is one tile, cut from its left.
    w->setImageClip(Rect::fromCorners(INT_MIN, 0, INT_MAX, 7));
    const DrawQueuePtr queue = record(w);
    ASSERT_EQ(queue->size(), 1u);
    const QuadBuffer& coords = static_cast<const DrawQueueItemTextureCoords*>(queue->getItem(0))->getCoords();
    ASSERT_EQ(coords.getVertexArray().count(), 2u * 12); // two rows of 8 pixels
    EXPECT_EQ(coords.getVertexArray().at(10), 40.0f);
    EXPECT_EQ(coords.getTextureCoordArray().at(0), float(INT_MIN));
}

TEST_F(WidgetImageDraw, TilesAreBuiltOnlyWhereTheWindowMayShowThem)
{
    // A 1 x 1 tile over a strip 200000 pixels wide: one tile per pixel would be 400000 tiles, but a
    // 400 x 300 window shows 400 of each row.
    g_standInWindow.resize(Size(400, 300));
    const struct
    {
        bool bordered;
        float degrees;
        int shownFrom, shownTo; // the strip's columns that reach the window
        float parentDegrees = 0;
    } cases[] = {
        {false, 0, 0, 399},
        {true, 0, 0, 399}, // the edges of a nine-slice frame are tiled alike
        // Turned round its centre (199, 10): other parts of the strip come into view.
        {false, 180, 0, 397},
        {false, 90, 189, 488},
        {false, -90, -91, 208},
        // In a parent turned round (199, 149) as well: the strip turns first, which puts its rows at
        // 288 and 289 with every column where it was.
        {false, 180, 0, 399, 180},
    };
    for (const auto& c : cases) {
        const UIWidgetPtr parent = make();
        parent->setRect(Rect(0, 0, 400, 300));
        parent->setRotation(c.parentDegrees);
        const UIWidgetPtr w = imaged(Rect(-99800, 10, 200000, 2), Size(3, 3));
        parent->addChild(w);
        if (c.bordered)
            w->setImageBorder(1);
        else
            w->setImageRepeated(true), w->setImageClip(Rect(1, 1, 1, 1));
        w->setRotation(c.degrees);
        std::set<std::pair<int, int>> tiles;
        for (const Quad& q : drawn(w)) {
            if (q.dest.size() == Size(1, 1)) tiles.emplace(q.dest.left(), q.dest.top());
        }
        EXPECT_LE(tiles.size(), 2u * 1000) << c.degrees; // a row no longer than the window's diagonal
        int missing = 0;
        for (int y : {10, 11}) {
            for (int x = c.shownFrom; x <= c.shownTo; ++x)
                missing += tiles.count({x, y}) ? 0 : 1;
        }
        EXPECT_EQ(missing, 0) << c.bordered << " " << c.degrees;
    }
    g_standInWindow.resize(Size(-1, -1));
}

TEST_F(WidgetImageDraw, NineSlicesTileEachPartIntoItsPlace)
{
    const UIWidgetPtr w = imaged(Rect(0, 0, 40, 20), Size(16, 16));
    w->setImageBorder(4);
    const std::vector<Quad> quads = drawn(w);
    // Area per part: the destination rectangles of the same source part, summed.
    const auto area = [&](const Rect& src) {
        int sum = 0;
        for (const Quad& q : quads) {
            if (q.src.topLeft() == src.topLeft()) sum += q.dest.width() * q.dest.height();
        }
        return sum;
    };
    EXPECT_EQ(area(Rect(4, 4, 8, 8)), 32 * 12); // the centre
    EXPECT_EQ(area(Rect(0, 0, 4, 4)), 16);
    EXPECT_EQ(area(Rect(12, 12, 4, 4)), 16);
    EXPECT_EQ(area(Rect(4, 0, 8, 4)), 32 * 4); // top edge, 32 wide
    EXPECT_EQ(area(Rect(0, 4, 4, 8)), 4 * 12); // left edge, 12 high
    // The corners stand at the frame's corners; the top edge's four tiles follow the top-left one.
    EXPECT_THAT(quads, ::testing::Contains(Quad{Rect(36, 16, 4, 4), Rect(12, 12, 4, 4)}));
    EXPECT_THAT(quads, ::testing::Contains(Quad{Rect(28, 0, 8, 4), Rect(4, 0, 8, 4)}));
    int covered = 0;
    for (const Quad& q : quads)
        covered += q.dest.width() * q.dest.height();
    EXPECT_EQ(covered, 40 * 20);

    // Borders back at 0: still nine-slice, now the whole source tiled.
    w->setImageBorder(0);
    EXPECT_EQ(drawn(w), (std::vector<Quad>{{Rect(0, 0, 16, 16), Rect(0, 0, 16, 16)},
                                           {Rect(16, 0, 16, 16), Rect(0, 0, 16, 16)},
                                           {Rect(32, 0, 8, 16), Rect(0, 0, 8, 16)},
                                           {Rect(0, 16, 16, 4), Rect(0, 0, 16, 4)},
                                           {Rect(16, 16, 16, 4), Rect(0, 0, 16, 4)},
                                           {Rect(32, 16, 8, 4), Rect(0, 0, 8, 4)}}));
    // Too small for the borders: the corners alone.
    w->setImageBorder(4);
    w->resize(6, 6);
    EXPECT_EQ(drawn(w).size(), 4u);
}

TEST_F(WidgetImageDraw, FarOffsetsAndBordersKeepTheirDirection)
{
    // The widget covers (100, 100) to (139, 119); the values are the ends of the int range.
    const Rect r = Rect::fromCorners(100, 100, 139, 119);
    const UIWidgetPtr w = imaged(r, Size(16, 16));
    w->setImageOffset(Point(INT_MAX, INT_MAX));
    std::vector<Quad> quads = drawn(w);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_GT(quads[0].dest.left(), r.right());
    EXPECT_GT(quads[0].dest.top(), r.bottom());

    // Corners too large for the widget still start at its corner.
    w->setImageRect(Rect());
    w->setImageBorder(INT_MAX);
    quads = drawn(w);
    ASSERT_FALSE(quads.empty());
    EXPECT_EQ(quads[0].dest.topLeft(), r.topLeft());
    EXPECT_EQ(quads[0].src.topLeft(), Point(0, 0));
    // Borders that far below 0 leave only the centre, reaching out over the whole widget.
    w->setImageBorder(-INT_MAX);
    quads = drawn(w);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_TRUE(quads[0].dest.contains(r));
}

TEST_F(WidgetImageDraw, AClipReachingTheEndOfTheIntRangeKeepsItsDirection)
{
    const UIWidgetPtr w = imaged(Rect(100, 100, 40, 20), Size(16, 16));
    setGlobalObject("w", w);
    run("w:setImageClip({ x = 0, y = 0, width = 2^31, height = 2^31 })");
    const DrawQueuePtr queue = record(w);
    ASSERT_EQ(queue->size(), 1u);
    const auto* item = dynamic_cast<const DrawQueueItemTextureCoords*>(queue->getItem(0));
    ASSERT_TRUE(item);
    // The source's far corner, one past 2147483647, not wrapped to the other end.
    const VertexArray& src = item->getCoords().getTextureCoordArray();
    ASSERT_EQ(src.count(), 12u);
    EXPECT_EQ(src.at(10), 2147483648.0f);
    EXPECT_EQ(src.at(11), 2147483648.0f);
}

TEST_F(WidgetImageDraw, CoordinatesAreBuiltOncePerChangeAndNeverUnderARecordedItem)
{
    const UIWidgetPtr w = imaged(Rect(0, 0, 40, 20), Size(16, 16));
    w->setImageBorder(4);
    const DrawQueuePtr first = record(w);
    const std::vector<Quad> before =
        quadsOf(static_cast<const DrawQueueItemTextureCoords*>(first->getItem(0))->getCoords());
    for (int frame = 0; frame < 1000; ++frame)
        record(w);
    EXPECT_EQ(w->getImageRebuildCount(), 1);

    // A change rebuilds into new arrays: the first frame's item keeps what it recorded.
    w->setImageColor(Color::red);
    w->move(10, 10);
    const DrawQueuePtr second = record(w);
    EXPECT_EQ(w->getImageRebuildCount(), 2);
    EXPECT_EQ(quadsOf(static_cast<const DrawQueueItemTextureCoords*>(first->getItem(0))->getCoords()), before);
    EXPECT_EQ(second->getItem(0)->getColor(), Color::red);
    EXPECT_NE(quadsOf(static_cast<const DrawQueueItemTextureCoords*>(second->getItem(0))->getCoords()), before);
    // Smooth filtering and alpha-only changes rebuild nothing.
    w->setImageSmooth(false);
    record(w);
    EXPECT_EQ(w->getImageRebuildCount(), 2);
}

TEST_F(WidgetImageDraw, SmoothIsAppliedOnDrawAndAShaderNameGivesTheShaderItem)
{
    const UIWidgetPtr w = imaged(Rect(0, 0, 10, 10), Size(4, 4));
    const TexturePtr texture = w->getImageTexture();
    texture->setSmooth(true);
    w->setImageSmooth(false);
    record(w);
    EXPECT_FALSE(texture->isSmooth());

    w->setImageShader("glow");
    const DrawQueuePtr queue = record(w);
    ASSERT_EQ(queue->size(), 1u);
    EXPECT_NE(dynamic_cast<const DrawQueueItemImageWithShader*>(queue->getItem(0)), nullptr);
}

} // namespace
