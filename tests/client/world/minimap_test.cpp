// The minimap in memory: the records made from a square's values, what marks a block for a new texture,
// the colour index, the geometry helpers worked out by hand, what draw records, painting from an image,
// and the path search's worker copying records while the logic thread writes them.
#include <atomic>
#include <client/data/SpriteManager.h>
#include <client/world/Minimap.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/Texture.h>
#include <framework/graphics/graphics_test_support.h>
#include <framework/stdext/cast.h>
#include <gtest/gtest.h>
#include <optional>
#include <support/Files.h>
#include <support/LogLines.h>
#include <support/PngFiles.h>
#include <support/SpriteFiles.h>
#include <support/WriteDirSandbox.h>
#include <thread>

namespace {

::testing::AssertionResult sameRecord(const MinimapTile& got, const MinimapTile& expected)
{
    if (got == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << int(got.flags) << ", " << int(got.color) << ", "
                                         << int(got.speed) << "), expected (" << int(expected.flags) << ", "
                                         << int(expected.color) << ", " << int(expected.speed) << ")";
}

TEST(Minimap, RecordsFromTheSquaresValues)
{
    const struct
    {
        MinimapSquare square;
        MinimapTile expected;
    } cases[] = {
        {{true, true, 100, 150}, {1, 100, 15}},   {{true, true, 100, 155}, {1, 100, 16}}, // rounded up
        {{true, true, 100, 3000}, {1, 100, 255}}, {{true, false, 7, 100}, {3, 7, 10}},
        {{false, true, 7, 100}, {5, 7, 10}},      {{false, false, 255, 0}, {7, 255, 0}},
        {{true, true, 100, 1}, {1, 100, 1}},      {{true, true, 100, 2540}, {1, 100, 254}},
        {{true, true, 100, 2541}, {1, 100, 255}}, {{true, true, 100, -20}, {1, 100, 0}},
    };
    Minimap minimap;
    const Position pos(1000, 2000, 7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.square.groundSpeed);
        EXPECT_TRUE(sameRecord(Minimap::makeRecord(&c.square), c.expected));
        minimap.updateRecord(pos, Minimap::makeRecord(&c.square));
        EXPECT_TRUE(sameRecord(minimap.getTile(pos), c.expected));
    }
    // No tile: the empty square.
    minimap.updateRecord(pos, Minimap::makeRecord(nullptr));
    EXPECT_TRUE(sameRecord(minimap.getTile(pos), {8, 255, 1}));

    // Squares never recorded, on the same block or elsewhere, and squares outside the minimap.
    for (const Position& other : {Position(1001, 2000, 7), Position(1000, 2000, 6), Position(5, 5, 0),
                                  Position(-1, 5, 7), Position(5, 5, 16), Position()}) {
        EXPECT_TRUE(sameRecord(minimap.getTile(other), {0, 255, 10})) << other;
        EXPECT_TRUE(sameRecord(minimap.getTileLocked(other).first, {0, 255, 10})) << other;
    }
    EXPECT_FALSE(minimap.getTileLocked(Position(5, 5, 0)).second);
    EXPECT_FALSE(minimap.getBlock(Position(5, 5, 16)));
    minimap.updateRecord(Position(5, 5, 16), {1, 1, 1}); // outside: nothing happens

    const auto [record, block] = minimap.getTileLocked(pos);
    EXPECT_TRUE(sameRecord(record, {8, 255, 1}));
    EXPECT_EQ(block, minimap.getBlock(Position(960, 1984, 7))); // the block's first square
    EXPECT_TRUE(sameRecord(block->tile(MinimapBlock::tileIndex(1000, 2000)), {8, 255, 1}));
}

TEST(Minimap, OnlyAColourChangeAsksForANewTextureAndEveryRecordMakesTheBlockSaved)
{
    Minimap minimap;
    const Position pos(70, 80, 7);
    const MinimapBlockPtr block = minimap.getBlock(pos);
    EXPECT_TRUE(block->mustUpdate());
    EXPECT_FALSE(block->wasSeen());
    EXPECT_FALSE(block->getTexture()); // nothing coloured yet
    EXPECT_FALSE(block->mustUpdate());

    const MinimapSquare square{true, true, 30, 100};
    minimap.updateRecord(pos, Minimap::makeRecord(&square));
    EXPECT_TRUE(block->wasSeen());
    ASSERT_TRUE(block->mustUpdate());
    const TexturePtr texture = block->getTexture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getSize(), Size(64, 64));

    const MinimapSquare slower{false, false, 30, 300};
    minimap.updateRecord(pos, Minimap::makeRecord(&slower));
    EXPECT_FALSE(block->mustUpdate());
    EXPECT_EQ(block->getTexture(), texture);

    minimap.updateRecord(pos, Minimap::makeRecord(nullptr)); // colour 255: the block has no colour left
    EXPECT_TRUE(block->mustUpdate());
    EXPECT_FALSE(block->getTexture());

    minimap.clean();
    EXPECT_TRUE(sameRecord(minimap.getTile(pos), {0, 255, 10}));
    EXPECT_NE(minimap.getBlock(pos), block);
}

// A run of squares given one record ends as the squares given it one by one: within the block used
// last or not, across a block's edge, past the map's edge, over records that already match or not.
TEST(Minimap, ARunOfSquaresEndsAsTheSquaresOneByOne)
{
    const MinimapTile empty = Minimap::kEmptyRecord, seen{1, 40, 12};
    struct Case
    {
        const char* name;
        Position first;
        int count;
        bool alongX;
        std::optional<Position> recent; // recorded just before: the block used last
        int differing;                  // of the run's squares, those from this one on were seen otherwise
        bool seen = true;               // the run's squares recorded before, else their block made unseen
    };
    const Case cases[] = {
        {"a row within the block used last", {70, 80, 7}, 20, true, Position(64, 64, 7), 5},
        {"a column within the block used last", {70, 80, 7}, 20, false, Position(100, 100, 7), 19},
        {"a row already recorded so", {70, 80, 7}, 20, true, Position(64, 64, 7), 20},
        {"a row across the block's edge", {120, 80, 7}, 20, true, Position(64, 64, 7), 3},
        {"a column across the block's edge", {70, 120, 7}, 20, false, Position(64, 64, 7), 0},
        {"a row in another block", {200, 80, 7}, 10, true, Position(64, 64, 7), 4},
        {"a row on another floor", {70, 80, 6}, 10, true, Position(64, 64, 7), 4},
        {"a row past the map's edge", {65530, 80, 7}, 10, true, Position(65530, 90, 7), 2},
        {"a column past the map's edge", {80, 65530, 7}, 10, false, Position(90, 65530, 7), 2},
        {"nothing used before", {70, 80, 7}, 10, false, std::nullopt, 3},
        {"no square", {70, 80, 7}, 0, true, Position(64, 64, 7), 0},
        {"a row in a block never seen", {200, 80, 7}, 10, true, Position(64, 64, 7), 0, false},
        {"a column in the block used last, never seen", {70, 80, 7}, 10, false, std::nullopt, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto squareOf = [&](int i) {
            return c.alongX ? Position(c.first.x + i, c.first.y, c.first.z)
                            : Position(c.first.x, c.first.y + i, c.first.z);
        };
        Minimap byRun, oneByOne;
        for (Minimap* minimap : {&byRun, &oneByOne}) {
            // The run's squares first recorded empty, then some seen, and the squares around them.
            for (int i = -1; i <= c.count; ++i)
                if (c.seen)
                    minimap->updateRecord(squareOf(i), i >= c.differing && i < c.count ? seen : empty);
                else
                    minimap->getBlock(squareOf(i));
            if (c.recent) minimap->updateRecord(*c.recent, seen);
            for (int i = -1; i <= c.count; ++i)
                if (const MinimapBlockPtr block = minimap->getBlock(squareOf(i))) block->getTexture();
        }
        byRun.updateRecords(c.first, c.count, c.alongX, empty);
        for (int i = 0; i < c.count; ++i)
            oneByOne.updateRecord(squareOf(i), empty);
        for (int i = -1; i <= c.count; ++i) {
            const Position square = squareOf(i);
            SCOPED_TRACE(i);
            EXPECT_TRUE(sameRecord(byRun.getTile(square), oneByOne.getTile(square)));
            if (i >= 0 && i < c.count && square.x <= 65535 && square.y <= 65535) {
                EXPECT_TRUE(sameRecord(byRun.getTile(square), empty));
            }
            const MinimapBlockPtr a = byRun.getBlock(square), b = oneByOne.getBlock(square);
            ASSERT_EQ(!a, !b);
            if (!a) continue;
            EXPECT_EQ(a->wasSeen(), b->wasSeen());
            EXPECT_EQ(a->mustUpdate(), b->mustUpdate());
        }
    }
}

TEST(Minimap, ColourIndexBothWays)
{
    using Rgba = std::array<uint8, 4>;
    const struct
    {
        uint8 index;
        Rgba rgba;
    } cases[] = {
        {215, {255, 255, 255, 255}}, {0, {0, 0, 0, 255}},    {255, {0, 0, 0, 0}},        {216, {0, 0, 0, 255}},
        {254, {0, 0, 0, 255}},       {1, {0, 0, 51, 255}},   {40, {0x33, 0, 0xcc, 255}}, {94, {102, 153, 204, 255}},
        {180, {255, 0, 0, 255}},     {30, {0, 255, 0, 255}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Minimap::indexToRgba(c.index), c.rgba) << int(c.index);
        if (c.index >= 1 && c.index <= 215) {
            EXPECT_EQ(Minimap::rgbToIndex(c.rgba[0], c.rgba[1], c.rgba[2]), c.index) << int(c.index);
        }
    }
    EXPECT_EQ(Minimap::rgbToIndex(50, 101, 254), 0 + 6 * 1 + 4); // each channel divided by 51, rounded down
}

TEST(Minimap, GeometryHelpers)
{
    Minimap minimap;
    const Position center(1000, 2000, 7);
    const Rect screen(10, 20, 200, 100);
    // Scale 2: a map rectangle of 100 x 50 squares from (951, 1976), no centring offset, half a square 1.
    EXPECT_EQ(minimap.getTilePoint(center, screen, center, 2), Point(109, 69));
    EXPECT_EQ(minimap.getTilePoint(Position(951, 1976, 7), screen, center, 2), Point(11, 21));
    EXPECT_EQ(minimap.getTilePosition(Point(109, 69), screen, center, 2), center);
    EXPECT_EQ(minimap.getTilePosition(Point(10, 20), screen, center, 2), Position(951, 1976, 7));

    // Scale 3 on 100 x 100: 33 squares wide (truncated) and 34 high (rounded up), so the map is one
    // pixel taller than the screen and shifts up by 1.
    const Position c2(500, 500, 7);
    const Rect square(0, 0, 100, 100);
    EXPECT_EQ(minimap.getTilePoint(c2, square, c2, 3), Point(49, 48));
    EXPECT_EQ(minimap.getTilePosition(Point(49, 48), square, c2, 3), c2);
    // Scale 1.5: half a square is trunc(trunc(1.5) * 0.5) = 0.
    EXPECT_EQ(minimap.getTilePoint(c2, square, c2, 1.5f), Point(48, 49));

    // Near the origin the position wraps to 16 bits.
    const Position origin(0, 0, 7);
    EXPECT_EQ(minimap.getTilePosition(Point(0, 0), Rect(0, 0, 10, 10), origin, 1), Position(65532, 65532, 7));

    // Refusals: another floor, an invalid screen rectangle.
    const Rect invalid = Rect::fromCorners(10, 10, 9, 9);
    EXPECT_EQ(minimap.getTilePoint(Position(1000, 2000, 6), screen, center, 2), Point(-1, -1));
    EXPECT_EQ(minimap.getTilePoint(center, invalid, center, 2), Point(-1, -1));
    EXPECT_EQ(minimap.getTileRect(Position(1000, 2000, 6), screen, center, 2), Rect::fromCorners(0, 0, -1, -1));
    EXPECT_EQ(minimap.getTilePosition(Point(5, 5), invalid, center, 2), Position());
    // A scale of 0 gives numbers, not a crash.
    minimap.getTilePoint(center, screen, center, 0);
    minimap.getTilePosition(Point(5, 5), screen, center, 0);
}

class MinimapDrawTest : public ::testing::Test
{
protected:
    void SetUp() override { g_drawQueue = DrawQueuePtr(new DrawQueue); }
    void TearDown() override { g_drawQueue = nullptr; }

    void colour(int x, int y, int z, uint8 color)
    {
        const MinimapSquare square{true, true, color, 100};
        minimap.updateRecord(Position(x, y, z), Minimap::makeRecord(&square));
    }

    Minimap minimap;
    const Color background = Color(0.1f, 0.2f, 0.3f, 1.0f);
};

TEST_F(MinimapDrawTest, BackgroundThenTheColouredBlocksOfTheFloorUnderOneClip)
{
    colour(10, 10, 7, 40);   // block (0, 0)
    colour(100, 130, 7, 80); // block (64, 128)
    colour(140, 5, 7, 255);  // block (128, 0): found, but has no colour
    colour(10, 10, 6, 40);   // another floor
    const Rect screen(0, 0, 200, 200);
    minimap.draw(screen, Position(100, 100, 7), 1, background);

    // The map rectangle starts at (1, 1): block (0, 0) starts one pixel before the screen.
    ASSERT_EQ(g_drawQueue->size(), 3u);
    const auto* fill = dynamic_cast<DrawQueueItemFilledRect*>(g_drawQueue->getItem(0));
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->getRect(), screen);
    EXPECT_EQ(fill->getColor(), background);
    const struct
    {
        Rect dest;
        Position square;
    } blocks[] = {{Rect::fromCorners(-1, -1, 62, 62), Position(0, 0, 7)},
                  {Rect::fromCorners(63, 127, 126, 190), Position(64, 128, 7)}};
    for (size_t i = 0; i < 2; ++i) {
        const auto* item = dynamic_cast<DrawQueueItemTexturedRect*>(g_drawQueue->getItem(i + 1));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->getDest(), blocks[i].dest);
        EXPECT_EQ(item->getSrc(), Rect(0, 0, 64, 64));
        EXPECT_EQ(item->getColor(), Color::white);
        EXPECT_EQ(item->getTexture(), minimap.getBlock(blocks[i].square)->getTexture());
    }
    ASSERT_EQ(g_drawQueue->conditionCount(), 1u);
    const auto* clip = dynamic_cast<const DrawQueueConditionClip*>(g_drawQueue->getCondition(0));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->getStart(), 1u);
    EXPECT_EQ(clip->getEnd(), 3u);
    EXPECT_EQ(clip->getRect(), screen);
    EXPECT_EQ(minimap.getDebugCounts(),
              "checked=16 found=3 drawn=2 screenRect=0 0 200 200 mapRect=1 1 200 200 blockOff=0 0 start=-1 -1");
}

TEST_F(MinimapDrawTest, BlocksLeftOfAndAboveTheMapAreSkipped)
{
    colour(0, 0, 7, 40);
    minimap.draw(Rect(0, 0, 200, 200), Position(10, 10, 7), 1, background);
    // The map starts at (-89, -89): its first block row and column lie outside the map.
    ASSERT_EQ(g_drawQueue->size(), 2u);
    EXPECT_EQ(dynamic_cast<DrawQueueItemTexturedRect*>(g_drawQueue->getItem(1))->getDest(),
              Rect::fromCorners(89, 89, 152, 152));
    EXPECT_EQ(minimap.getDebugCounts(),
              "checked=4 found=1 drawn=1 screenRect=0 0 200 200 mapRect=-89 -89 200 200 blockOff=-64 -64 start=25 25");
}

TEST_F(MinimapDrawTest, OnlyTheBackgroundAtSmallScalesOrWithoutAMapCentre)
{
    colour(100, 100, 7, 40);
    const struct
    {
        float scale;
        Position center;
    } cases[] = {
        {1.0f / 64, Position(100, 100, 7)}, {0.5f / 64, Position(100, 100, 7)},
        {0, Position(100, 100, 7)},         {1, Position()},
        {1, Position(100, 100, 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        minimap.draw(Rect(0, 0, 200, 200), c.center, c.scale, background);
        EXPECT_EQ(g_drawQueue->size(), 1u);
        EXPECT_EQ(g_drawQueue->conditionCount(), 0u);
    }
    EXPECT_EQ(minimap.getDebugCounts(),
              "checked=0 found=0 drawn=0 screenRect=0 0 0 0 mapRect=0 0 0 0 blockOff=0 0 start=0 0");

    g_drawQueue = DrawQueuePtr(new DrawQueue);
    minimap.draw(Rect::fromCorners(0, 0, -1, 10), Position(100, 100, 7), 1, background);
    EXPECT_EQ(g_drawQueue->size(), 0u);
}

TEST_F(MinimapDrawTest, APointOfTheScreenGivesTheSquareDrawnUnderIt)
{
    // One coloured square in each block around the cameras, so that every block is drawn.
    for (int x = 0; x < 256; x += 64)
        for (int y = 0; y < 256; y += 64)
            colour(x, y, 7, 40);
    const struct
    {
        float scale;
        Rect screen;
        Position center;
    } cases[] = {
        // Narrower than the squares it holds: the map rectangle starts a few pixels into the screen,
        // and the strip before it shows part of the square west of the map rectangle.
        {32, Rect(0, 0, 200, 200), Position(100, 100, 7)},
        {32, Rect(7, 5, 203, 150), Position(150, 77, 7)},
        {8, Rect(0, 0, 205, 205), Position(100, 100, 7)},
        {2, Rect(3, 3, 99, 99), Position(120, 130, 7)},
        {1, Rect(0, 0, 200, 200), Position(100, 100, 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " screen " << c.screen);
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        minimap.draw(c.screen, c.center, c.scale, background);
        int checked = 0;
        for (size_t i = 1; i < g_drawQueue->size(); ++i) {
            const auto* item = dynamic_cast<DrawQueueItemTexturedRect*>(g_drawQueue->getItem(i));
            ASSERT_TRUE(item);
            Position block;
            for (int x = 0; x < 256; x += 64)
                for (int y = 0; y < 256; y += 64)
                    if (minimap.getBlock(Position(x, y, 7))->getTexture() == item->getTexture())
                        block = Position(x, y, 7);
            ASSERT_TRUE(block.isValid());
            const Rect dest = item->getDest().intersection(c.screen);
            for (int px = dest.left(); px <= dest.right(); ++px, ++checked) {
                const int square = block.x + (px - item->getDest().left()) * 64 / item->getDest().width();
                EXPECT_EQ(minimap.getTilePosition(Point(px, dest.top()), c.screen, c.center, c.scale).x, square)
                    << "pixel column " << px;
            }
            for (int py = dest.top(); py <= dest.bottom(); ++py, ++checked) {
                const int square = block.y + (py - item->getDest().top()) * 64 / item->getDest().height();
                EXPECT_EQ(minimap.getTilePosition(Point(dest.left(), py), c.screen, c.center, c.scale).y, square)
                    << "pixel row " << py;
            }
        }
        EXPECT_GT(checked, 0);
    }
}

// The image drawn at each zoom, read back: every recorded square shows its colour where the geometry
// helpers place it, and a square without a colour shows the background.
TEST_F(MinimapDrawTest, TheDrawnPixelsShowEachSquaresColourWhereTheHelpersPlaceIt)
{
    GFX_REQUIRE_GL();
    // Squares on both sides of block edges, each in its own colour; one left without colour.
    const struct
    {
        Position pos;
        uint8 color;
    } squares[] = {{{63, 63, 7}, 180}, {{64, 63, 7}, 30},   {{63, 64, 7}, 5},    {{64, 64, 7}, 215},
                   {{127, 100, 7}, 1}, {{128, 100, 7}, 40}, {{100, 127, 7}, 94}, {{100, 128, 7}, 200},
                   {{0, 0, 7}, 100},   {{1, 0, 7}, 101},    {{0, 1, 7}, 102},    {{65, 0, 7}, 103}};
    for (const auto& s : squares)
        colour(s.pos.x, s.pos.y, s.pos.z, s.color);
    colour(65, 65, 6, 180); // another floor: never drawn
    // Around block edges, and near the map's origin where the map rectangle starts left of and above it.
    for (const Position centre : {Position(96, 96, 7), Position(5, 3, 7), Position(40, 20, 7)}) {
        for (float scale : {1.0f, 2.0f, 3.0f, 4.0f, 8.0f}) {
            SCOPED_TRACE(::testing::Message() << "centre " << centre << " scale " << scale);
            for (const Rect& screen : {Rect(0, 0, 256, 256), Rect(3, 7, 201, 150)}) {
                SCOPED_TRACE(::testing::Message() << screen);
                g_drawQueue = DrawQueuePtr(new DrawQueue);
                minimap.draw(screen, centre, scale, Color::black);
                gfxtest::Canvas canvas(Size(256, 256));
                canvas.begin(Color::red);
                g_drawQueue->draw(0);
                canvas.end();
                const std::vector<uint32> pixels = canvas.pixels();
                for (const auto& s : squares) {
                    const Point p = minimap.getTilePoint(s.pos, screen, centre, scale);
                    if (!screen.contains(p)) continue;
                    const auto rgba = Minimap::indexToRgba(s.color);
                    EXPECT_EQ(gfxtest::pixelAt(pixels, 256, p.x, p.y),
                              (gfxtest::RGBA{rgba[0], rgba[1], rgba[2], rgba[3]}))
                        << s.pos << " at " << p;
                }
                const Point empty = minimap.getTilePoint(Position(65, 65, 7), screen, centre, scale);
                if (screen.contains(empty)) {
                    EXPECT_EQ(gfxtest::pixelAt(pixels, 256, empty.x, empty.y), gfxtest::kBlack);
                }
            }
        }
    }
}

class MinimapImageTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_sandbox.ok()); }
    void put(const std::string& name, const std::string& bytes) { writeFile(m_sandbox.writeDir() / name, bytes); }

    WriteDirSandbox m_sandbox{"minimap-image"};
};

TEST_F(MinimapImageTest, PaintsUnseenSquaresSkippingTheKeyColourAndTransparentPixels)
{
    // 3 x 2 pixels onto (100, 200, 7).
    put("paint.png",
        pngtest::makePng(3, 2, 8, 6, pngtest::rgbaRows(3, {255, 255, 255, 255, 0x33, 0,  0xcc, 255, 0, 0, 51,  0,
                                                           102, 153, 204, 255, 10,   10, 10,   255, 0, 0, 255, 255})));
    const struct
    {
        float factor;
        uint8 white, key, blue; // the colours of (100, 200), (101, 200) and (100, 201)
    } cases[] = {
        {0, 215, 255, 94}, // the image's own colours
        {1, 215, 255, 94},
        // Channels doubled and wrapped to 8 bits: 254 each; the key colour scaled is no key any more
        // (102, 0, 152); and 204, 50, 152.
        {2, 172, 74, 146},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        Minimap minimap;
        minimap.updateRecord(Position(102, 201, 7), {1, 77, 12}); // seen in the game
        ASSERT_TRUE(minimap.loadImage("/paint.png", Position(100, 200, 7), c.factor));
        EXPECT_TRUE(sameRecord(minimap.getTile(Position(100, 200, 7)), {0, c.white, 10}));
        EXPECT_TRUE(sameRecord(minimap.getTile(Position(101, 200, 7)), {0, c.key, 10}));
        EXPECT_TRUE(sameRecord(minimap.getTile(Position(102, 200, 7)), {0, 255, 10})); // transparent
        EXPECT_TRUE(sameRecord(minimap.getTile(Position(100, 201, 7)), {0, c.blue, 10}));
        EXPECT_TRUE(sameRecord(minimap.getTile(Position(101, 201, 7)), {0, 0, 10}));
        EXPECT_TRUE(sameRecord(minimap.getTile(Position(102, 201, 7)), {1, 77, 12}));
    }

    // A fresh block painted is not a seen block; the top-left wraps to 16 bits; a floor outside the
    // minimap receives nothing.
    Minimap minimap;
    ASSERT_TRUE(minimap.loadImage("/paint.png", Position(65535, 10, 3), 1));
    EXPECT_EQ(minimap.getTile(Position(65535, 10, 3)).color, 215);
    EXPECT_EQ(minimap.getTile(Position(65535, 11, 3)).color, 94);
    EXPECT_TRUE(sameRecord(minimap.getTile(Position(0, 11, 3)), {0, 0, 10}));
    EXPECT_TRUE(minimap.getBlock(Position(0, 11, 3))->mustUpdate());
    EXPECT_FALSE(minimap.getBlock(Position(0, 11, 3))->wasSeen());
    EXPECT_TRUE(minimap.loadImage("/paint.png", Position(100, 200, 16), 1));
    EXPECT_EQ(minimap.getTile(Position(100, 200, 16)).color, 255);
}

TEST_F(MinimapImageTest, AnImageThatDoesNotLoadIsFalse)
{
    put("broken.png", "not a png");
    Minimap minimap;
    LogLines log;
    EXPECT_FALSE(minimap.loadImage("/missing.png", Position(0, 0, 7), 1));
    EXPECT_TRUE(log.contains("unable to load image '/missing.png'"));
    EXPECT_FALSE(minimap.loadImage("/broken.png", Position(0, 0, 7), 1));
    EXPECT_TRUE(sameRecord(minimap.getTile(Position(0, 0, 7)), {0, 255, 10}));
}

// A square's rectangle is one sprite of g_sprites scaled, around the square's point (109, 69).
TEST_F(MinimapImageTest, TileRectIsASpriteScaled)
{
    const struct
    {
        std::string file;
        int spriteSize;
        Rect expected;
    } cases[] = {
        {sprfile::classic(1, {}), 32, Rect::fromCorners(78, 38, 141, 101)},
        {sprfile::cwm(1, 16, {{"1", pngtest::makePng(1, 1, 8, 6, pngtest::rgbaRows(1, {1, 2, 3, 255}))}}), 16,
         Rect::fromCorners(94, 54, 125, 85)},
    };
    Minimap minimap;
    const Position center(1000, 2000, 7);
    for (const auto& c : cases) {
        put(c.spriteSize == 32 ? "sprites.spr" : "sprites.cwm", c.file);
        ASSERT_TRUE(g_sprites.loadSpr(c.spriteSize == 32 ? "/sprites.spr" : "/sprites.cwm"));
        ASSERT_EQ(g_sprites.getSpriteSize(), c.spriteSize);
        EXPECT_EQ(minimap.getTileRect(center, Rect(10, 20, 200, 100), center, 2), c.expected);
    }
    g_sprites.unload();
}

// The worker copies records under the mutex while the logic thread writes them: every copy is one
// whole record that was written (colour and speed always match). Run under ThreadSanitizer too.
TEST(Minimap, TheWorkersCopiesAreWholeRecords)
{
    Minimap minimap;
    const Position pos(300, 300, 7);
    minimap.updateRecord(pos, {1, 1, 1});
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread worker([&] {
        while (!done.load()) {
            // Without a block (just after a clean) the record is the default one.
            const auto [record, block] = minimap.getTileLocked(pos);
            if (block ? record.color != record.speed : record != MinimapTile{}) ++torn;
            ++reads;
        }
    });
    // Writes go on until the worker has read a good many times during them.
    for (int i = 0; i < 20000 || reads.load() < 2000; ++i) {
        const uint8 v = uint8(i % 2 ? 200 : 1);
        minimap.updateRecord(pos, {1, v, v});
        if (i % 1000 == 0) minimap.clean(); // blocks dropped under the worker's feet
    }
    done = true;
    worker.join();
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
