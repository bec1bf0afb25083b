// The widget's text: setText and its event, coloured runs, upper case, fonts, wrapping and the resize
// to the text, the text keys of styles, and the recorded text item. Fonts are metrics only (fixed glyph
// widths, no glyph image), so no window is needed.
#include "UITest.h"

#include <algorithm>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/DrawQueueItem.h>
#include <framework/graphics/FontManager.h>
#include <support/Files.h>
#include <support/WriteDirSandbox.h>

namespace {

class WidgetText : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        sandbox = std::make_unique<WriteDirSandbox>("ui-text");
        ASSERT_TRUE(sandbox->ok());
        // Every glyph 5 wide, 10 high, no spacing: a text of n glyphs is 5n x 10.
        writeFile(sandbox->writeDir() / "fonts/five.zufont", "Font\n  name: five\n  texture: none\n"
                                                             "  glyph-size: 5 10\n  height: 10\n"
                                                             "  fixed-glyph-width: 5\n  space-width: 5\n");
        g_fonts.importFont("/fonts/five");
        ASSERT_TRUE(g_fonts.fontExists("five"));
        g_fonts.setDefaultFont("five");
        logged(); // the missing glyph image
        openJournal();
    }
    void TearDown() override
    {
        g_fonts.clearFonts();
        UITest::TearDown();
        sandbox.reset();
    }

    UIWidgetPtr exposed(const std::string& id)
    {
        const UIWidgetPtr w = makeChild(g_ui.getRootWidget(), id);
        run(id + " = g_ui.getRootWidget():getChildById('" + id + "')");
        return w;
    }

    std::unique_ptr<WriteDirSandbox> sandbox;
};

TEST_F(WidgetText, SetTextFiresOnceForEachChangeAndUpperCasesWhenAsked)
{
    const UIWidgetPtr w = exposed("w");
    run("listen(w, 'onTextChange')");
    w->setText("abc");
    w->setText("abc");
    EXPECT_EQ(journal(), "w onTextChange abc ");
    w->setText("def", true);
    EXPECT_EQ(journal(), "");
    EXPECT_EQ(w->getText(), "def");

    w->setTextOnlyUpperCase(true);
    EXPECT_EQ(w->getText(), "DEF");
    w->setText("abc");
    EXPECT_EQ(journal(), "w onTextChange DEF def; w onTextChange ABC DEF");
    run("w:clearText()");
    EXPECT_EQ(journal(), "w onTextChange  ABC");
}

TEST_F(WidgetText, ColouredTextRunsEndWhereTheirPiecesEnd)
{
    const UIWidgetPtr w = exposed("w");
    w->setColoredText({"hello", "#ff0000", "world", "#00ff00"});
    EXPECT_EQ(w->getText(), "helloworld");
    ASSERT_EQ(w->getTextColors().size(), 2u);
    // Eight bits a channel through the hex form: ff reads back one step lower, as every channel does.
    EXPECT_EQ(w->getTextColors()[0].first, 5);
    EXPECT_EQ(w->getTextColors()[0].second, Color::fromRGBA8(254, 0, 0, 254));
    EXPECT_EQ(w->getTextColors()[1].first, 10);
    EXPECT_EQ(w->getTextColors()[1].second, Color::fromRGBA8(0, 254, 0, 254));

    // Bytes below 32 take no glyph; bytes from 128 do.
    w->setColoredText({"a\tb", "red", "\xe9", "blue", "unpaired"});
    EXPECT_EQ(w->getText(), "a\tb\xe9");
    EXPECT_EQ(w->getTextColors()[0].first, 2);
    EXPECT_EQ(w->getTextColors()[1].first, 3);

    w->setColoredText({"hello"});
    EXPECT_EQ(w->getText(), "");
    EXPECT_TRUE(w->getTextColors().empty());

    // An unknown colour word is white, with a warning.
    w->setColoredText({"x", "nocolour"});
    EXPECT_EQ(w->getTextColors().at(0).second, Color::fromRGBA8(255, 255, 255, 255));
    EXPECT_THAT(logged(), ::testing::ElementsAre(::testing::HasSubstr("unknown color 'nocolour'")));

    // A word with more after its colour keeps that colour, and the warning names the colour taken.
    w->setColoredText({"x", "red x", "y", "#00ff00 ", "z", "nocolour"});
    ASSERT_EQ(w->getTextColors().size(), 3u);
    EXPECT_EQ(w->getTextColors()[0].second, Color::fromRGBA8(255, 0, 0, 255));
    EXPECT_EQ(w->getTextColors()[1].second, Color::fromRGBA8(0, 254, 0, 254));
    const auto warned = [](const char* word, const char* taken) {
        const std::string where = "' in the colored text of widget 'w', ";
        return ::testing::HasSubstr(std::string("'") + word + where + taken + " taken");
    };
    EXPECT_THAT(logged(), ::testing::ElementsAre(warned("red x", "#ff0000ff"), warned("#00ff00 ", "#00fe00fe"),
                                                 warned("nocolour", "#ffffffff")));

    // The same text again still drops the runs.
    w->setText("x");
    EXPECT_TRUE(w->getTextColors().empty());
    EXPECT_EQ(eval("w:setColoredText({'a', 'red', 'b', 'blue'}) return w:getText()"), "ab");
}

TEST_F(WidgetText, AWidgetWithoutSizeTakesItsTextsAndAutoResizeAddsPaddings)
{
    const struct
    {
        const char* markup;
        Size size;
    } cases[] = {
        {"text: 0123456789", {50, 10}},
        {"padding-left: 4\n  padding-right: 4\n  text: 0123456789", {58, 10}},
        // Every text update sizes a widget without a size: the offset's own update already gives it one.
        {"text-offset: 3 2\n  padding-top: 1\n  text: 0123456789", {3, 13}},
        {"text-auto-resize: true\n  text-offset: 3 2\n  padding-top: 1\n  text: 0123456789", {53, 13}},
        {"size: 100 30\n  text: 0123456789", {100, 30}},
        {"size: 100 30\n  text-auto-resize: true\n  text: 0123456789", {50, 10}},
        {"size: 100 30\n  text-horizontal-auto-resize: true\n  text: 0123456789", {50, 30}},
        {"size: 100 30\n  text-vertical-auto-resize: true\n  text: ab\n  text-wrap: true", {100, 10}},
        // Wrapped, the width stays; only the height follows.
        {"size: 20 10\n  text-wrap: true\n  text-auto-resize: true\n  text: aaa bbb ccc", {20, 30}},
    };
    for (const auto& c : cases) {
        const UIWidgetPtr w = make();
        w->setStyleFromNode(style(std::string("Label\n  ") + c.markup));
        EXPECT_EQ(w->getSize(), c.size) << c.markup;
        EXPECT_THAT(logged(), ::testing::IsEmpty()) << c.markup;
    }
    // resizeToText leaves the paddings out.
    const UIWidgetPtr w = make();
    w->setRect(Rect(0, 0, 100, 100));
    w->setPadding(4);
    w->setText("abcd");
    w->resizeToText();
    EXPECT_EQ(w->getSize(), Size(20, 10));
    EXPECT_EQ(w->getTextSize(), Size(20, 10));
}

TEST_F(WidgetText, WrappedTextFollowsTheWidthLessTheOffset)
{
    const UIWidgetPtr w = make();
    w->setRect(Rect(0, 0, 30, 100));
    w->setTextWrap(true);
    w->setText("aaa bb");
    const auto lines = [&] { return std::count(w->getDrawText().begin(), w->getDrawText().end(), '\n') + 1; };
    EXPECT_EQ(lines(), 1);          // six glyphs in 30 pixels
    w->setTextOffset(Point(10, 0)); // 20 left for the text
    EXPECT_EQ(lines(), 2);
    EXPECT_EQ(w->getText(), "aaa bb");
    // A new width re-wraps after the geometry event.
    w->setTextOffset(Point(0, 0));
    w->resize(10, 100);
    EXPECT_EQ(lines(), 1);
    poll();
    EXPECT_GT(lines(), 1);
}

TEST_F(WidgetText, FontsByNameFallBackToTheDefaultAndStillReportTheName)
{
    const UIWidgetPtr w = exposed("w");
    run("listen(w, 'onFontChange')");
    w->setFont("nosuchfont");
    EXPECT_EQ(w->getFont(), "five");
    EXPECT_EQ(journal(), "w onFontChange nosuchfont");
    EXPECT_THAT(logged(), ::testing::ElementsAre(::testing::HasSubstr("font 'nosuchfont' not found")));
    EXPECT_EQ(eval("w:setFont('five') return w:getFont()"), "five");
}

TEST_F(WidgetText, StyleKeysApplyInNodeOrder)
{
    const UIWidgetPtr w = make();
    w->setStyleFromNode(style("Label\n  size: 100 20\n  text-align: left\n  text-offset: 2 3\n  shadow: true\n"
                              "  text-only-upper-case: true\n  text: hi\n  font: five"));
    EXPECT_EQ(w->getText(), "HI");
    EXPECT_EQ(w->getTextAlign(), Fw::AlignLeftCenter);
    EXPECT_EQ(w->getTextOffset(), Point(2, 3));
    EXPECT_TRUE(w->hasShadow());
    EXPECT_EQ(eval("local w = g_ui.getRootWidget() w:setTextAlign(5) w:setShadow(true) return w:getTextAlign()"), "5");
}

TEST_F(WidgetText, DrawingRecordsOneTextItemUnlessFullyTransparent)
{
    const UIWidgetPtr w = make();
    w->setRect(Rect(10, 20, 100, 30));
    w->setTextOffset(Point(10, 5));
    w->setText("hello");
    ASSERT_EQ(record(w)->size(), 1u);
    w->setColor(Color(1.0f, 1.0f, 1.0f, 0.001f));
    EXPECT_EQ(record(w)->size(), 1u);
    w->setColor(Color(1.0f, 1.0f, 1.0f, 0.0f));
    EXPECT_EQ(record(w)->size(), 0u);
    w->setColor(Color::white);
    w->setColoredText({"he", "red", "llo", "blue"});
    const DrawQueuePtr queue = record(w);
    ASSERT_EQ(queue->size(), 1u);
    EXPECT_NE(dynamic_cast<const DrawQueueItemTextColored*>(queue->getItem(0)), nullptr);
}

TEST_F(WidgetText, FarOffsetsAndPaddingsKeepTheirDirection)
{
    // The values are the ends of the int range.
    const UIWidgetPtr w = make();
    w->setRect(Rect(10, 20, 100, 30));
    w->setText("hello world");
    w->setTextWrap(true);
    w->setTextOffset(Point(INT_MIN, INT_MIN));
    EXPECT_EQ(w->getDrawText(), "hello world"); // the room left for the text only grew
    w->setTextOffset(Point(INT_MAX, INT_MAX));
    const DrawQueuePtr queue = record(w);
    ASSERT_EQ(queue->size(), 1u);
    const auto* item = dynamic_cast<const DrawQueueItemText*>(queue->getItem(0));
    ASSERT_NE(item, nullptr);
    EXPECT_GT(item->getPoint().x, 109);
    EXPECT_GT(item->getPoint().y, 49);

    // The paddings around a text make a widget wider than the text, never narrower.
    const UIWidgetPtr padded = make();
    padded->setPadding(INT_MAX);
    padded->setTextAutoResize(true);
    padded->setText("hello");
    EXPECT_GT(padded->getWidth(), 25);
    EXPECT_GT(padded->getHeight(), 10);
}

} // namespace
