// The text editor's layout and drawing: clipped character rectangles, the scroll that follows the
// cursor and its notification, hit-testing, mouse selection, and the recorded items with the blink.
#include "TextEditTest.h"

#include <climits>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/DrawQueueItem.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/format.h>

namespace {

using TextEditLayout = TextEditTest;

Rect glyphTex(char c)
{
    const int code = static_cast<unsigned char>(c);
    return Rect(5 * (code % 16), 10 * (code / 16), 5, 10);
}

std::vector<Rect> rectsOf(const VertexArray& array)
{
    std::vector<Rect> rects;
    for (uint32 i = 0; i + 12 <= array.count(); i += 12)
        rects.push_back(Rect::fromCorners(int(array.at(i)), int(array.at(i + 1)), int(array.at(i + 10)) - 1,
                                          int(array.at(i + 11)) - 1));
    return rects;
}

// The class and what matters of each recorded item, one line each.
std::string describe(const DrawQueue& queue)
{
    std::string out;
    for (size_t i = 0; i < queue.size(); ++i) {
        const DrawQueueItem* item = queue.getItem(i);
        const auto rects = [](const QuadBuffer& q) {
            std::string s;
            for (const Rect& r : rectsOf(q.getVertexArray()))
                s += " " + stdext::to_string(r);
            return s;
        };
        if (auto* f = dynamic_cast<const DrawQueueItemFilledRect*>(item))
            out += "filled " + stdext::to_string(f->getRect());
        else if (auto* t = dynamic_cast<const DrawQueueItemTextureCoords*>(item))
            out += "glyphs" + rects(t->getCoords());
        else if (auto* c = dynamic_cast<const DrawQueueItemFillCoords*>(item))
            out += "fill" + rects(c->getCoords());
        else if (dynamic_cast<const DrawQueueItemText*>(item))
            out += "text";
        else
            out += "other";
        out += " " + stdext::to_string(item->getColor()) + "\n";
    }
    return out;
}

// What the edit records when drawn now, on a fresh queue (left in g_drawQueue).
std::string drawn(UITextEdit& edit)
{
    g_drawQueue = stdext::make_shared_object<DrawQueue>();
    edit.drawSelf(Fw::ForegroundPane);
    return describe(*g_drawQueue);
}

TEST_F(TextEditLayout, ScrollFollowsTheCursorAndClipsCharactersAtTheEdges)
{
    const UITextEditPtr e = edit(Rect(10, 10, 30, 10));
    run("areas = {} e.onTextAreaUpdate = function(self, o, v, t) "
        "areas[#areas + 1] = o.x .. ',' .. o.y .. ' ' .. v.width .. 'x' .. v.height .. ' ' .. t.width .. 'x' .. "
        "t.height "
        "end");
    e->setRect(Rect(10, 10, 20, 10)); // four characters show
    poll();
    e->appendText("abcdefgh");
    // The cursor after "h" (text x 35..39) shows once the view starts at "e".
    EXPECT_EQ(e->getTextVirtualOffset(), Point(20, 0));
    EXPECT_TRUE(e->getGlyphsCoords()[3].isEmpty());
    EXPECT_EQ(e->getGlyphsCoords()[4], Rect(10, 10, 5, 10));
    EXPECT_EQ(e->getGlyphsCoords()[7], Rect(25, 10, 5, 10));
    EXPECT_EQ(e->getGlyphsTexCoords()[4], glyphTex('e'));
    EXPECT_TRUE(e->isCursorInRange());

    e->moveCursorHorizontally(false); // still in view: nothing to tell
    // A view starting inside "d": "d" cut on the left, "h" on the right, both textures alike. An offset
    // the script set is not told back to it.
    e->setTextVirtualOffset(Point(17, 0));
    EXPECT_EQ(e->getGlyphsCoords()[3], Rect::fromCorners(10, 10, 12, 19));
    EXPECT_EQ(e->getGlyphsTexCoords()[3], Rect::fromCorners(glyphTex('d').left() + 2, glyphTex('d').top(),
                                                            glyphTex('d').right(), glyphTex('d').bottom()));
    EXPECT_EQ(e->getGlyphsCoords()[7], Rect::fromCorners(28, 10, 29, 19));
    EXPECT_EQ(e->getGlyphsTexCoords()[7].width(), 2);
    EXPECT_TRUE(e->getGlyphsCoords()[2].isEmpty());
    EXPECT_TRUE(e->isCursorInRange()); // after "g", x 30..34
    e->setTextVirtualOffset(Point(0, 0));
    EXPECT_FALSE(e->isCursorInRange());
    EXPECT_TRUE(keyPress(e, Fw::KeyEnd)); // back to the view that shows the end
    EXPECT_EQ(e->getTextVirtualOffset(), Point(20, 0));
    EXPECT_TRUE(keyPress(e, Fw::KeyHome));
    EXPECT_EQ(eval("return table.concat(areas, '; ')"),
              "0,0 20x10 20x10; 20,0 20x10 40x10; 20,0 20x10 40x10; 0,0 20x10 40x10");
}

TEST_F(TextEditLayout, ALongLineScrolledSidewaysKeepsTheLinesAboveIt)
{
    // Views four characters wide, three and two lines high; the third line, typed last, is eight long.
    const struct
    {
        int height;
        Point offset;
        Rect last;
    } cases[] = {
        {30, {20, 0}, {25, 30, 5, 10}}, // all lines fit: only the sideways scroll
        {20, {20, 10}, {25, 20, 5, 10}}, // one line down, the second line still above the third
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        const UITextEditPtr e = edit(Rect(10, 10, 20, c.height));
        e->setMultiline(true);
        e->appendText("ab\ncd\nabcdefgh");
        EXPECT_EQ(e->getTextVirtualOffset(), c.offset);
        EXPECT_EQ(e->getGlyphsCoords().back(), c.last);
        EXPECT_TRUE(e->isCursorInRange());
        e->destroy();
    }
}

TEST_F(TextEditLayout, TextThatShrinksUnderAScrolledViewKeepsTheViewFull)
{
    // A view of four characters by two lines.
    const UITextEditPtr e = edit(Rect(10, 10, 20, 20));
    e->setMultiline(true);
    e->appendText("abcdefgh");
    ASSERT_EQ(e->getTextVirtualOffset(), Point(20, 0));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(keyPress(e, Fw::KeyBackspace));
    // "abcde" is one character wider than the view: its last four show, not "e" alone.
    EXPECT_EQ(e->getTextVirtualOffset(), Point(5, 0));
    EXPECT_EQ(e->getGlyphsCoords()[1], Rect(10, 10, 5, 10));
    EXPECT_EQ(e->getGlyphsCoords()[4], Rect(25, 10, 5, 10));

    // Four lines down to three, the cursor on the second: the view ends at the third.
    const UITextEditPtr lines = edit(Rect(10, 40, 20, 20), "lines");
    lines->setMultiline(true);
    lines->appendText("a\nb\nc\nd");
    ASSERT_EQ(lines->getTextVirtualOffset(), Point(0, 20));
    lines->setCursorPos(5); // after "c"
    ASSERT_EQ(lines->getTextVirtualOffset(), Point(0, 20));
    EXPECT_TRUE(keyPress(lines, Fw::KeyDelete));
    EXPECT_TRUE(keyPress(lines, Fw::KeyDelete));
    ASSERT_EQ(lines->getText(), "a\nb\nc");
    EXPECT_EQ(lines->getTextVirtualOffset(), Point(0, 10));
    EXPECT_EQ(lines->getTextTotalSize(), Size(20, 30));
}

TEST_F(TextEditLayout, ALineTypedUnderTheBottomPaddingScrollsIntoView)
{
    // Paddings of 5 leave room for two lines of the widget's three.
    const UITextEditPtr e = edit(Rect(10, 10, 100, 30));
    e->setMultiline(true);
    e->setPadding(5);
    e->appendText("a\nb\nc");
    EXPECT_EQ(e->getTextVirtualOffset(), Point(0, 10));
    EXPECT_EQ(e->getGlyphsCoords()[2], Rect(15, 15, 5, 10));
    EXPECT_EQ(e->getGlyphsCoords()[4], Rect(15, 25, 5, 10));
    // The cursor stands after "c", inside the padding rectangle.
    EXPECT_THAT(drawn(*e), ::testing::EndsWith("filled " + stdext::to_string(Rect(19, 25, 1, 10)) + " " +
                                              stdext::to_string(Color::white) + "\n"));
    // Back on the first line, the view goes back up.
    EXPECT_TRUE(keyPress(e, Fw::KeyArrowUp));
    EXPECT_TRUE(keyPress(e, Fw::KeyArrowUp));
    EXPECT_EQ(e->getTextVirtualOffset(), Point(0, 0));
    EXPECT_EQ(e->getGlyphsCoords()[0], Rect(15, 15, 5, 10));
}

TEST_F(TextEditLayout, AlignmentPaddingAndLineBreaksPlaceTheCharacters)
{
    const UITextEditPtr e = edit(Rect(10, 10, 40, 30));
    e->setPadding(2);
    e->setMultiline(true);
    e->setTextAlign(Fw::AlignBottomRight);
    e->appendText("ab\nc");
    poll();
    // Padding rectangle (12, 12)-(47, 37); text box 10 x 20 in its bottom-right corner.
    EXPECT_EQ(e->getDrawArea(), Rect(38, 18, 36, 26));
    EXPECT_EQ(e->getGlyphsCoords()[0], Rect(38, 18, 5, 10));
    EXPECT_TRUE(e->getGlyphsCoords()[2].isEmpty()); // the line break
    EXPECT_EQ(e->getGlyphsCoords()[3], Rect(43, 28, 5, 10));
    EXPECT_EQ(e->getTextTotalSize(), Size(36, 26));
}

TEST_F(TextEditLayout, TextLargerThanItsViewScrollsFromItsStartWhateverTheAlignment)
{
    // Views of four characters by two lines; the cursor ends after the text typed. Aligned to the right,
    // the centre or the bottom, a text that does not fit shows the part around the cursor, as aligned to
    // the top-left; so does one that an edit sized to its text holds inside its paddings.
    const struct
    {
        Fw::AlignmentFlag align;
        const char* text;
        int padding;
        std::vector<Rect> shown;
    } cases[] = {
        {Fw::AlignRight, "abcdefgh", 0, {{10, 10, 5, 10}, {15, 10, 5, 10}, {20, 10, 5, 10}, {25, 10, 5, 10}}},
        {Fw::AlignHorizontalCenter, "abcdefgh", 0, {{10, 10, 5, 10}, {15, 10, 5, 10}, {20, 10, 5, 10}, {25, 10, 5, 10}}},
        {Fw::AlignBottomLeft, "a\nb\nc", 0, {{10, 10, 5, 10}, {10, 20, 5, 10}}},
        {Fw::AlignRight, "abc", 3, {{13, 13, 5, 10}, {18, 13, 5, 10}, {23, 13, 5, 10}}},
        {Fw::AlignBottomRight, "abc", 3, {{13, 13, 5, 10}, {18, 13, 5, 10}, {23, 13, 5, 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(stdext::format("%s aligned %d", c.text, int(c.align)));
        const UITextEditPtr e = edit(Rect(10, 10, 20, 20));
        e->setMultiline(true);
        e->setTextAlign(c.align);
        if (c.padding > 0) {
            e->setPadding(c.padding);
            e->setTextAutoResize(true);
        }
        e->appendText(c.text);
        std::vector<Rect> shown;
        for (const Rect& glyph : e->getGlyphsCoords()) {
            if (!glyph.isEmpty()) shown.push_back(glyph);
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(e->isCursorInRange());
        e->destroy();
    }
}

TEST_F(TextEditLayout, WrappingAndAutoResizeFollowTheText)
{
    const UITextEditPtr e = edit(Rect(10, 10, 20, 40));
    e->setMultiline(true);
    e->setTextWrap(true);
    e->setColoredText({"abc ", "red", "de", "blue"});
    EXPECT_EQ(e->getDisplayedText(), "abc\n de"); // the font's wrapping; the text itself is untouched
    EXPECT_EQ(e->getText(), "abc de");
    e->wrapText();
    EXPECT_EQ(e->getText(), "abc\n de");
    EXPECT_EQ(e->getTextColors().size(), 2u); // the runs follow the wrapped text

    const UITextEditPtr sized = edit(Rect(10, 60, 1, 1), "sized");
    sized->setPadding(1);
    sized->setTextOffset(Point(2, 0));
    sized->setTextAutoResize(true);
    sized->appendText("abc");
    EXPECT_EQ(sized->getSize(), Size(15 + 2 + 2, 10 + 2));
    // Losing the focus drops the selection.
    sized->selectAll();
    g_ui.getRootWidget()->focusChild(e, Fw::ActiveFocusReason);
    EXPECT_FALSE(sized->hasSelection());
}

TEST_F(TextEditLayout, InAWrappedTextTheCursorSelectionAndClicksKeepToTheirCharacters)
{
    // Four characters a line: "abc def" shows as "abc", then " def" on the line below, and
    // "abcdefg" as "abcd-" (the hyphen cut off), then "efg".
    const struct
    {
        const char* text;
        bool hidden;
        int selectionStart;
        std::vector<Rect> selected;
        Rect cursor;
        Point click;
        int clicked;
    } cases[] = {
        {"abc def", false, 4, {{15, 20, 5, 10}, {20, 20, 5, 10}, {25, 20, 5, 10}}, {29, 20, 1, 10}, {27, 25}, 6},
        {"abcdefg", false, 3, {{25, 10, 5, 10}, {10, 20, 5, 10}, {15, 20, 5, 10}, {20, 20, 5, 10}}, {24, 20, 1, 10},
         {17, 25}, 5},
        {"abcdefg", true, 3, {{25, 10, 5, 10}, {10, 20, 5, 10}, {15, 20, 5, 10}, {20, 20, 5, 10}}, {24, 20, 1, 10},
         {17, 25}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const UITextEditPtr e = edit(Rect(10, 10, 20, 40));
        e->setMultiline(true);
        e->setTextWrap(true);
        e->setTextHidden(c.hidden);
        e->appendText(c.text);
        e->setSelection(c.selectionStart, 7);
        drawn(*e);
        ASSERT_EQ(g_drawQueue->size(), 4u);
        const auto* fill = dynamic_cast<const DrawQueueItemFillCoords*>(g_drawQueue->getItem(1));
        ASSERT_TRUE(fill);
        EXPECT_EQ(rectsOf(fill->getCoords().getVertexArray()), c.selected);
        const auto* cursor = dynamic_cast<const DrawQueueItemFilledRect*>(g_drawQueue->getItem(3));
        ASSERT_TRUE(cursor);
        EXPECT_EQ(cursor->getRect(), c.cursor);
        EXPECT_EQ(e->getTextPos(c.click), c.clicked);
        e->destroy();
    }
}

TEST_F(TextEditLayout, TextWrappedByScriptDrawsInItsColoursAtOnce)
{
    const UITextEditPtr e = edit(Rect(10, 10, 20, 40));
    e->setMultiline(true);
    e->setCursorVisible(false);
    e->setColoredText({"abc ", "red", "de", "blue"});
    e->wrapText();
    ASSERT_EQ(e->getText(), "abc\n de");
    EXPECT_EQ(e->getDrawnTextColors(), e->getTextColors());
    g_drawQueue = stdext::make_shared_object<DrawQueue>();
    e->drawSelf(Fw::ForegroundPane);
    ASSERT_EQ(g_drawQueue->size(), 1u);
    const auto* item = dynamic_cast<const DrawQueueItemColoredTextureCoords*>(g_drawQueue->getItem(0));
    ASSERT_TRUE(item) << "drawn in one colour";
    EXPECT_EQ(item->getRuns(), e->getTextColors()); // every glyph in view
}

TEST_F(TextEditLayout, PaddingsOffsetsAndSizesFromTheWholeIntRangeAreSummedWide)
{
    // Grown as far as the layouts place widgets.
    const UITextEditPtr sized = edit(Rect(10, 60, 1, 1), "sized");
    sized->setPadding(INT_MAX);
    sized->setTextAutoResize(true);
    sized->appendText("abc");
    EXPECT_EQ(sized->getSize(), Size(1000000000, 1000000000));
    // Aligned to the right or the centre, the box so grown against an inside-out padding rectangle 2e9
    // wide, and a box shrunk as far against a padding rectangle 2e9 wide: the shift does not overflow.
    for (const int padding : {INT_MAX, -INT_MAX}) {
        for (const Fw::AlignmentFlag align : {Fw::AlignBottomRight, Fw::AlignCenter}) {
            SCOPED_TRACE(stdext::format("padding %d, alignment %d", padding, int(align)));
            const UITextEditPtr aligned = edit(Rect(10, 60, 1, 1), "aligned");
            aligned->setTextAlign(align);
            aligned->setPadding(padding);
            aligned->setTextAutoResize(true);
            aligned->appendText("abc");
            aligned->destroy();
        }
    }
    // Right-aligned in a padding rectangle 2e9 wide, the text still ends at its right edge.
    const UITextEditPtr wide = edit(Rect::fromCorners(-1000000000, 0, 1000000000, 20), "wide");
    wide->setTextAlign(Fw::AlignRight);
    wide->setText("abc");
    EXPECT_EQ(wide->getDrawArea().left(), 1000000001 - g_fonts.getFont("edit")->calculateTextRectSize("abc").width());

    // Room to wrap in beyond what an int counts: no break.
    const UITextEditPtr wrapped = edit(Rect(10, 10, 20, 40), "wrapped");
    wrapped->setMultiline(true);
    wrapped->setTextWrap(true);
    wrapped->setTextOffset(Point(INT_MIN, 0));
    wrapped->setText("abc de");
    EXPECT_EQ(wrapped->getDisplayedText(), "abc de");
    wrapped->wrapText();
    EXPECT_EQ(wrapped->getText(), "abc de");

    // 2^31 pixels high: the cursor's glyph is in view.
    const UITextEditPtr tall = edit(Rect::fromCorners(0, -(1 << 30), 100, (1 << 30) - 1), "tall");
    tall->setText("abc");
    EXPECT_TRUE(tall->isCursorInRange());
}

TEST_F(TextEditLayout, AScrollOffsetFromTheEndsOfTheIntRangeShowsNothingUntilTheCursorMoves)
{
    // In a view of four characters by one line: a line of eight, scrolled across, and three lines of
    // one, scrolled down.
    const struct
    {
        const char* text;
        const char* offset;
    } cases[] = {
        {"abcdefgh", "{x = 2^31 - 1}"},   {"abcdefgh", "{x = 2^31 - 5}"},  {"abcdefgh", "{x = -2^31}"},
        {"abcdefgh", "{x = -2^31 + 20}"}, {"a\nb\nc", "{y = 2^31 - 1}"},   {"a\nb\nc", "{y = 2^31 - 5}"},
        {"a\nb\nc", "{y = -2^31}"},       {"a\nb\nc", "{y = -2^31 + 20}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        const UITextEditPtr e = edit(Rect(10, 10, 20, 10));
        e->setMultiline(true);
        e->appendText(c.text);
        const Point shown = e->getTextVirtualOffset();
        run(std::string("e:setTextVirtualOffset(") + c.offset + ")");
        for (const Rect& glyph : e->getGlyphsCoords())
            EXPECT_FALSE(e->getPaddingRect().intersects(glyph)) << stdext::to_string(glyph);
        EXPECT_FALSE(e->isCursorInRange());
        // The cursor keys bring the cursor back into view.
        EXPECT_TRUE(keyPress(e, Fw::KeyArrowLeft));
        EXPECT_TRUE(keyPress(e, Fw::KeyEnd));
        EXPECT_EQ(e->getTextVirtualOffset(), shown);
        e->destroy();
    }
}

TEST_F(TextEditLayout, PointsFindTheirCharacters)
{
    const UITextEditPtr e = edit();
    EXPECT_EQ(e->getTextPos(Point(12, 15)), -1); // no text
    e->setText("hello world");                   // character i spans x 10 + 5i .. 14 + 5i, y 10..19
    const struct
    {
        Point point;
        int index;
    } cases[] = {
        {{12, 15}, 0},  {{31, 15}, 4}, {{29, 15}, 3}, // the left neighbour's column reaches one pixel over
        {{80, 15}, 11},                               // right of the line: after its last character
        {{5, 15}, 0},                                 // left of it: its first
        {{50, 5}, 0},                                 // above
        {{50, 25}, 11},                               // below
    };
    for (const auto& c : cases)
        EXPECT_EQ(e->getTextPos(c.point), c.index) << c.point;
}

TEST_F(TextEditLayout, AClickOnAnEmptyLinePutsTheCursorThere)
{
    const UITextEditPtr e = edit(Rect(10, 10, 100, 60));
    e->setMultiline(true);
    e->appendText("ab\n\ncd"); // rows y 10..19, 20..29 (empty) and 30..39
    for (const Point& point : {Point(12, 25), Point(80, 25)})
        EXPECT_EQ(e->getTextPos(point), 3) << point;
    EXPECT_EQ(e->getTextPos(Point(80, 15)), 2); // the rows around it as before
    EXPECT_EQ(e->getTextPos(Point(12, 35)), 4);
    // A drag from "b" down onto it selects to its start.
    press(Point(17, 15));
    moveTo(Point(50, 25));
    EXPECT_EQ(e->getCursorPos(), 3);
    EXPECT_EQ(e->getSelection(), "b\n");
    release(Point(50, 25));
}

TEST_F(TextEditLayout, AClickRightOfALineScrolledOutToTheLeftFindsItsEnd)
{
    // Four characters wide: the cursor after the eight of the first line scrolls the view by four, out
    // of which the second line's two lie, between two lines of eight.
    const UITextEditPtr e = edit(Rect(10, 10, 20, 30));
    e->setMultiline(true);
    e->appendText("abcdefgh\nab\nabcdefgh");
    e->setCursorPos(8);
    ASSERT_EQ(e->getTextVirtualOffset(), Point(20, 0));
    EXPECT_EQ(e->getTextPos(Point(20, 25)), 11);
    EXPECT_EQ(e->getTextPos(Point(20, 15)), 6); // the first line's "g" as before

    // The first line so scrolled out: a click on it is not above the text.
    const UITextEditPtr first = edit(Rect(10, 10, 20, 30), "first");
    first->setMultiline(true);
    first->appendText("ab\nabcdefgh");
    ASSERT_EQ(first->getTextVirtualOffset(), Point(20, 0));
    EXPECT_EQ(first->getTextPos(Point(20, 15)), 2);
    EXPECT_EQ(first->getTextPos(Point(20, 5)), 0); // above it
}

TEST_F(TextEditLayout, TheMouseSelectsByDragAndWordsByDoubleClick)
{
    const UITextEditPtr e = edit();
    e->setText("hello world");
    press(Point(31, 15));
    moveTo(Point(46, 15));
    EXPECT_EQ(e->getSelection(), "o w");
    EXPECT_EQ(e->getCursorPos(), 7);
    release(Point(46, 15));

    // A double click on the "w" selects the word to the end; the drag that follows keeps it.
    advance(1000);
    click(Point(41, 15));
    press(Point(41, 15));
    EXPECT_EQ(e->getSelection(), "world");
    EXPECT_EQ(e->getCursorPos(), 6);
    moveTo(Point(20, 15));
    EXPECT_EQ(e->getSelection(), "world");
    release(Point(20, 15));
    // Shift and an arrow then grow from the word's far end, not from the start of the text.
    EXPECT_TRUE(e->onKeyPress(Fw::KeyArrowLeft, Fw::ModifierShift, 0));
    EXPECT_EQ(e->getSelection(), " world");

    // Not selectable: a press moves the cursor only, and a double click is the base's.
    advance(1000);
    e->setSelectable(false);
    e->clearSelection();
    click(Point(12, 15));
    press(Point(12, 15));
    EXPECT_FALSE(e->hasSelection());
    EXPECT_EQ(e->getCursorPos(), 0);
    release(Point(12, 15));
}

TEST_F(TextEditLayout, DrawingRecordsBorderFirstThenTextSelectionAndABlinkingCursor)
{
    const UITextEditPtr e = edit();
    ASSERT_TRUE(e->isActive());
    e->setBackgroundColor(Color::fromRGBA8(0, 0, 255));
    e->setBorderWidth(1);
    e->setBorderColor(Color::fromRGBA8(255, 0, 0));
    e->appendText("ab");
    e->setSelection(0, 1);
    poll();
    g_drawQueue = stdext::make_shared_object<DrawQueue>();
    e->drawSelf(Fw::ForegroundPane);
    const std::string blue = stdext::to_string(Color::fromRGBA8(0, 0, 255));
    const std::string red = stdext::to_string(Color::fromRGBA8(255, 0, 0));
    const std::string white = stdext::to_string(Color::white), black = stdext::to_string(Color::black);
    const std::string frame = "filled " + stdext::to_string(Rect(10, 10, 100, 20)) + " " + blue + "\n" + "filled " +
                              stdext::to_string(Rect(10, 10, 100, 1)) + " " + red + "\n" + "filled " +
                              stdext::to_string(Rect(109, 10, 1, 20)) + " " + red + "\n" + "filled " +
                              stdext::to_string(Rect(10, 29, 100, 1)) + " " + red + "\n" + "filled " +
                              stdext::to_string(Rect(10, 10, 1, 20)) + " " + red + "\n";
    const std::string a = stdext::to_string(Rect(10, 10, 5, 10)), b = stdext::to_string(Rect(15, 10, 5, 10));
    const std::string text = "glyphs " + a + " " + b + " " + white + "\n" + "fill " + a + " " + black + "\n" +
                             "glyphs " + a + " " + white + "\n";
    const std::string cursor = "filled " + stdext::to_string(Rect(19, 10, 1, 10)) + " " + white + "\n";
    EXPECT_EQ(describe(*g_drawQueue), frame + text + cursor);

    // The cursor shows for 333 ms of a 666 ms cycle.
    const auto drawnAfter = [&](ticks_t millis) {
        advance(millis);
        return drawn(*e);
    };
    EXPECT_EQ(drawnAfter(333), frame + text + cursor);
    EXPECT_EQ(drawnAfter(1), frame + text);
    EXPECT_EQ(drawnAfter(331), frame + text);
    EXPECT_EQ(drawnAfter(1), frame + text); // 666: the cycle restarts, hidden this once
    EXPECT_EQ(drawnAfter(0), frame + text + cursor);
    e->blinkCursor();
    EXPECT_EQ(drawnAfter(0), frame + text + cursor);
    // Inside the selection the cursor takes the selection's colour.
    e->setSelectionColor(Color::fromRGBA8(0, 255, 0));
    e->setSelection(0, 2);
    EXPECT_THAT(drawnAfter(0), ::testing::EndsWith(stdext::to_string(Color::fromRGBA8(0, 255, 0)) + "\n"));
}

TEST_F(TextEditLayout, AfterALineBreakTheCursorStandsAtTheStartOfTheNewLine)
{
    const UITextEditPtr e = edit(Rect(10, 10, 100, 40));
    e->setMultiline(true);
    e->appendText("ab\n");
    g_drawQueue = stdext::make_shared_object<DrawQueue>();
    e->drawSelf(Fw::ForegroundPane);
    EXPECT_THAT(describe(*g_drawQueue), ::testing::EndsWith("filled " + stdext::to_string(Rect(10, 20, 1, 10)) + " " +
                                                            stdext::to_string(Color::white) + "\n"));
}

TEST_F(TextEditLayout, AtTheStartTheCursorStandsWhereTheTextStarts)
{
    // In a view 100 x 30: empty, or "ab" with the cursor before it.
    const struct
    {
        Fw::AlignmentFlag align;
        const char* text;
        Point at;
    } cases[] = {
        {Fw::AlignTopLeft, "", {10, 10}},      {Fw::AlignTopLeft, "ab", {10, 10}},
        {Fw::AlignLeftCenter, "", {10, 20}},   {Fw::AlignLeftCenter, "ab", {10, 20}},
        {Fw::AlignCenter, "", {60, 20}},       {Fw::AlignCenter, "ab", {55, 20}},
        {Fw::AlignBottomRight, "", {109, 30}}, {Fw::AlignBottomRight, "ab", {100, 30}},
        {Fw::AlignRight, "\nab", {109, 10}}, // its first line empty
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(stdext::format("'%s' aligned %d", c.text, int(c.align)));
        const UITextEditPtr e = edit(Rect(10, 10, 100, 30));
        e->setMultiline(true);
        e->setTextAlign(c.align);
        e->setText(c.text);
        e->setCursorPos(0);
        EXPECT_THAT(drawn(*e), ::testing::EndsWith("filled " + stdext::to_string(Rect(c.at, Size(1, 10))) + " " +
                                                   stdext::to_string(Color::white) + "\n"));
        e->destroy();
    }
    // A start a script scrolled out of view has no cursor.
    const UITextEditPtr scrolled = edit(Rect(10, 10, 20, 10), "scrolled");
    scrolled->setText("abcdefgh");
    scrolled->setCursorPos(0);
    scrolled->setTextVirtualOffset(Point(20, 0));
    EXPECT_THAT(drawn(*scrolled), ::testing::Not(::testing::HasSubstr("filled")));
}

TEST_F(TextEditLayout, ASpaceBelowTheFontsFirstGlyphTakesItsRoom)
{
    // A font whose cells start at "!": the space has its width but no cell and no glyph height.
    writeFile(m_sandbox->writeDir() / "fonts/bang.zufont", "Font\n  name: bang\n  texture: none\n"
                                                           "  glyph-size: 5 10\n  height: 10\n  first-glyph: 33\n"
                                                           "  fixed-glyph-width: 5\n  space-width: 5\n");
    g_fonts.importFont("/fonts/bang");
    BitmapFont& font = *g_fonts.getFont("bang");
    FontTables::give(font, TexturePtr(new Texture(Size(80, 160))));
    FontTables::dropCell(font, 32);
    logged();
    const UITextEditPtr e = edit();
    e->setFont("bang");
    e->appendText("a ");
    e->selectAll();
    g_drawQueue = stdext::make_shared_object<DrawQueue>();
    e->drawSelf(Fw::ForegroundPane);
    const std::string white = stdext::to_string(Color::white), black = stdext::to_string(Color::black);
    const std::string a = stdext::to_string(Rect(10, 10, 5, 10)), space = stdext::to_string(Rect(15, 10, 5, 10));
    // The selection covers it and the cursor follows it.
    EXPECT_EQ(describe(*g_drawQueue), "glyphs " + a + " " + white + "\n" + "fill " + a + " " + space + " " + black +
                                          "\n" + "glyphs " + a + " " + white + "\n" + "filled " +
                                          stdext::to_string(Rect(19, 10, 1, 10)) + " " + white + "\n");
}

TEST_F(TextEditLayout, ColouredTextKeepsItsColoursWhenCharactersAreLeftOut)
{
    const UITextEditPtr e = edit(Rect(10, 10, 20, 10)); // four characters show
    e->setColoredText({"ab", "#ff0000", "cdefgh", "#0000ff"});
    e->setTextVirtualOffset(Point(5, 0)); // "a" scrolled out of view, "f" to "h" past the right edge
    e->setCursorVisible(false);
    g_drawQueue = stdext::make_shared_object<DrawQueue>();
    e->drawSelf(Fw::ForegroundPane);
    ASSERT_EQ(g_drawQueue->size(), 1u);
    const auto* item = dynamic_cast<const DrawQueueItemColoredTextureCoords*>(g_drawQueue->getItem(0));
    ASSERT_TRUE(item);
    // Each quad's colour: the runs give the quads up to their end the run's colour.
    std::string drawn;
    const std::vector<Rect> quads = rectsOf(item->getCoords().getVertexArray());
    size_t quad = 0;
    for (const auto& [end, color] : item->getRuns()) {
        for (; quad < quads.size() && int(quad) < end; ++quad)
            drawn += stdext::to_string(quads[quad]) + " " + stdext::to_string(color) + "\n";
    }
    ASSERT_EQ(e->getTextColors().size(), 2u);
    const std::string red = stdext::to_string(e->getTextColors()[0].second),
                      blue = stdext::to_string(e->getTextColors()[1].second);
    EXPECT_EQ(drawn, stdext::to_string(Rect(10, 10, 5, 10)) + " " + red + "\n" +
                         stdext::to_string(Rect(15, 10, 5, 10)) + " " + blue + "\n" +
                         stdext::to_string(Rect(20, 10, 5, 10)) + " " + blue + "\n" +
                         stdext::to_string(Rect(25, 10, 5, 10)) + " " + blue + "\n");
}

TEST_F(TextEditLayout, ACodeWithoutACellTakesItsRoomButDrawsNoPixels)
{
    // The font's image ends before code 200: the code has no rectangle in the atlas, only a width.
    FontTables::dropCell(*g_fonts.getFont("edit"), 200);
    const UITextEditPtr e = edit();
    e->appendText("a\xC8"
                  "b");
    e->selectAll();
    g_drawQueue = stdext::make_shared_object<DrawQueue>();
    e->drawSelf(Fw::ForegroundPane);
    const std::string white = stdext::to_string(Color::white), black = stdext::to_string(Color::black);
    const std::string a = stdext::to_string(Rect(10, 10, 5, 10)), blank = stdext::to_string(Rect(15, 10, 5, 10)),
                      b = stdext::to_string(Rect(20, 10, 5, 10));
    // Its room is still selected and the cursor stands after it, but no quad samples the atlas for it.
    EXPECT_EQ(describe(*g_drawQueue), "glyphs " + a + " " + b + " " + white + "\n" + "fill " + a + " " + blank + " " +
                                          b + " " + black + "\n" + "glyphs " + a + " " + b + " " + white + "\n" +
                                          "filled " + stdext::to_string(Rect(24, 10, 1, 10)) + " " + white + "\n");
}

TEST_F(TextEditLayout, AGlyphWithFewerPixelsThanRoomDrawsThemUnstretched)
{
    FontTables::narrowCell(*g_fonts.getFont("edit"), 'a', 3);
    const UITextEditPtr e = edit(Rect(10, 10, 20, 10));
    e->appendText("ab");
    e->selectAll();
    const std::string white = stdext::to_string(Color::white), black = stdext::to_string(Color::black);
    const auto rect = [](int x, int width) { return stdext::to_string(Rect(x, 10, width, 10)) + " "; };
    // The glyphs show their pixels one to one; the selection and the cursor keep to the room.
    const std::string glyphs = "glyphs " + rect(10, 3) + rect(15, 5) + white + "\n";
    EXPECT_EQ(drawn(*e), glyphs + "fill " + rect(10, 5) + rect(15, 5) + black + "\n" + glyphs + "filled " +
                             rect(19, 1) + white + "\n");
    // Scrolled by four pixels, "a" has none of its pixels in view, only the rest of its room.
    const UITextEditPtr scrolled = edit(Rect(10, 10, 20, 10), "scrolled");
    scrolled->appendText("abcdefgh");
    scrolled->setTextVirtualOffset(Point(4, 0));
    EXPECT_EQ(scrolled->getGlyphsCoords()[0], Rect(10, 10, 1, 10));
    EXPECT_EQ(drawn(*scrolled), "glyphs " + rect(11, 5) + rect(16, 5) + rect(21, 5) + rect(26, 4) + white + "\n");
}

TEST_F(TextEditLayout, ThePlaceholderShowsOnlyWhileNothingIsTyped)
{
    const UITextEditPtr e = edit();
    e->setCursorVisible(false);
    const std::string placeholder = "text " + stdext::to_string(Color::fromRGBA8(160, 160, 160)) + "\n";
    const std::string noGlyphs = "glyphs " + stdext::to_string(Color::white) + "\n";
    EXPECT_EQ(drawn(*e), noGlyphs); // no placeholder set
    e->setPlaceholder("type here");
    EXPECT_EQ(drawn(*e), placeholder + noGlyphs);
    e->setPlaceholderColor(Color::alpha);
    EXPECT_EQ(drawn(*e), noGlyphs);
    e->setPlaceholderColor(Color::white);
    e->appendText("x");
    EXPECT_THAT(drawn(*e), ::testing::StartsWith("glyphs "));
}

TEST_F(TextEditLayout, ThePlaceholderTakesItsOwnAlignmentInsideThePaddingsWhateverTheTextsAlignment)
{
    for (const Fw::AlignmentFlag align : {Fw::AlignTopLeft, Fw::AlignRight, Fw::AlignCenter, Fw::AlignBottomRight}) {
        SCOPED_TRACE(int(align));
        const UITextEditPtr e = edit(Rect(10, 10, 100, 40));
        e->setCursorVisible(false);
        e->setPadding(3);
        e->setTextAlign(align);
        e->setPlaceholder("type here");
        drawn(*e);
        ASSERT_EQ(g_drawQueue->size(), 2u);
        const auto* text = dynamic_cast<const DrawQueueItemText*>(g_drawQueue->getItem(0));
        ASSERT_TRUE(text);
        // Laid out in the padding rectangle by the placeholder's alignment (left, centred on the height).
        EXPECT_EQ(text->getPoint(), e->getPaddingRect().topLeft());
        e->destroy();
    }
}

TEST_F(TextEditLayout, TextTypedWhileTheColourHidItShowsOnceTheColourReturns)
{
    const UITextEditPtr e = edit();
    e->setCursorVisible(false);
    e->appendText("ab");
    e->setColor(Color::alpha);
    EXPECT_EQ(drawn(*e), "");
    e->appendText("c");
    EXPECT_EQ(drawn(*e), "");
    e->setColor(Color::white);
    const std::string abc = "glyphs " + stdext::to_string(Rect(10, 10, 5, 10)) + " " +
                            stdext::to_string(Rect(15, 10, 5, 10)) + " " + stdext::to_string(Rect(20, 10, 5, 10)) +
                            " " + stdext::to_string(Color::white) + "\n";
    EXPECT_EQ(drawn(*e), abc);
}

TEST_F(TextEditLayout, ANewPaddingMovesTheTextAtOnce)
{
    const UITextEditPtr e = edit();
    e->setCursorVisible(false);
    e->appendText("ab");
    e->setPaddingLeft(4);
    e->setPaddingTop(2);
    EXPECT_EQ(drawn(*e), "glyphs " + stdext::to_string(Rect(14, 12, 5, 10)) + " " +
                             stdext::to_string(Rect(19, 12, 5, 10)) + " " + stdext::to_string(Color::white) + "\n");
}

TEST_F(TextEditLayout, ASelectionPastAShorterDisplayedTextDrawsOnlyWhatWasLaidOut)
{
    // A selection a script set while nothing may be selected outlives a shorter (wrapped) text: it is
    // cut to the text, and the drawing reads only characters that were laid out.
    const UITextEditPtr e = edit(Rect(10, 10, 12, 40));
    e->setMultiline(true);
    e->setSelectable(false);
    e->setTextWrap(true);
    e->setText("ab cd");
    e->setSelection(0, 5);
    e->setText("ab");
    EXPECT_EQ(e->getSelectionEnd(), 2);
    g_drawQueue = stdext::make_shared_object<DrawQueue>();
    e->drawSelf(Fw::ForegroundPane);
    EXPECT_EQ(g_drawQueue->size(), 4u); // glyphs, selection fill and glyphs, cursor
}

} // namespace
