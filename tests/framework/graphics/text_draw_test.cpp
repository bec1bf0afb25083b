// Text on screen: a font made by the test drawn through the text cache and the draw queue into a frame
// buffer, every pixel checked against the glyph cells worked out by hand; the cache's geometry built
// on the first draw; shadows, colour runs, text blocks, the debug text and the graphs' labels.
#include "font_test_support.h"

#include <framework/graphics/Atlas.h>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/DrawQueueItem.h>
#include <framework/graphics/FontManager.h>
#include <framework/graphics/Graph.h>
#include <framework/graphics/HardwareBuffer.h>
#include <framework/graphics/TextBlock.h>
#include <framework/graphics/TextCache.h>
#include <framework/graphics/TextureManager.h>
#include <framework/markup/ZUMLDocument.h>
#include <framework/markup/ZUMLNode.h>
#include <functional>
#include <memory>
#include <support/FontFiles.h>

namespace {

using gfxtest::kBlack;
using gfxtest::kBlue;
using gfxtest::kGreen;
using gfxtest::kRed;
using gfxtest::kWhite;
using gfxtest::RGBA;

constexpr int kCanvas = 40;

class TextDraw : public gfxtest::FontTest
{
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        if (IsSkipped()) return;
        // Glyphs 5 wide in cells of 6 x 8, one pixel between glyphs and between lines.
        m_spec.name = "pixels";
        m_spec.extraKeys = {"spacing: 1 1", "default: true"};
        writeFont(m_spec);
        g_fonts.importFont("/pixels");
        m_font = g_fonts.getFont("pixels");
        ASSERT_TRUE(m_font->getTexture());
        m_canvas = std::make_unique<gfxtest::Canvas>(Size(kCanvas, kCanvas));
    }
    void TearDown() override
    {
        m_canvas.reset();
        m_font = nullptr;
        FontTest::TearDown();
    }

    // Whether a glyph of `text` laid out from `origin` (top-left, no y-offset) lights the pixel.
    bool lit(const std::string& text, const Point& origin, int x, int y) const
    {
        int gx = origin.x, gy = origin.y;
        for (const char c : text) {
            if (c == '\n') {
                gx = origin.x;
                gy += 8 + 1;
                continue;
            }
            const int cx = x - gx, cy = y - gy;
            if (cx >= 0 && cx < 5 && cy >= 0 && cy < 8 && fonttest::litInCell(m_spec, uint8(c), cx, cy)) return true;
            gx += 5 + 1;
        }
        return false;
    }
    // Every pixel of the canvas against `expected`(x, y).
    template<class F> void expectPixels(F expected)
    {
        const auto pixels = m_canvas->pixels();
        int wrong = 0;
        for (int y = 0; y < kCanvas; ++y)
            for (int x = 0; x < kCanvas; ++x)
                if (gfxtest::pixelAt(pixels, kCanvas, x, y) != expected(x, y) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y;
        EXPECT_EQ(wrong, 0);
    }
    void replay(DrawQueue& queue, const Color& clear = Color::black)
    {
        m_canvas->begin(clear);
        queue.draw(0);
        m_canvas->end();
    }
    // As replay, or item by item without the batcher.
    void replayEither(DrawQueue& queue, bool batched)
    {
        if (batched) return replay(queue);
        m_canvas->begin(Color::black);
        for (size_t i = 0; i < queue.size(); ++i)
            queue.getItem(i)->draw();
        m_canvas->end();
    }

    fonttest::FontSpec m_spec;
    BitmapFontPtr m_font;
    std::unique_ptr<gfxtest::Canvas> m_canvas;
};

TEST_F(TextDraw, GlyphsLightTheirCellsPixelForPixel)
{
    // Codes from every row of the glyph image, one from the upper half (0xe9).
    const std::string text = "A!\n~\xe9z";
    m_canvas->begin();
    g_textCache.drawTextNow(Rect(3, 2, 30, 30), text, m_font, Color::white, Fw::AlignTopLeft, false);
    m_canvas->end();
    expectPixels([&](int x, int y) { return lit(text, Point(3, 2), x, y) ? kWhite : kBlack; });
}

TEST_F(TextDraw, GlyphsWiderThanTheirCellsShowOnlyTheirOwnPixels)
{
    // Each glyph takes 9 pixels but its cell holds 6: the next cell's glyph must not show in the rest.
    fonttest::FontSpec spec = m_spec;
    spec.name = "wide";
    spec.extraKeys = {"fixed-glyph-width: 9"};
    writeFont(spec);
    g_fonts.importFont("/wide");
    const BitmapFontPtr wide = g_fonts.getFont("wide");
    ASSERT_EQ(wide->getName(), "wide");
    const std::string text = "AB";
    m_canvas->begin();
    g_textCache.drawTextNow(Rect(3, 2, 30, 30), text, wide, Color::white, Fw::AlignTopLeft, false);
    m_canvas->end();
    expectPixels([&](int x, int y) {
        for (size_t i = 0; i < text.size(); ++i) {
            const int cx = x - 3 - 9 * int(i), cy = y - 2;
            if (cx >= 0 && cx < 6 && cy >= 0 && cy < 8 && fonttest::litInCell(spec, uint8(text[i]), cx, cy))
                return kWhite;
        }
        return kBlack;
    });
}

TEST_F(TextDraw, ShadowIsBlackOneDownAndRightUnderTheText)
{
    DrawQueue queue;
    queue.addText(m_font, "Hi", Rect(10, 10, 20, 10), Fw::AlignTopLeft, Color::red, true);
    replay(queue, Color::blue);
    expectPixels([&](int x, int y) {
        if (lit("Hi", Point(10, 10), x, y)) return kRed;
        return lit("Hi", Point(11, 11), x, y) ? kBlack : kBlue;
    });
}

TEST_F(TextDraw, ColourRunsColourTheirGlyphs)
{
    DrawQueue queue;
    queue.addColoredText(m_font, "ab\ncd", Rect(1, 1, 30, 30), Fw::AlignTopLeft,
                         {{1, Color::red}, {3, Color::blue}, {4, Color::white}}, false);
    replay(queue);
    expectPixels([&](int x, int y) {
        if (lit("a", Point(1, 1), x, y)) return kRed;
        if (lit(" b\nc", Point(1, 1), x, y)) return kBlue;
        return lit("\n d", Point(1, 1), x, y) ? kWhite : kBlack;
    });
}

TEST_F(TextDraw, ColourRunsStayOnTheirGlyphsWhenGlyphsFallOutsideTheBox)
{
    // Bottom-aligned in one line's height, the first line lies wholly above the box and draws
    // nothing; the second keeps the colour of its own run, drawn and batched alike.
    const ColorRuns runs = {{2, Color::red}, {4, Color::blue}};
    for (const bool batched : {false, true}) {
        DrawQueue queue;
        queue.addColoredText(m_font, "ab\ncd", Rect(1, 10, 30, 8), Fw::AlignBottomLeft, runs, false);
        replayEither(queue, batched);
        expectPixels([&](int x, int y) { return lit("cd", Point(1, 10), x, y) ? kBlue : kBlack; });
    }
}

TEST_F(TextDraw, TextInColourRunsFadesWithTheWidgetThatRecordedIt)
{
    // A translucent widget halves the alpha of every item its subtree recorded: text in runs, text
    // whose runs are empty (white), and a text edit's glyphs in runs fade like any other item.
    const auto fade = [](DrawQueue& queue) {
        for (size_t i = 0; i < queue.size(); ++i) {
            Color color = queue.getItem(i)->getColor();
            color.setAlphaF(color.aF() * 0.5f);
            queue.getItem(i)->setColor(color);
        }
    };
    const auto half = [](const RGBA& full) { return RGBA{full[0] / 2, full[1] / 2, full[2] / 2, 255}; };
    const auto near = [](const RGBA& a, const RGBA& b) {
        for (int c = 0; c < 4; ++c)
            if (std::abs(a[c] - b[c]) > 1) return false;
        return true;
    };
    // A text edit's glyphs: here one white 6 x 8 texture at (20, 20).
    const TexturePtr white = gfxtest::solidTexture(6, 8, kWhite);
    QuadBuffer glyph;
    glyph.addRect(Rect(20, 20, 6, 8), Rect(0, 0, 6, 8));
    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "batched" : "drawn directly");
        DrawQueue queue;
        queue.addColoredText(m_font, "ab", Rect(1, 1, 30, 8), Fw::AlignTopLeft, {{1, Color::red}, {2, Color::blue}},
                             false);
        queue.addColoredText(m_font, "c", Rect(1, 10, 30, 8), Fw::AlignTopLeft, {}, false);
        queue.add(new DrawQueueItemColoredTextureCoords(glyph, white, {{1, Color::green}}));
        fade(queue);
        replayEither(queue, batched);
        const auto pixels = m_canvas->pixels();
        int wrong = 0;
        for (int y = 0; y < kCanvas; ++y)
            for (int x = 0; x < kCanvas; ++x) {
                RGBA expected = kBlack;
                if (lit("a", Point(1, 1), x, y)) expected = half(kRed);
                if (lit(" b", Point(1, 1), x, y)) expected = half(kBlue);
                if (lit("c", Point(1, 10), x, y)) expected = half(kWhite);
                if (Rect(20, 20, 6, 8).contains(Point(x, y))) expected = half(kGreen);
                if (!near(gfxtest::pixelAt(pixels, kCanvas, x, y), expected) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// The shadow belongs to the text: a translucent widget fades it with the glyphs, or a fading window
// would leave its labels' shadows behind in solid black. Unfaded, it stays opaque under any colour.
TEST_F(TextDraw, AShadowFadesWithTheWidgetThatRecordedItsText)
{
    const Color halfRed(1.0f, 0.0f, 0.0f, 0.5f);
    const struct
    {
        const char* name;
        Color color;
        float fade;
        RGBA text, shadow, textOnShadow; // over a blue background
    } cases[] = {
        {"a widget at half opacity", Color::red, 0.5f, {128, 0, 128, 255}, {0, 0, 128, 255}, {128, 0, 64, 255}},
        {"a half-transparent colour", halfRed, 1.0f, {128, 0, 128, 255}, {0, 0, 0, 255}, {128, 0, 0, 255}},
    };
    const auto near = [](const RGBA& a, const RGBA& b) {
        for (int c = 0; c < 4; ++c)
            if (std::abs(a[c] - b[c]) > 1) return false;
        return true;
    };
    for (const auto& c : cases) {
        for (const bool batched : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (batched ? ", batched" : ", drawn directly"));
            DrawQueue queue;
            queue.addText(m_font, "Hi", Rect(10, 10, 20, 10), Fw::AlignTopLeft, c.color, true);
            // As a translucent widget fades what its subtree recorded.
            Color color = queue.getItem(0)->getColor();
            color.setAlphaF(color.aF() * c.fade);
            queue.getItem(0)->setColor(color);
            m_canvas->begin(Color::blue);
            if (batched)
                queue.draw(0);
            else
                queue.getItem(0)->draw();
            m_canvas->end();
            const auto pixels = m_canvas->pixels();
            int wrong = 0;
            for (int y = 0; y < kCanvas; ++y)
                for (int x = 0; x < kCanvas; ++x) {
                    const bool text = lit("Hi", Point(10, 10), x, y), shadow = lit("Hi", Point(11, 11), x, y);
                    const RGBA expected = text && shadow ? c.textOnShadow : text ? c.text : shadow ? c.shadow : kBlue;
                    if (!near(gfxtest::pixelAt(pixels, kCanvas, x, y), expected) && ++wrong <= 5)
                        ADD_FAILURE() << "pixel " << x << "," << y;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST_F(TextDraw, CentredAndClippedTextKeepsItsTextureInStep)
{
    // "MM" is 11 wide: centred in 9 pixels it starts one pixel left of the box, which cuts a column.
    m_canvas->begin();
    g_textCache.drawTextNow(Rect(20, 5, 9, 8), "MM", m_font, Color::white, Fw::AlignCenter, false);
    m_canvas->end();
    expectPixels([&](int x, int y) { return x >= 20 && x < 29 && lit("MM", Point(19, 5), x, y) ? kWhite : kBlack; });
}

TEST_F(TextDraw, TheFirstDrawBuildsTheGeometryAndDropsFontAndText)
{
    const long before = m_font->ref_count();
    const uint64 longKey = g_textCache.lookup(m_font, "four", Size(40, 10), Fw::AlignTopLeft);
    const uint64 shortKey = g_textCache.lookup(m_font, "abc", Size(40, 10), Fw::AlignTopLeft);
    const TextRenderCachePtr entry = g_textCache.touch(longKey);
    EXPECT_EQ(m_font->ref_count(), before + 2);
    EXPECT_EQ(entry->coordinates.vertexCount(), 0u) << "nothing is built by the lookup";

    m_canvas->begin();
    g_textCache.drawText(longKey, Point(0, 0), Color::white, false);
    g_textCache.drawText(shortKey, Point(0, 20), Color::white, false);
    m_canvas->end();
    EXPECT_EQ(entry->coordinates.vertexCount(), 4u * 6);
    EXPECT_FALSE(entry->font);
    EXPECT_EQ(entry->text, "");
    EXPECT_EQ(entry->layoutText, "four") << "the layout stays known";
    EXPECT_EQ(m_font->ref_count(), before) << "both entries let the font go";
    // Four glyphs are 48 floats an array: they go to GL buffers; three stay in memory.
    EXPECT_TRUE(entry->coordinates.getVertexArray().getHardwareBuffer());
    EXPECT_TRUE(entry->coordinates.getTextureCoordArray().getHardwareBuffer());
    EXPECT_FALSE(g_textCache.touch(shortKey)->coordinates.getVertexArray().getHardwareBuffer());
    expectPixels([&](int x, int y) {
        return lit("four", Point(0, 0), x, y) || lit("abc", Point(0, 20), x, y) ? kWhite : kBlack;
    });

    // A key that is not stored (trimmed, or never) draws nothing and does not fail.
    g_painter->drawCallCounter = 0;
    g_textCache.drawText(longKey + 1, Point(0, 0), Color::white, true);
    g_textCache.drawColoredText(longKey + 1, Point(0, 0), {{2, Color::red}});
    EXPECT_EQ(g_painter->drawCallCounter, 0u);
}

TEST_F(TextDraw, OneLayoutAtTwoPlacesIsOneEntry)
{
    const size_t entries = g_textCache.size();
    DrawQueue queue;
    queue.addText(m_font, "same", Rect(0, 0, 30, 9), Fw::AlignTopLeft, Color::white, false);
    queue.addText(m_font, "same", Rect(5, 20, 30, 9), Fw::AlignTopLeft, Color::white, false);
    ASSERT_EQ(queue.size(), 2u);
    const auto* first = dynamic_cast<const DrawQueueItemText*>(queue.getItem(0));
    const auto* second = dynamic_cast<const DrawQueueItemText*>(queue.getItem(1));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->getKey(), second->getKey());
    EXPECT_EQ(second->getPoint(), Point(5, 20));
    EXPECT_EQ(g_textCache.size(), entries + 1);
    replay(queue);
    expectPixels([&](int x, int y) {
        return lit("same", Point(0, 0), x, y) || lit("same", Point(5, 20), x, y) ? kWhite : kBlack;
    });
}

TEST_F(TextDraw, TrimsBetweenRecordingAndDrawingLoseNoTextOfTheFrame)
{
    // Enough texts that every shard is past 500 entries (a 10 ms age limit); more than that passes
    // between recording and drawing, and every shard is trimmed meanwhile.
    constexpr int kTexts = 6000;
    g_clock.updateTo(50'000'000);
    DrawQueue queue;
    uint32 glyphs = 0;
    for (int i = 0; i < kTexts; ++i) {
        const std::string text = std::to_string(i);
        glyphs += static_cast<uint32>(text.size());
        queue.addText(m_font, text, Rect(0, 100, 30, 9), Fw::AlignTopLeft, Color::white, false);
    }
    queue.addText(m_font, "kept", Rect(2, 3, 30, 9), Fw::AlignTopLeft, Color::white, false);
    glyphs += 4;
    g_clock.updateTo(50'100'000);
    for (int shard = 0; shard < TextCache::kShards; ++shard)
        g_textCache.evict();
    EXPECT_LT(g_textCache.size(), size_t(kTexts)) << "the trim ran";

    g_painter->vertexCounter = 0;
    replay(queue);
    g_clock.update();
    EXPECT_EQ(g_painter->vertexCounter, glyphs * 6) << "every glyph of every text";
    expectPixels([&](int x, int y) { return lit("kept", Point(2, 3), x, y) ? kWhite : kBlack; });
}

TEST_F(TextDraw, TextsGoIntoTheBatchWithEverythingElse)
{
    // Fifty widgets' worth: a background, a shadowed text, a coloured text and a border each. The font
    // lies in the atlas's font layer, so the glyphs join the batch: one draw call for the frame.
    DrawQueue queue;
    for (int i = 0; i < 50; ++i) {
        const Rect box(i % 2 * 20, i / 2 % 4 * 10, 20, 10);
        queue.addFilledRect(box, Color::blue);
        queue.addText(m_font, "a", box, Fw::AlignTopLeft, Color::red, true);
        queue.addColoredText(m_font, "cd", Rect(box.topLeft() + Point(7, 0), Size(13, 10)), Fw::AlignTopLeft,
                             {{1, Color::green}, {2, Color::white}}, false);
    }
    g_painter->drawCallCounter = 0;
    replay(queue);
    EXPECT_EQ(g_painter->drawCallCounter, 1u);
    // The last widget of each place is on top: red "a" over its black shadow, green "c", white "d",
    // on blue.
    expectPixels([&](int x, int y) {
        const Point origin(x / 20 * 20, y / 10 * 10);
        if (lit("a", origin, x, y)) return kRed;
        if (lit("c", origin + Point(7, 0), x, y)) return kGreen;
        if (lit("d", origin + Point(13, 0), x, y)) return kWhite;
        return lit("a", origin + 1, x, y) ? kBlack : kBlue;
    });
}

TEST_F(TextDraw, TextsOfAFontInTheAtlasDrawAlikeFrameAfterFrame)
{
    // The font layer is a frame buffer's texture, yet glyphs once copied there never change.
    ASSERT_EQ(m_font->getTexture(), g_atlas.getFontTexture());
    const auto record = [&](const std::string& text) {
        DrawQueuePtr queue(new DrawQueue);
        queue->addText(m_font, text, Rect(0, 0, 30, 9), Fw::AlignTopLeft, Color::white, true);
        queue->addColoredText(m_font, text, Rect(0, 10, 30, 9), Fw::AlignTopLeft, {{1, Color::red}}, false);
        return queue;
    };
    EXPECT_TRUE(record("same")->drawsLike(*record("same")));
    EXPECT_FALSE(record("same")->drawsLike(*record("other")));
}

TEST_F(TextDraw, ATextWhoseKeyWasFreedAndTakenByAnotherDoesNotDrawLikeIt)
{
    // "Aa" and "BB" share a key. Once the shown "Aa" is trimmed out of the cache, "BB" takes the key.
    ASSERT_EQ(TextCache::makeKey("Aa", Size(30, 9), Fw::AlignTopLeft, 7),
              TextCache::makeKey("BB", Size(30, 9), Fw::AlignTopLeft, 7));
    for (const bool colored : {false, true}) {
        SCOPED_TRACE(colored ? "coloured" : "plain");
        // A box of its own for each kind, so that the kinds meet no layout of the other.
        const Rect box(0, 0, colored ? 31 : 30, 9);
        const auto record = [&](const std::string& text) {
            DrawQueuePtr queue(new DrawQueue);
            if (colored)
                queue->addColoredText(m_font, text, box, Fw::AlignTopLeft, {}, false);
            else
                queue->addText(m_font, text, box, Fw::AlignTopLeft, Color::white, false);
            return queue;
        };
        const ticks_t start = colored ? 70'000'000 : 60'000'000;
        g_clock.updateTo(start);
        const DrawQueuePtr shown = record("Aa");
        replay(*shown);
        // Enough other texts that every shard is trimmed to what was used in the last 10 ms.
        {
            DrawQueue others;
            for (int i = 0; i < 6000; ++i)
                others.addText(m_font, std::to_string(i), Rect(0, 100, 30, 9), Fw::AlignTopLeft, Color::white, false);
        }
        g_clock.updateTo(start + 100'000);
        for (int shard = 0; shard < TextCache::kShards; ++shard)
            g_textCache.evict();
        const DrawQueuePtr next = record("BB");
        EXPECT_FALSE(next->drawsLike(*shown));
        replay(*next);
        g_clock.update();
        expectPixels([&](int x, int y) { return lit("BB", Point(0, 0), x, y) ? kWhite : kBlack; });
    }
}

TEST_F(TextDraw, TextBlocksAndDebugTextRecordTextItems)
{
    g_drawQueue = DrawQueuePtr(new DrawQueue);
    TextBlock plain;
    plain.setText("one");
    plain.draw(Rect(0, 0, 40, 20), Color::red);
    TextBlock colored;
    colored.setColoredText({"t", "red", "wo", "blue"});
    colored.draw(Rect(0, 20, 40, 20), Color::red);
    m_font->drawTextAt("dbg", Point(7, 9), Color::green, true);
    const DrawQueuePtr queue = g_drawQueue;
    g_drawQueue = nullptr;

    ASSERT_EQ(queue->size(), 3u);
    const auto* one = dynamic_cast<const DrawQueueItemText*>(queue->getItem(0));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->getKey(), g_textCache.lookup(m_font, "one", Size(40, 20), Fw::AlignCenter)) << "centred";
    EXPECT_EQ(one->getColor(), Color::red);
    const auto* two = dynamic_cast<const DrawQueueItemTextColored*>(queue->getItem(1));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->getRuns(), colored.getColors());
    const auto* debug = dynamic_cast<const DrawQueueItemText*>(queue->getItem(2));
    ASSERT_TRUE(debug);
    const Size resolution = g_painter->getResolution();
    EXPECT_EQ(debug->getKey(), g_textCache.lookup(m_font, "dbg", resolution - Size(7, 9), Fw::AlignTopLeft));
    EXPECT_EQ(debug->getPoint(), Point(7, 9));
    EXPECT_EQ(debug->getColor(), Color::green);
    EXPECT_TRUE(debug->hasShadow());

    // The block's box centres the text: "one" is 17 x 8 in 40 x 20.
    DrawQueue replayed;
    replayed.add(new DrawQueueItemText(Point(0, 0), m_font->getTexture(), one->getKey(), false, Color::white));
    replay(replayed);
    expectPixels([&](int x, int y) { return lit("one", Point(11, 6), x, y) ? kWhite : kBlack; });
}

TEST_F(TextDraw, ATextBlockDrawnFrameAfterFrameFollowsEachChange)
{
    Texture* const fontTexture = m_font->getTexture().get();
    TextBlock block;
    block.setText("ab");
    // Each step changes the block (or the cache) and records a frame of its own.
    const struct
    {
        const char* change;
        std::function<void()> apply;
        Size box;
    } steps[] = {
        {"nothing", [] {}, Size(40, 20)},
        {"the text", [&] { block.setText("cd"); }, Size(40, 20)},
        {"the box", [] {}, Size(30, 20)},
        {"the alignment", [&] { block.setAlignment(Fw::AlignTopLeft); }, Size(30, 20)},
        {"a longer text", [&] { block.setText("ab cd"); }, Size(30, 20)},
        {"the wrapping", [&] { block.wrapText(20); }, Size(30, 20)},
        {"the cache let go", [] { g_textCache.clear(); }, Size(30, 20)},
        {"a short text again", [&] { block.setText("ef"); }, Size(30, 20)},
        {"nothing again", [] {}, Size(30, 20)},
    };
    DrawQueuePtr last;
    for (const auto& step : steps) {
        step.apply();
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        block.draw(Rect(Point(0, 0), step.box), Color::white);
        last = g_drawQueue;
        g_drawQueue = nullptr;
        ASSERT_EQ(last->size(), 1u) << step.change;
        const auto* item = dynamic_cast<const DrawQueueItemText*>(last->getItem(0));
        ASSERT_TRUE(item) << step.change;
        // Asked before lookup, which would store it.
        EXPECT_TRUE(g_textCache.find(item->getKey())) << step.change << ": the layout is in the cache";
        EXPECT_EQ(item->getKey(), g_textCache.lookup(m_font, block.getText(), step.box, block.getAlignment()))
            << step.change;
    }
    replay(*last);
    expectPixels([&](int x, int y) { return lit("ef", Point(0, 0), x, y) ? kWhite : kBlack; });
    const int references = fontTexture->ref_count();
    last = nullptr;
    EXPECT_EQ(fontTexture->ref_count(), references - 1) << "the queue held the font texture once";
}

TEST_F(TextDraw, ATextRecordedThroughItsMemoFollowsEachChange)
{
    fonttest::FontSpec otherSpec = m_spec;
    otherSpec.name = "other";
    const BitmapFontPtr other = load(otherSpec);
    TextLayoutMemo memo;
    // Each step records one frame of its own; "again" steps record it unchanged.
    const struct
    {
        const char* change;
        BitmapFontPtr font;
        std::string text;
        Rect box;
        int align;
        Color color;
        bool shadow;
        bool clearCache;
    } steps[] = {
        {"first", m_font, "12", Rect(0, 0, 30, 9), Fw::AlignBottomRight, Color::white, false, false},
        {"again", m_font, "12", Rect(0, 0, 30, 9), Fw::AlignBottomRight, Color::white, false, false},
        {"the text", m_font, "13", Rect(0, 0, 30, 9), Fw::AlignBottomRight, Color::white, false, false},
        {"a longer text", m_font, "135", Rect(0, 0, 30, 9), Fw::AlignBottomRight, Color::white, false, false},
        {"the box", m_font, "135", Rect(0, 0, 31, 9), Fw::AlignBottomRight, Color::white, false, false},
        {"the place", m_font, "135", Rect(4, 7, 31, 9), Fw::AlignBottomRight, Color::white, false, false},
        {"the alignment", m_font, "135", Rect(4, 7, 31, 9), Fw::AlignTopLeft, Color::white, false, false},
        {"the colour", m_font, "135", Rect(4, 7, 31, 9), Fw::AlignTopLeft, Color::red, false, false},
        {"the shadow", m_font, "135", Rect(4, 7, 31, 9), Fw::AlignTopLeft, Color::red, true, false},
        {"the font", other, "135", Rect(4, 7, 31, 9), Fw::AlignTopLeft, Color::red, true, false},
        {"the cache let go", other, "135", Rect(4, 7, 31, 9), Fw::AlignTopLeft, Color::red, true, true},
        {"again after", other, "135", Rect(4, 7, 31, 9), Fw::AlignTopLeft, Color::red, true, false},
        {"the first font", m_font, "7", Rect(2, 3, 30, 9), Fw::AlignTopLeft, Color::green, false, false},
        {"again at the end", m_font, "7", Rect(2, 3, 30, 9), Fw::AlignTopLeft, Color::green, false, false},
    };
    DrawQueuePtr last;
    for (const auto& step : steps) {
        if (step.clearCache) g_textCache.clear();
        last = DrawQueuePtr(new DrawQueue);
        last->addText(step.font, step.text, step.box, Fw::AlignmentFlag(step.align), step.color, step.shadow, memo);
        ASSERT_EQ(last->size(), 1u) << step.change;
        const auto* item = dynamic_cast<const DrawQueueItemText*>(last->getItem(0));
        ASSERT_TRUE(item) << step.change;
        EXPECT_TRUE(g_textCache.find(item->getKey())) << step.change << ": the layout is in the cache";
        EXPECT_EQ(item->getKey(), g_textCache.lookup(step.font, step.text, step.box.size(), step.align)) << step.change;
        EXPECT_EQ(item->getPoint(), step.box.topLeft()) << step.change;
        EXPECT_EQ(item->getColor(), step.color) << step.change;
        EXPECT_EQ(item->hasShadow(), step.shadow) << step.change;
        EXPECT_EQ(item->getTexture(), step.font->getTexture()) << step.change;
    }
    // The queue keeps what it recorded from the memo even when the cache lets it go before drawing.
    g_textCache.clear();
    replay(*last);
    expectPixels([&](int x, int y) { return lit("7", Point(2, 3), x, y) ? kGreen : kBlack; });
    Texture* const fontTexture = m_font->getTexture().get();
    const int references = fontTexture->ref_count();
    last = nullptr;
    EXPECT_EQ(fontTexture->ref_count(), references - 1) << "the queue held the font texture once";
}

TEST_F(TextDraw, GraphsDrawTheirNameAndThreeLabels)
{
    Graph graph("Frame", 100);
    for (int sample : {12, 37, 5})
        graph.addValue(sample);
    // Whether the four labels' layouts were stored already: the scale labels stand in boxes of 50 x 15.
    const auto labelsStored = [&](const Rect& dest) {
        const size_t entries = g_textCache.size();
        g_textCache.lookup(m_font, "Frame", dest.size(), Fw::AlignTopLeft);
        g_textCache.lookup(m_font, "5", dest.size(), Fw::AlignTopRight);
        g_textCache.lookup(m_font, "40", Size(50, 15), Fw::AlignTopLeft);
        g_textCache.lookup(m_font, "0", Size(50, 15), Fw::AlignTopLeft);
        return g_textCache.size() == entries;
    };

    m_canvas->begin();
    graph.draw(Rect(0, 0, 49, 40)); // x2 - x1 = 48
    m_canvas->end();
    EXPECT_FALSE(labelsStored(Rect(0, 0, 49, 40))) << "too narrow: nothing drawn";
    g_textCache.clear();

    m_canvas->begin();
    g_painter->drawCallCounter = 0;
    graph.draw(Rect(0, 0, 50, 40));
    const uint32 calls = g_painter->drawCallCounter;
    m_canvas->end();
    EXPECT_TRUE(labelsStored(Rect(0, 0, 50, 40))) << "the name, the newest sample and the scale's top and bottom";
    EXPECT_EQ(calls, 2u + 4u) << "the frame and the chart, and one call per label";
}

} // namespace
