// Draw queue recording, fitting and replay order. The order tests draw with the real painter, so
// they need GL; recording needs none.
#include "graphics_test_support.h"

#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/TextCache.h>
#include <functional>
#include <string>
#include <tuple>

namespace {

// The first three triangles cover each pair of corners that can coincide: p and q, p and r, q and
// r. None of them encloses an area, so the queue has to drop them while recording and its size
// stays 0.
TEST(DrawQueue, TrianglesWithTwoEqualPointsRecordNothing)
{
    const Point a(0, 0), b(10, 0), c(0, 10);
    DrawQueue queue;
    for (const auto& [p, q, r] : {std::tuple(a, a, c), std::tuple(a, b, a), std::tuple(a, b, b)})
        queue.addFilledTriangle(p, q, r, Color::red);
    EXPECT_EQ(queue.size(), 0u);

    queue.addFilledTriangle(a, b, c, Color::red);
    ASSERT_EQ(queue.size(), 1u);
    // The cast checks the recorded kind as well as giving access to the coordinates. The assertion
    // after it stops the test before a null pointer could be dereferenced.
    const auto* item = dynamic_cast<const DrawQueueItemFillCoords*>(queue.getItem(0));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->getCoords().isCached()) << "shared with the render thread from now on";
    const VertexArray& vertices = item->getCoords().getVertexArray();
    EXPECT_EQ(std::vector<float>(vertices.data(), vertices.data() + vertices.count()),
              (std::vector<float>{0, 0, 10, 0, 0, 10}));
    EXPECT_EQ(item->getColor(), Color::red);
}

TEST(DrawQueue, TextsRecordTheirTextCacheKey)
{
    const TexturePtr texture(new Texture(Size(8, 8)));
    const BitmapFontPtr font(new gfxtest::TextureFont(texture));
    const Rect box = Rect::fromCorners(10, 20, 59, 31); // 50 x 12
    DrawQueue queue;
    // A missing font and an empty string are each enough to make the call record nothing, even
    // though all the other arguments are valid.
    queue.addText(nullptr, "hello", box, Fw::AlignCenter, Color::red, true);
    queue.addText(font, "", box, Fw::AlignCenter, Color::red, true);
    EXPECT_EQ(queue.size(), 0u);

    // The key is built from the text, the box size, the alignment and the font id. Neither the
    // position of the box nor a colour goes into it, which is why the plain and the coloured text
    // below can share one layout. fromCorners counts both corners, so the width is 59 - 10 + 1 =
    // 50 and the height 31 - 20 + 1 = 12.
    const uint64 key = TextCache::makeKey("hello", Size(50, 12), Fw::AlignCenter, uint64(font->getId()));
    queue.addText(font, "hello", box, Fw::AlignCenter, Color::red, true);
    queue.addColoredText(font, "hello", box, Fw::AlignCenter, {{2, Color::blue}}, false);
    ASSERT_EQ(queue.size(), 2u);
    const auto* text = dynamic_cast<const DrawQueueItemText*>(queue.getItem(0));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getKey(), key);
    EXPECT_EQ(text->getPoint(), Point(10, 20));
    EXPECT_TRUE(text->hasShadow());
    EXPECT_EQ(text->getColor(), Color::red);
    EXPECT_EQ(text->getTexture(), texture);
    const auto* colored = dynamic_cast<const DrawQueueItemTextColored*>(queue.getItem(1));
    ASSERT_NE(colored, nullptr);
    EXPECT_EQ(colored->getKey(), key) << "the same layout";
    // A coloured text takes no base colour from the caller: the item carries white and the colours
    // live in the runs.
    EXPECT_EQ(colored->getColor(), Color::white);
    EXPECT_EQ(colored->getRuns(), (ColorRuns{{2, Color::blue}}));
    EXPECT_TRUE(g_textCache.touch(key)) << "stored by the recording";
    // The text cache is global and outlives the queue, so the entry made here is removed before
    // other tests use it.
    g_textCache.clear();
}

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
    // The width decides the scale. 4096 * 0.5 is exactly 2048 and fits, while 4098 * 0.5 = 2049
    // does not, so that map drops to 0.25 although it is only 10 high. A map that needs no scaling
    // keeps its own size as the buffer size; both scaled ones get the full 2048 x 2048.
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
    // At scale 0.5 the corner (100, 50) moves to (50, 25). The width is taken as 499 - 100 = 399,
    // and half of it, 199.5, is cut to 199; the height is 249 - 50 = 199, cut to 99 in the same
    // way. The - 1 turns these sizes back into inclusive corners.
    EXPECT_EQ(queue.getFrameBufferSrc(), Rect::fromCorners(50, 25, 50 + 199 - 1, 25 + 99 - 1));
}

// Each map of a frame keeps its own buffer size, scale, place, shader and clip: a second map neither
// takes the first one's items nor halves its scale again.
TEST(DrawQueue, EachMapOfTheQueueHasItsOwnFrame)
{
    DrawQueue queue;
    queue.setFrameBuffer(Rect(0, 0, 800, 600), Size(4096, 3000), Rect(100, 50, 400, 200));
    // The shader belongs to the map set last, so this call has to stand between the two
    // setFrameBuffer calls for only the first map to get it.
    queue.setShader("glow");
    queue.addFilledRect(Rect(0, 0, 5, 5), Color::red);
    queue.setFrameBuffer(Rect(800, 0, 300, 200), Size(576, 448), Rect(32, 32, 480, 352));
    queue.addFilledRect(Rect(0, 0, 5, 5), Color::blue);
    queue.addFilledRect(Rect(5, 5, 5, 5), Color::blue);
    // The second argument is the index of the map to clip, here the second one. The first must
    // stay unclipped.
    queue.clipFrameBuffer(Rect(800, 0, 100, 100), 1);

    ASSERT_EQ(queue.mapFrameCount(), 2u);
    const DrawQueue::MapFrame &first = queue.mapFrame(0), &second = queue.mapFrame(1);
    // `first` is the number of items already in the queue when the map was set: 0 for the first
    // map, and 1 for the second because one rectangle was recorded in between. The items of a map
    // therefore run from its own `first` up to that of the next map.
    EXPECT_EQ(first.first, 0u);
    EXPECT_FLOAT_EQ(first.scale, 0.5f);
    EXPECT_EQ(first.size, Size(2048, 2048));
    EXPECT_EQ(first.dest, Rect(0, 0, 800, 600));
    EXPECT_EQ(first.shader, "glow");
    EXPECT_FALSE(first.clipped);
    EXPECT_EQ(second.first, 1u);
    // 576 is well under the width limit, so the second map stands at full scale. A value of 0.5 or
    // less here would mean that the scale of the first map leaked into it.
    EXPECT_FLOAT_EQ(second.scale, 1.0f);
    EXPECT_EQ(second.size, Size(576, 448));
    EXPECT_EQ(second.src, Rect(32, 32, 480, 352));
    EXPECT_EQ(second.shader, "");
    EXPECT_TRUE(second.clipped);
    EXPECT_EQ(second.clip, Rect(800, 0, 100, 100));
}

// Textured rectangles at the given destinations, with one filled rectangle first that fitting
// leaves alone.
std::vector<Rect> fitted(const std::vector<DrawQueueItem*>& items, const Rect& into, bool wholeBox)
{
    DrawQueue queue;
    queue.addFilledRect(Rect(0, 0, 5, 5), Color::red);
    // The queue takes ownership of the raw pointers, so a caller creates the items inline and must
    // not use them again.
    for (DrawQueueItem* item : items)
        queue.add(item);
    // Fitting starts at item index 1, so the filled rectangle at index 0 lies outside the range
    // and must come through with its original position and size.
    queue.fitInRect(into, 1, wholeBox);
    EXPECT_EQ(static_cast<const DrawQueueItemFilledRect*>(queue.getItem(0))->getRect(), Rect(0, 0, 5, 5));
    std::vector<Rect> out;
    // The cast is unchecked: everything passed in must derive from DrawQueueItemTexturedRect, as
    // the outfit items have to as well.
    for (size_t i = 1; i < queue.size(); ++i)
        out.push_back(static_cast<const DrawQueueItemTexturedRect*>(queue.getItem(i))->getDest());
    return out;
}

// The null texture is enough for fitting, which is judged here by destinations alone; nothing made
// by this helper is drawn. The returned item has no owner until it is added to a queue.
DrawQueueItem* textured(const Rect& dest)
{
    return new DrawQueueItemTexturedRect(dest, nullptr, Rect(0, 0, 32, 32));
}

// Each rectangle is placed by its offset from the box times f, and its size is multiplied by f,
// with fractions cut off. In the second case y is (5 - 1) * 7.692 = 30.8, so 30, and both sides
// are 10 * 7.692 = 76.9, so 76, giving corners 0 to 75 and 30 to 105. The divisors are differences
// of corners, so a box one pixel wide would divide by 0 and is left as it was.
TEST(DrawQueue, FitWholeBoxScalesTheBoxAroundTheTexturedRectangles)
{
    // Box (0, 0)-(63, 31): f = min(32 / 63, 16 / 31) = 0.5079.
    EXPECT_EQ(fitted({textured(Rect::fromCorners(0, 0, 31, 31)), textured(Rect::fromCorners(32, 0, 63, 31))},
                     Rect::fromCorners(100, 100, 131, 115), true),
              (std::vector<Rect>{Rect::fromCorners(100, 100, 115, 115), Rect::fromCorners(116, 100, 131, 115)}));
    // The box starts at y = 1: (0, 1)-(9, 14), f = min(100 / 9, 100 / 13) = 7.692.
    EXPECT_EQ(fitted({textured(Rect::fromCorners(0, 5, 9, 14))}, Rect::fromCorners(0, 0, 99, 99), true),
              (std::vector<Rect>{Rect::fromCorners(0, 30, 75, 105)}));
    // A box without width changes nothing.
    EXPECT_EQ(fitted({textured(Rect::fromCorners(0, 0, 0, 9))}, Rect::fromCorners(0, 0, 99, 99), true),
              (std::vector<Rect>{Rect::fromCorners(0, 0, 0, 9)}));
}

// The factor is the target's size over two sprites, here 2 * 32 = 64. In the first case the middle
// of the target is 10 + 32 = 42, so the outfit's left edge goes to 42 + (0 - 31) * 1 = 11, and the
// other rectangle moves by the same 11, from 40 to 51. In the shaded case f = 128 / 64 = 2: x is
// 64 + (0 - 15) * 2 = 34, while y has no centre taken off and starts at 64.
TEST(DrawQueue, FitOutfitsScalesTwoSpritesAroundTheCentre)
{
    // The sprite size function is static and so shared by all queues. It has to be set before
    // anything is fitted, and it stays in force until it is replaced.
    DrawQueue::setSpriteSizeFunction([] { return 32; });
    // The outfit's centre (31, 31) lands on the target's middle: f = 64 / 64.
    const Rect target = Rect::fromCorners(10, 10, 73, 73);
    EXPECT_EQ(fitted({new DrawQueueItemOutfit(Rect::fromCorners(0, 0, 63, 63), nullptr, Rect(0, 0, 64, 64),
                                              Color::white, true),
                      textured(Rect::fromCorners(40, 40, 47, 47))},
                     target, false),
              (std::vector<Rect>{Rect::fromCorners(11, 11, 74, 74), Rect::fromCorners(51, 51, 58, 58)}));
    // A shaded outfit centres only across; twice the room doubles the size.
    EXPECT_EQ(fitted({new DrawQueueItemOutfitWithShader(Rect::fromCorners(0, 0, 31, 31), nullptr, Rect(0, 0, 32, 32),
                                                        Color::white, true)},
                     Rect::fromCorners(0, 0, 127, 127), false),
              (std::vector<Rect>{Rect::fromCorners(34, 64, 97, 127)}));

    // Clearing the function serves two ends: it sets up the last check, where fitting must leave
    // the rectangle untouched, and it keeps the fixed size of 32 from reaching later tests.
    DrawQueue::setSpriteSizeFunction(nullptr);
    EXPECT_EQ(fitted({textured(Rect::fromCorners(40, 40, 47, 47))}, target, false),
              (std::vector<Rect>{Rect::fromCorners(40, 40, 47, 47)}))
        << "without sprites there is nothing to scale by";
}

// The items and conditions below append to this string as they are replayed, which turns the order
// of the calls into text that can be compared. It is shared, so a test clears it before each draw
// it checks.
std::string g_trace;

// Stands in for a drawable item: replaying it adds its letter and paints nothing, so the trace
// shows which items were drawn and in what order.
struct TraceItem : DrawQueueItem
{
    explicit TraceItem(char name) : DrawQueueItem(nullptr, Color::white), name(name) {}
    void draw() override { g_trace += name; }
    char name;
};

// Writes "<X" when it starts and "X>" when it ends, so that nesting can be read from the trace.
// The range includes start and excludes end: (1, 4) covers the items at 1, 2 and 3.
struct TraceCondition : DrawQueueCondition
{
    TraceCondition(size_t start, size_t end, char name) : DrawQueueCondition(start, end), name(name) {}
    void start(DrawQueue&) override { g_trace += std::string("<") + name; }
    void end(DrawQueue&) override { g_trace += name + std::string(">"); }
    char name;
};

// With the split at 2, part 0 replays all five items, part 1 those before the split (a, b) and
// part 2 those from it on (c, d, e). A condition that spans the split, such as W over 1 to 4, is
// started and ended in both parts, so neither part depends on the other having been drawn.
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
    // The end of 9 lies beyond the five items. The condition must still be ended after the last
    // one, or its state would stay in force once the queue is done.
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
    // The second round shows that drawing uses nothing up: the sorted conditions and the split
    // give the same trace when one recording is replayed again.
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

    // With no items and a split at 0, part 1 is an empty range. Drawing it must neither fail nor
    // write anything.
    DrawQueuePtr empty(new DrawQueue);
    empty->setSplitIndex(0);
    g_trace.clear();
    empty->draw(1);
    EXPECT_EQ(g_trace, "");
}

// Sorting by start and then by width cannot separate two equal ranges, so the order of recording
// decides: P, recorded second, starts first and ends last. A sort that left equal entries in the
// order they came would put C outside and fail here.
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

namespace {

// A game-side kind that does not say how it compares.
class OwnKind : public DrawQueueItemTexturedRect
{
public:
    using DrawQueueItemTexturedRect::DrawQueueItemTexturedRect;
};

} // namespace

// drawsLike tells whether replaying either of two recordings would give the same picture. The test
// records a fixed base, applies one change at a time and compares in both directions.
TEST(DrawQueue, RecordingsDrawAlikeOnlyWhenEveryPartDoes)
{
    GFX_REQUIRE_GL();
    using gfxtest::kRed;
    const TexturePtr steady = gfxtest::solidTexture(4, 4, kRed);
    // Uploading the texture leaves it with no pending changes. Without this call the base
    // recordings would not even compare equal to each other.
    steady->update();
    const TexturePtr pending = gfxtest::solidTexture(4, 4, kRed); // never uploaded: changes pending
    const TexturePtr frameBufferTexture(new Texture(Size(4, 4), false, true));
    // This one is uploaded too, so that being a frame buffer's texture is the only thing left that
    // can keep two recordings apart.
    frameBufferTexture->update();
    QuadBuffer coords;
    coords.addRect(Rect(0, 0, 4, 4), Rect(0, 0, 4, 4));
    const BitmapFontPtr font(new gfxtest::TextureFont(steady));

    // A widget-like recording; `change` alters one thing of it.
    const auto record = [&](const std::function<void(DrawQueue&)>& change) {
        DrawQueuePtr queue(new DrawQueue);
        queue->addFilledRect(Rect(0, 0, 10, 10), Color::blue);
        queue->add(new DrawQueueItemTexturedRect(Rect(1, 1, 4, 4), steady, Rect(0, 0, 4, 4)));
        queue->add(new DrawQueueItemTextureCoords(coords, steady));
        queue->addText(font, "same", Rect(0, 0, 30, 10), Fw::AlignTopLeft, Color::white, true);
        queue->add(new DrawQueueItemLine({Point(0, 0), Point(5, 5)}, 1, Color::green));
        queue->addCondition(new DrawQueueConditionClip(0, 3, Rect(0, 0, 20, 20)));
        queue->addCondition(new DrawQueueConditionRotation(1, 2, Point(3, 3), 0.5f));
        // The change is applied after the base has been recorded, so item 0 is the blue rectangle
        // that the colour case recolours. An empty function leaves the base as it is.
        if (change) change(*queue);
        return queue;
    };
    const DrawQueuePtr shown = record({});
    // Both queues hold items of their own, so this passes only if the comparison goes by content
    // and not by address.
    EXPECT_TRUE(shown->drawsLike(*record({})));
    EXPECT_TRUE(shown->drawsLike(*shown));

    // unsettled: even two recordings with the same change never draw alike.
    const struct
    {
        const char* what;
        std::function<void(DrawQueue&)> change;
        bool unsettled = false;
    } changes[] = {
        {"a colour", [](DrawQueue& q) { q.getItem(0)->setColor(Color::red); }},
        {"one more item", [](DrawQueue& q) { q.addFilledRect(Rect(0, 0, 1, 1), Color::red); }},
        {"another text",
         [&](DrawQueue& q) { q.addText(font, "other", Rect(0, 0, 30, 10), Fw::AlignTopLeft, Color::white, true); }},
        {"a moved clip", [](DrawQueue& q) { q.addCondition(new DrawQueueConditionClip(0, 3, Rect(1, 0, 20, 20))); }},
        {"a mark", [](DrawQueue& q) { q.addCondition(new DrawQueueConditionMark(0, 1, Color::white)); }},
        {"the split", [](DrawQueue& q) { q.setSplitIndex(2); }},
        {"a map frame buffer", [](DrawQueue& q) { q.setFrameBuffer(Rect(0, 0, 8, 8), Size(8, 8), Rect(0, 0, 8, 8)); }},
        {"a map clipped where it is shown", [](DrawQueue& q) { q.clipFrameBuffer(Rect(0, 0, 4, 4)); }},
        // The program's time moves on between two frames of a still map.
        {"a map drawn through a shader",
         [](DrawQueue& q) {
             // The same frame buffer without a shader is a case of its own above and compares
             // equal to a repeat of itself, so here the shader alone makes the recording
             // unsettled.
             q.setFrameBuffer(Rect(0, 0, 8, 8), Size(8, 8), Rect(0, 0, 8, 8));
             q.setShader("waves");
         },
         true},
        {"a texture with changes pending",
         [&](DrawQueue& q) { q.add(new DrawQueueItemTexturedRect(Rect(1, 1, 4, 4), pending, Rect(0, 0, 4, 4))); },
         true},
        {"a frame buffer's texture",
         [&](DrawQueue& q) {
             q.add(new DrawQueueItemTexturedRect(Rect(1, 1, 4, 4), frameBufferTexture, Rect(0, 0, 4, 4)));
         },
         true},
        {"a kind that does not compare",
         [&](DrawQueue& q) { q.add(new OwnKind(Rect(1, 1, 4, 4), steady, Rect(0, 0, 4, 4))); }, true},
    };
    for (const auto& c : changes) {
        const DrawQueuePtr changed = record(c.change);
        EXPECT_FALSE(shown->drawsLike(*changed)) << c.what;
        EXPECT_FALSE(changed->drawsLike(*shown)) << c.what;
        // Recording the same change twice guards against a comparison that simply always says no.
        // Two queues with the same red rectangle must draw alike, while two with the pending
        // texture must not, as its content may differ by the next frame.
        EXPECT_EQ(changed->drawsLike(*record(c.change)), !c.unsettled) << c.what;
    }
}

namespace {

// Raised by the constructor of CountedItem and lowered by its destructor. An item destroyed twice
// would take it below 0, and a leaked one would leave it above.
int g_livingItems = 0;

class CountedItem : public DrawQueueItemTexturedRect
{
public:
    explicit CountedItem(const TexturePtr& texture)
        : DrawQueueItemTexturedRect(Rect(0, 0, 1, 1), texture, Rect(0, 0, 1, 1))
    {
        ++g_livingItems;
    }
    ~CountedItem() override { --g_livingItems; }
};

} // namespace

// Items come into the queue in two ways, allocated by the caller and handed to add, or built in
// place by emplace. The two are mixed on purpose, since the queue has to destroy each kind in the
// right way.
TEST(DrawQueue, AddedAndEmplacedItemsAreEachDestroyedOnce)
{
    const TexturePtr texture(new Texture(Size(1, 1)));
    // Taken as a starting point so that the later checks count only the references added by the
    // queue's items.
    const long references = texture->ref_count();
    {
        DrawQueue queue;
        queue.add(new CountedItem(texture));
        const CountedItem* emplaced = queue.emplace<CountedItem>(texture);
        EXPECT_EQ(emplaced, queue.getItem(1));
        queue.add(new CountedItem(texture));
        queue.emplace<CountedItem>(texture);
        queue.addFilledRect(Rect(0, 0, 1, 1), Color::red);
        EXPECT_EQ(queue.size(), 5u);
        // Four of the five items are of the counted class; the filled rectangle is not. Each of
        // the four holds a texture reference of its own, unlike plain textured rectangles, for
        // which the queue holds a single one.
        EXPECT_EQ(g_livingItems, 4);
        EXPECT_EQ(texture->ref_count(), references + 4);
    }
    EXPECT_EQ(g_livingItems, 0);
    EXPECT_EQ(texture->ref_count(), references) << "every item let its texture go";
}

namespace {

int g_livingTextures = 0;

// Counts the living textures, so a test can tell whether a queue still keeps them after the test's
// own pointers are gone.
class CountedTexture : public Texture
{
public:
    CountedTexture() : Texture(Size(1, 1)) { ++g_livingTextures; }
    ~CountedTexture() override { --g_livingTextures; }
};

} // namespace

TEST(DrawQueue, RecordedRectanglesKeepTheirTexturesUntilTheQueueGoes)
{
    // More textures than the queue finds among its first table's slots, each drawn several times.
    constexpr int kTextures = 300;
    {
        DrawQueue queue;
        {
            std::vector<TexturePtr> textures;
            for (int i = 0; i < kTextures; ++i)
                textures.emplace_back(new CountedTexture);
            // The rounds form the outer loop, so a texture comes back only after the 299 others.
            // Remembering just the last texture would not be enough to avoid a second reference;
            // the queue has to find it among all it holds.
            for (int round = 0; round < 3; ++round)
                for (const TexturePtr& texture : textures)
                    queue.emplace<DrawQueueItemTexturedRect>(Rect(0, 0, 1, 1), texture, Rect(0, 0, 1, 1));
            queue.addTexturedRect(Rect(0, 0, 1, 1), nullptr, Rect(0, 0, 1, 1));
            // The two references are the vector's and the queue's, although three items already
            // draw this texture.
            EXPECT_EQ(textures.front()->ref_count(), 2) << "one reference for all of the queue's items";
        }
        EXPECT_EQ(g_livingTextures, kTextures) << "the queue holds what its items draw";
        ASSERT_EQ(queue.size(), size_t(3 * kTextures + 1));
        // Item 300 opens the second round and so draws the same texture as item 0. The last index,
        // 900, is the rectangle added without a texture.
        EXPECT_EQ(queue.getItem(kTextures)->getTexture(), queue.getItem(0)->getTexture());
        EXPECT_EQ(queue.getItem(3 * kTextures)->getTexture(), nullptr);
    }
    EXPECT_EQ(g_livingTextures, 0);
}

TEST(DrawQueue, PlainRectanglesReadBackAndAppendedInBulkRecordAsOneByOne)
{
    const TexturePtr a(new CountedTexture), b(new CountedTexture);
    DrawQueue one;
    one.addTexturedRect(Rect(1, 2, 3, 4), a, Rect(0, 0, 3, 4), Color::red);
    one.addTexturedRect(Rect(5, 6, 7, 8), b, Rect(1, 1, 7, 8));
    one.addFilledRect(Rect(0, 0, 2, 2), Color::blue);

    std::vector<DrawQueue::PlainRect> rects(2);
    // A PlainRect carries a bare texture pointer and no reference, so what is read back is usable
    // only while the queue or somebody else keeps the texture alive.
    ASSERT_TRUE(one.readPlainRect(0, rects[0]));
    ASSERT_TRUE(one.readPlainRect(1, rects[1]));
    DrawQueue::PlainRect filled{};
    EXPECT_FALSE(one.readPlainRect(2, filled)) << "only textured rectangles the queue holds";
    EXPECT_EQ(rects[0].texture, a.get());
    EXPECT_EQ(rects[0].color, Color::red);

    // Moved by the offset, each texture held once more for the new queue.
    DrawQueue bulk, single;
    // The offset moves only the destinations: (1, 2) becomes (11, 22) and (5, 6) becomes (15, 26).
    // The source rectangles point into the texture and stay as they are.
    bulk.addPlainRects(rects.data(), rects.size(), Point(10, 20));
    bulk.addPlainRects(rects.data(), 1, Point(0, 0));
    single.addTexturedRect(Rect(11, 22, 3, 4), a, Rect(0, 0, 3, 4), Color::red);
    single.addTexturedRect(Rect(15, 26, 7, 8), b, Rect(1, 1, 7, 8));
    single.addTexturedRect(Rect(1, 2, 3, 4), a, Rect(0, 0, 3, 4), Color::red);
    ASSERT_EQ(bulk.size(), single.size());
    for (size_t i = 0; i < bulk.size(); ++i) {
        DrawQueue::PlainRect got{}, expected{};
        ASSERT_TRUE(bulk.readPlainRect(i, got));
        ASSERT_TRUE(single.readPlainRect(i, expected));
        EXPECT_EQ(got.dest, expected.dest) << i;
        EXPECT_EQ(got.texture, expected.texture) << i;
        EXPECT_EQ(got.src, expected.src) << i;
        EXPECT_EQ(got.color, expected.color) << i;
    }
    // The four are the test's own pointer and the queues one, bulk and single. Both bulk and
    // single draw this texture twice and still hold it once.
    EXPECT_EQ(a->ref_count(), 4) << "the test, and one queue each";
    // The serial tells queues apart, not contents: these two hold equal rectangles and must still
    // differ.
    EXPECT_NE(bulk.serial(), single.serial());
}

// The short form of a plain rectangle: every corner within 16 bits of the point (dest) or of 0 (src),
// in exactly white; else none, and the caller keeps drawing it as usual.
TEST(DrawQueue, ShortRectanglesKeepWhatFitsAndRecordAsThePlainOnes)
{
    const TexturePtr texture(new CountedTexture);
    const Color nearlyWhite(0.9995f, 1.0f, 1.0f, 1.0f);
    struct Case
    {
        const char* name;
        Rect dest;
        Rect src;
        Color color;
        Point origin;
        bool fits;
    };
    // The range check needs more than 16 or even 32 bits. A displacement of -40000 cut to 16 bits
    // would turn into 25536 and look valid, and 0 - INT32_MIN does not fit a 32-bit int. Far from
    // the origin only the distance counts: 1000000 - 1000032 = -32, which fits.
    const Case cases[] = {
        {"a sprite at its point", Rect(320, 320, 32, 32), Rect(0, 0, 32, 32), Color::white, Point(320, 320), true},
        {"corners at the ends of the range", Rect::fromCorners(-32768, -32768, 32767, 32767),
         Rect::fromCorners(-32768, 0, 32767, 31), Color::white, Point(0, 0), true},
        {"far from the origin, near the point", Rect(1000000, -1000000, 64, 64), Rect(64, 0, 64, 64), Color::white,
         Point(1000032, -1000032), true},
        {"an empty source", Rect(0, 0, 32, 32), Rect(), Color::white, Point(0, 0), true},
        {"dest one past the range", Rect::fromCorners(0, 0, 32768, 31), Rect(0, 0, 32, 32), Color::white,
         Point(0, 0), false},
        {"dest one below the range", Rect::fromCorners(-32769, 0, 0, 31), Rect(0, 0, 32, 32), Color::white,
         Point(0, 0), false},
        {"a huge displacement", Rect(-40000, 40000, 32, 32), Rect(0, 0, 32, 32), Color::white, Point(0, 0), false},
        {"dest far from the point", Rect(0, 0, 32, 32), Rect(0, 0, 32, 32), Color::white, Point(INT32_MIN, 0),
         false},
        {"a source beyond the range", Rect(0, 0, 32, 32), Rect(40000, 0, 32, 32), Color::white, Point(0, 0), false},
        {"translucent", Rect(0, 0, 32, 32), Rect(0, 0, 32, 32), Color(1.0f, 1.0f, 1.0f, 0.5f), Point(0, 0), false},
        {"white within the colour tolerance", Rect(0, 0, 32, 32), Rect(0, 0, 32, 32), nearlyWhite, Point(0, 0),
         false},
    };
    for (const Case& c : cases) {
        const DrawQueue::PlainRect plain{c.dest, texture.get(), c.src, c.color};
        DrawQueue::ShortRect kept{};
        ASSERT_EQ(DrawQueue::ShortRect::fromPlain(plain, c.origin, kept), c.fits) << c.name;
        // When the conversion is refused there is no short form to check, so `kept` must not be
        // used.
        if (!c.fits) continue;
        // Back exactly, and appended as the plain rectangle is, at another point too.
        EXPECT_EQ(kept.toPlain(c.origin).dest, c.dest) << c.name;
        EXPECT_EQ(kept.src(), c.src) << c.name;
        // The short form stores distances from a point, so appending it at a shifted point must
        // equal the plain rectangle moved by that shift. Neither needs a new conversion.
        for (const Point& shift : {Point(0, 0), Point(-7, 9)}) {
            DrawQueue shortQueue, plainQueue;
            shortQueue.addShortRects(&kept, 1, c.origin + shift);
            plainQueue.addTexturedRect(c.dest.translated(shift), texture, c.src);
            DrawQueue::PlainRect got{}, expected{};
            ASSERT_TRUE(shortQueue.readPlainRect(0, got)) << c.name;
            ASSERT_TRUE(plainQueue.readPlainRect(0, expected)) << c.name;
            EXPECT_EQ(got.dest, expected.dest) << c.name;
            EXPECT_EQ(got.src, expected.src) << c.name;
            EXPECT_EQ(got.texture, expected.texture) << c.name;
            // Compared with exactly 1.0f part by part, so that a colour merely close to white
            // would not pass.
            EXPECT_TRUE(got.color.rF() == 1.0f && got.color.gF() == 1.0f && got.color.bF() == 1.0f &&
                        got.color.aF() == 1.0f)
                << c.name;
        }
    }
}

// Short runs of every length, appended until the item list and the storage ran out of room many
// times, record what the same rectangles appended one by one record, and hold each texture once.
TEST(DrawQueue, ShortRunsPastTheRoomRecordAsSingleAppends)
{
    const TexturePtr a(new CountedTexture), b(new CountedTexture);
    const Point origin(100, 100);
    std::vector<DrawQueue::ShortRect> kept;
    for (const DrawQueue::PlainRect& plain : {DrawQueue::PlainRect{Rect(100, 100, 32, 32), a.get(), Rect(0, 0, 32, 32), Color::white},
                                              DrawQueue::PlainRect{Rect(68, 90, 64, 42), b.get(), Rect(32, 0, 64, 42), Color::white},
                                              DrawQueue::PlainRect{Rect(101, 99, 8, 8), a.get(), Rect(5, 6, 8, 8), Color::white}}) {
        ASSERT_TRUE(DrawQueue::ShortRect::fromPlain(plain, origin, kept.emplace_back()));
    }
    {
        // One queue after the other: a texture is held once per queue recorded at a time.
        DrawQueue runs, single;
        constexpr int kRuns = 4000;
        // Gives run lengths 0, 1, 2, 3 in turn for the three kept rectangles, so empty runs are
        // appended as well.
        const auto count = [&](int i) { return size_t(i) % (kept.size() + 1); };
        for (int i = 0; i < kRuns; ++i) {
            runs.addShortRects(kept.data(), count(i), Point(i, -i));
            // A different kind after every seventh run breaks up the sequence, so short runs also
            // have to continue correctly behind an item stored in another way.
            if (i % 7 == 0) runs.addFilledRect(Rect(i, 0, 1, 1), Color::blue);
        }
        for (int i = 0; i < kRuns; ++i) {
            // The short form knows only a bare pointer, while addTexturedRect wants a counted one,
            // hence the choice between a and b.
            for (size_t k = 0; k < count(i); ++k)
                single.addTexturedRect(kept[k].dest(Point(i, -i)), kept[k].texture == a.get() ? a : b, kept[k].src());
            if (i % 7 == 0) single.addFilledRect(Rect(i, 0, 1, 1), Color::blue);
        }
        ASSERT_EQ(runs.size(), single.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            DrawQueue::PlainRect got{}, expected{};
            // The single queue says whether item i is a plain rectangle, and the other has to
            // agree. The filled ones cannot be read that way and are compared through drawsLike.
            const bool plain = single.readPlainRect(i, expected);
            ASSERT_EQ(runs.readPlainRect(i, got), plain) << i;
            if (!plain) {
                EXPECT_TRUE(runs.getItem(i)->drawsLike(*single.getItem(i))) << i;
                continue;
            }
            EXPECT_EQ(got.dest, expected.dest) << i;
            EXPECT_EQ(got.texture, expected.texture) << i;
            EXPECT_EQ(got.src, expected.src) << i;
            EXPECT_EQ(got.color, expected.color) << i;
        }
        EXPECT_EQ(a->ref_count(), 3) << "the test, and each queue once for all its items";
        EXPECT_EQ(b->ref_count(), 3);
    }
    EXPECT_EQ(a->ref_count(), 1);
    EXPECT_EQ(b->ref_count(), 1);
}

TEST(DrawQueue, BulkRunsPastTheRoomOfTheItemListKeepEveryItemInOrder)
{
    const TexturePtr a(new CountedTexture), b(new CountedTexture);
    const std::vector<DrawQueue::PlainRect> run{{Rect(0, 0, 2, 2), a.get(), Rect(0, 0, 2, 2), Color::white},
                                                {Rect(1, 1, 3, 3), b.get(), Rect(1, 0, 3, 3), Color::red}};
    // Twice over: the second queue takes the item list the first gave back.
    for (int round = 0; round < 2; ++round) {
        // Declared inside the loop so that it is destroyed at the end of each round, before the
        // next one starts recording.
        DrawQueue queue;
        EXPECT_EQ(queue.size(), 0u) << round;
        // Runs, single appends and other kinds in turn, until the list grew many times.
        constexpr int kRuns = 3000;
        for (int i = 0; i < kRuns; ++i) {
            queue.addPlainRects(run.data(), run.size(), Point(i, 0));
            if (i % 3 == 0) queue.addFilledRect(Rect(i, 0, 1, 1), Color::blue);
            if (i % 5 == 0) queue.addTexturedRect(Rect(i, 5, 1, 1), a, Rect(0, 0, 1, 1));
        }
        // The index walks the queue while the loop below repeats the conditions of the recording
        // loop. The two loops must stay in step: a changed divisor or order in one needs the same
        // change in the other.
        size_t index = 0;
        for (int i = 0; i < kRuns; ++i) {
            for (size_t k = 0; k < run.size(); ++k) {
                DrawQueue::PlainRect got{};
                ASSERT_TRUE(queue.readPlainRect(index++, got)) << round << ' ' << i << ' ' << k;
                EXPECT_EQ(got.dest, run[k].dest.translated(i, 0));
                EXPECT_EQ(got.texture, run[k].texture);
                EXPECT_EQ(got.src, run[k].src);
                EXPECT_EQ(got.color, run[k].color);
            }
            if (i % 3 == 0) {
                const auto* filled = dynamic_cast<const DrawQueueItemFilledRect*>(queue.getItem(index++));
                ASSERT_NE(filled, nullptr) << round << ' ' << i;
                EXPECT_EQ(filled->getRect(), Rect(i, 0, 1, 1));
            }
            if (i % 5 == 0) {
                DrawQueue::PlainRect got{};
                ASSERT_TRUE(queue.readPlainRect(index++, got)) << round << ' ' << i;
                EXPECT_EQ(got.dest, Rect(i, 5, 1, 1));
            }
        }
        // Checks that nothing is left over: 6000 rectangles from the runs, 1000 filled and 600
        // single ones make 7600 items.
        EXPECT_EQ(queue.size(), index);
        EXPECT_EQ(a->ref_count(), 2) << "the test, and the queue once for all its items";
        EXPECT_EQ(b->ref_count(), 2);
    }
    EXPECT_EQ(a->ref_count(), 1);
}
