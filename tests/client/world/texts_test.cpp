// Speech bubbles and rising numbers over the map: a message's life by its length and mode, the
// refusals, the cap of queued messages, headings and colours by mode, the bubble's place inside its
// parent (and a huge text clipped to it), expiry and self-removal; an animated text's colour cube,
// merging, its drawn rectangle as it rises, drifts and fades, and its removal after a second. Fonts
// are metrics only: every glyph 10 x 10.
#include <client/world/AnimatedText.h>
#include <client/world/StaticText.h>
#include <framework/graphics/DrawQueueItem.h>
#include <framework/stdext/cast.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/WorldTiles.h>

using namespace worldtiles;
using ::testing::ElementsAre;

namespace {

const Position kHere(100, 100, 7);
// Modes are cast from raw numbers, as in the tables below. Modes 1, 3 and 2 are the ones whose
// headings read "says", "yells" and "whispers".
constexpr auto Say = Kav::MessageMode(1), Yell = Kav::MessageMode(3), Whisper = Kav::MessageMode(2);

class TextsTest : public WorldTest
{
protected:
    static StaticTextPtr bubble() { return StaticTextPtr(new StaticText); }
    // A text that is not yet on the map. Its age starts with onAppear, which tests that skip the
    // map call themselves.
    static AnimatedTextPtr number(const std::string& text, int color = 10)
    {
        const AnimatedTextPtr t(new AnimatedText);
        t->setText(text);
        t->setColor(color);
        return t;
    }
    // The colour runs and the top-left point of the one text item a draw recorded.
    std::pair<ColorRuns, Point> drawnBubble(const StaticTextPtr& text)
    {
        text->drawText(Point(200, 200), Rect(0, 0, 800, 600));
        EXPECT_EQ(g_drawQueue->size(), 1u);
        const auto& item = dynamic_cast<const DrawQueueItemTextColored&>(*g_drawQueue->getItem(0));
        // Copied out before takeFrames empties the queue, which holds the item. Emptying it lets
        // the next draw again expect exactly one item.
        std::pair<ColorRuns, Point> result{item.getRuns(), item.getPoint()};
        takeFrames();
        return result;
    }
    // Whether the map still holds the text among its animated ones.
    static bool listed(const AnimatedTextPtr& t)
    {
        const auto& list = g_map.getAnimatedTexts();
        return std::find(list.begin(), list.end(), t) != list.end();
    }
};

TEST_F(TextsTest, AMessageLivesThreeSecondsOrSixtyMillisecondsACharacterAndTwiceForYells)
{
    const struct
    {
        // Life is the larger of 3000 ms and 60 ms a character, then doubled for modes 3, 35 and
        // 43. The two meet at 50 characters, so 51 is the first length to gain: 51 * 60 = 3060.
        // For 60 characters in mode 35 it is 3600 * 2 = 7200.
        size_t characters;
        int mode;
        ticks_t life;
    } cases[] = {{10, 1, 3000},   {100, 1, 6000}, {51, 1, 3060}, {10, 3, 6000},
                 {100, 3, 12000}, {60, 35, 7200}, {1, 43, 6000}, {0, 44, 3000}};
    for (const auto& c : cases) {
        const StaticTextPtr text = bubble();
        ASSERT_TRUE(text->addMessage("Bob", Kav::MessageMode(c.mode), std::string(c.characters, 'a')));
        g_map.addThing(text, kHere);
        EXPECT_EQ(g_map.getStaticTextAt(kHere), text);
        // One millisecond short of the end, the bubble must still be there.
        advance(c.life - 1);
        EXPECT_EQ(g_map.getStaticTextAt(kHere), text) << c.characters << " in mode " << c.mode;
        // The expiry empties the bubble, which then takes itself off the map.
        advance(1);
        EXPECT_EQ(text->getMessageCount(), 0u);
        // Leaving the map is a separate event queued by the expiry, so it takes one more poll
        // after the message count has reached zero.
        g_dispatcher.poll();
        EXPECT_EQ(g_map.getStaticTextAt(kHere), nullptr) << c.characters << " in mode " << c.mode;
    }
}

TEST_F(TextsTest, OddOrEmptyListsAndOtherSpeakersAreRefused)
{
    const StaticTextPtr text = bubble();
    // The list alternates text and colour, so its length must be even and not zero; one and three
    // entries are refused.
    EXPECT_FALSE(text->addColoredMessage("Bob", Say, {}));
    EXPECT_FALSE(text->addColoredMessage("Bob", Say, {"hi"}));
    EXPECT_FALSE(text->addColoredMessage("Bob", Say, {"hi", "", "there"}));
    EXPECT_EQ(text->getMessageCount(), 0u);
    // A refused list does not even set the speaker's name, so the bubble stays open to anyone.
    EXPECT_EQ(text->getName(), "");

    ASSERT_TRUE(text->addMessage("Bob", Say, "hi"));
    const std::string shown = text->getText();
    // Once a message is in, a bubble belongs to one speaker and one mode. Changing either is
    // refused, and the text on show stays the same.
    EXPECT_FALSE(text->addMessage("Ann", Say, "hello"));
    EXPECT_FALSE(text->addMessage("Bob", Yell, "hello"));
    EXPECT_EQ(text->getMessageCount(), 1u);
    EXPECT_EQ(text->getText(), shown);
    EXPECT_EQ(text->getMessageLines(), (std::vector<std::string>{"hi", ""}));
}

TEST_F(TextsTest, ATwelfthMessageDropsTheOldestAndItsExpiry)
{
    const StaticTextPtr text = bubble();
    ASSERT_TRUE(text->addMessage("Bob", Say, "first"));
    // "first" is due to expire at 3000 ms. The ten messages added now, at 1000 ms, are due at 4000
    // ms.
    advance(1000);
    for (int i = 2; i <= 11; ++i)
        ASSERT_TRUE(text->addMessage("Bob", Say, "m" + std::to_string(i)));
    EXPECT_EQ(text->getMessageCount(), 11u);
    advance(1000);
    // At 2000 ms the bubble holds its full eleven, so adding "last", due at 5000 ms, pushes
    // "first" out. getMessageLines then shows m2, the oldest one left.
    ASSERT_TRUE(text->addMessage("Bob", Say, "last"));
    EXPECT_EQ(text->getMessageCount(), 11u);
    EXPECT_EQ(text->getMessageLines(), (std::vector<std::string>{"m2", ""}));
    // The first message's expiry would have taken the second one now.
    advance(1000);
    EXPECT_EQ(text->getMessageCount(), 11u);
    advance(1000);
    // At 4000 ms the expiries of m2 to m11 fall due together. The repeated polls let all ten run,
    // along with whatever they queue, and leave just "last".
    for (int i = 0; i < 20; ++i)
        g_dispatcher.poll();
    EXPECT_EQ(text->getMessageCount(), 1u);
    EXPECT_EQ(text->getMessageLines(), (std::vector<std::string>{"last", ""}));
}

TEST_F(TextsTest, AMessageSaidAsTheBubbleEmptiesIsShownForItsOwnTime)
{
    const StaticTextPtr text = bubble();
    ASSERT_TRUE(text->addMessage("Bob", Say, "hi"));
    g_map.addThing(text, kHere);
    // Received while the last message's time ran out: its event was queued before that expiry ran.
    g_dispatcher.addEvent("message", [] {
        // A new bubble is made for Ann, since Bob's would refuse her as another speaker, and it is
        // put on the square where Bob's bubble is just running out.
        const StaticTextPtr said = StaticTextPtr(new StaticText);
        ASSERT_TRUE(said->addMessage("Ann", Say, "hello"));
        g_map.addThing(said, kHere);
    });
    advance(3000);
    // Looked up by position, because what matters is the message shown there and not which bubble
    // object carries it.
    const StaticTextPtr shown = g_map.getStaticTextAt(kHere);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->getMessageLines(), (std::vector<std::string>{"hello", ""}));
    EXPECT_EQ(shown->getName(), "Ann");
    // "hello" gets a full 3000 ms counted from the moment it was said, not what was left of the
    // earlier bubble's time.
    advance(2999);
    EXPECT_EQ(g_map.getStaticTextAt(kHere), shown);
    advance(1);
    EXPECT_EQ(g_map.getStaticTextAt(kHere), nullptr);
}

TEST_F(TextsTest, HeadingsAndColoursByMode)
{
    // The bubble's own colour reaches its lines as colour text, through 8-bit channels.
    const auto asText = [](const Color& c) { return Color::fromString(c.toHexString()); };
    // These are the exact colours for the heading run and for getColor; the message lines are
    // compared with the re-read versions below, since the channels may differ slightly after the
    // trip through text.
    const Color yellow = Color::fromRGBA8(239, 239, 0), orange = Color::fromRGBA8(254, 101, 0),
                cyan = Color::fromRGBA8(95, 247, 247);
    const Color yellowLines = asText(yellow), orangeLines = asText(orange), cyanLines = asText(cyan);
    const struct
    {
        int mode;
        std::string text;
        // Each run is the index where it ends and its colour. Line breaks are not counted: "Bob
        // says:" ends at 9 and "hi" at 11. Modes 9 and 44 have no heading, so their single run
        // ends at 2.
        ColorRuns runs;
        Color color;
    } cases[] = {
        {1, "Bob says:\nhi", {{9, yellow}, {11, yellowLines}}, yellow},
        {2, "Bob whispers:\nhi", {{13, yellow}, {15, yellowLines}}, yellow},
        {3, "Bob yells:\nhi", {{10, yellow}, {12, yellowLines}}, yellow},
        {9, "hi", {{2, orangeLines}}, orange},
        {44, "hi", {{2, orangeLines}}, orange},
        {10, "Bob says:\nhi", {{9, cyan}, {11, cyanLines}}, cyan},
        {51, "Bob says:\nhi", {{9, cyan}, {11, cyanLines}}, cyan},
    };
    for (const auto& c : cases) {
        const StaticTextPtr text = bubble();
        ASSERT_TRUE(text->addMessage("Bob", Kav::MessageMode(c.mode), "hi"));
        EXPECT_EQ(text->getText(), c.text) << c.mode;
        EXPECT_EQ(drawnBubble(text).first, c.runs) << c.mode;
        EXPECT_EQ(text->getColor(), c.color) << c.mode;
    }

    // Two messages each on their own line; a colour of their own where one is given.
    const StaticTextPtr text = bubble();
    ASSERT_TRUE(text->addMessage("Bob", Say, "hello"));
    // Text and colour pairs of one message are joined on one line: "red" runs from 14 to 17 in its
    // own colour, and "rest" from 17 to 21 in the bubble's.
    ASSERT_TRUE(text->addColoredMessage("Bob", Say, {"red", "#FF0000", "rest", ""}));
    EXPECT_EQ(text->getText(), "Bob says:\nhello\nredrest");
    EXPECT_EQ(drawnBubble(text).first,
              (ColorRuns{{9, yellow}, {14, yellowLines}, {17, Color::red}, {21, yellowLines}}));

    // A mode the bubble does not know keeps the message in the colour it has.
    LogLines log;
    const StaticTextPtr odd = bubble();
    // Set beforehand, because an unknown mode chooses no colour. It adds no heading either, so the
    // text is just "hi".
    odd->setColor(Color::blue);
    EXPECT_TRUE(odd->addMessage("Bob", Kav::MessageMode(7), "hi"));
    EXPECT_THAT(log.lines(), ElementsAre("WARNING: Unknown speak type: 7"));
    EXPECT_EQ(odd->getText(), "hi");
    EXPECT_EQ(drawnBubble(odd).first, (ColorRuns{{2, asText(Color::blue)}}));
}

TEST_F(TextsTest, TheBubbleStaysInsideItsParentAndAHugeOneIsClippedToIt)
{
    const StaticTextPtr text = bubble();
    text->setText("hello"); // 50 x 10
    const Rect parent = Rect::fromCorners(0, 0, 399, 299);
    const struct
    {
        Point point;
        Rect parent;
        // For this 50 x 10 text the unbounded corner is 5 pixels left of and above the point. The
        // 400 x 300 parent then limits it: 385 becomes 400 - 50 = 350, 291 becomes 300 - 10 = 290,
        // and -3 becomes 0. An empty parent sets no limit, so 385 stays.
        Point topLeft;
    } cases[] = {
        {{100, 100}, parent, {95, 95}}, {{390, 100}, parent, {350, 95}}, {{100, 296}, parent, {95, 290}},
        {{10, 2}, parent, {5, 0}},      {{390, 100}, Rect(), {385, 95}},
    };
    for (const auto& c : cases) {
        text->drawText(c.point, c.parent);
        ASSERT_EQ(g_drawQueue->size(), 1u);
        EXPECT_EQ(dynamic_cast<const DrawQueueItemText&>(*g_drawQueue->getItem(0)).getPoint(), c.topLeft)
            << c.point.x << "," << c.point.y;
        // A text that fits needs no clip, so no condition is recorded.
        EXPECT_EQ(g_drawQueue->conditionCount(), 0u);
        takeFrames();
    }

    // A megabyte on one line is pushed to the parent's left edge and drawn only inside it.
    text->setText(std::string(1 << 20, 'x'));
    text->drawText(Point(200, 150), parent);
    ASSERT_EQ(g_drawQueue->size(), 1u);
    // The line is over ten million pixels wide and cannot fit, so the left edge wins and x is 0; y
    // is 150 - 5 as usual.
    EXPECT_EQ(dynamic_cast<const DrawQueueItemText&>(*g_drawQueue->getItem(0)).getPoint(), Point(0, 145));
    ASSERT_EQ(g_drawQueue->conditionCount(), 1u);
    const auto* clip = dynamic_cast<const DrawQueueConditionClip*>(g_drawQueue->getCondition(0));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->getRect(), parent);
    // The clip spans item 0 alone, with the end index one past it, so things drawn later are not
    // cut.
    EXPECT_EQ(clip->getStart(), 0u);
    EXPECT_EQ(clip->getEnd(), 1u);
    takeFrames();

    // The same said: wrapped to 275 pixels, a tall bubble held at the parent's top.
    const StaticTextPtr speech = bubble();
    // At most 27 glyphs of 10 pixels fit in 275, so the letters fill more than 38,000 lines, far
    // taller than the parent. A text given through addMessage is drawn as a coloured item, unlike
    // the setText one above.
    ASSERT_TRUE(speech->addMessage("Bob", Say, std::string(1 << 20, 'x')));
    speech->drawText(Point(200, 150), parent);
    ASSERT_EQ(g_drawQueue->size(), 1u);
    EXPECT_EQ(dynamic_cast<const DrawQueueItemTextColored&>(*g_drawQueue->getItem(0)).getPoint().y, 0);
    ASSERT_EQ(g_drawQueue->conditionCount(), 1u);
}

TEST_F(TextsTest, AnimatedTextColoursComeFromTheColourCube)
{
    const struct
    {
        // The index counts in base six, with six levels of 0.2 for each channel: 36 for red, 6 for
        // green, 1 for blue. So 215 = 5 * 36 + 5 * 6 + 5 is white and 36 is red at 0.2. From 216
        // on the cube has ended and the colour is black.
        int index;
        Color color;
    } cases[] = {{215, Color::white}, {1, Color(0, 0, 0.2f)}, {36, Color(0.2f, 0, 0)},
                 {0, Color::black},   {216, Color::black},    {255, Color::black}};
    for (const auto& c : cases)
        EXPECT_EQ(number("1", c.index)->getColor(), c.color) << c.index;
}

TEST_F(TextsTest, NumbersOfTheSameColourAndFontMergeWithin400Milliseconds)
{
    const AnimatedTextPtr first = number("10");
    // Called by hand to start the text's age, as this one is never added to the map.
    first->onAppear();
    advance(300);
    // Merging adds the numbers: 10 + 15 is 25, and -40 later brings it to -15. A refused merge
    // leaves the text alone.
    EXPECT_TRUE(first->merge(number("15")));
    EXPECT_EQ(first->getText(), "25");
    EXPECT_FALSE(first->merge(number("5", 11))) << "another colour";
    const AnimatedTextPtr otherFont = number("5");
    {
        // Catches the log output while an unknown font name is asked for.
        LogLines quiet;
        otherFont->setFont("absent"); // the default font: another object
    }
    EXPECT_FALSE(first->merge(otherFont));
    EXPECT_TRUE(first->merge(number("-40")));
    EXPECT_EQ(first->getText(), "-15");
    // Counted from onAppear, the text is now 500 ms old. The merges at 300 ms did not restart its
    // age; if they had, it would be 200 ms old and would still merge.
    advance(200);
    EXPECT_FALSE(first->merge(number("15"))) << "500 ms old";
    EXPECT_EQ(first->getText(), "-15");

    const AnimatedTextPtr big = number("2147483647");
    big->onAppear();
    EXPECT_TRUE(big->merge(number("2147483647")));
    // The sum is kept in more than 32 bits: 2 * 2147483647 = 4294967294.
    EXPECT_EQ(big->getText(), "4294967294");
    // Both texts must parse as numbers, and a leading plus does not; the failure reaches the
    // caller as an exception.
    EXPECT_THROW(big->merge(number("+5")), stdext::cast_exception);
    EXPECT_THROW(number("ten")->merge(number("5")), stdext::cast_exception);
}

TEST_F(TextsTest, AnAnimatedTextRisesFadesAndLeavesAfterASecond)
{
    const AnimatedTextPtr text = number("10", 215); // 20 x 10
    g_map.addThing(text, kHere);
    EXPECT_TRUE(listed(text));
    const Rect visible = Rect::fromCorners(0, 0, 799, 599);
    // Draws once and returns the item's point and alpha, or (-1, -1) and -1 when nothing was
    // queued. The queue is emptied each time, so it can be called repeatedly.
    const auto drawn = [&](const Rect& inside) {
        text->drawText(Point(100, 100), inside);
        std::pair<Point, float> result{Point(-1, -1), -1.0f};
        if (g_drawQueue->size() == 1)
            result = {dynamic_cast<const DrawQueueItemText&>(*g_drawQueue->getItem(0)).getPoint(),
                      g_drawQueue->getItem(0)->getColor().aF()};
        takeFrames();
        return result;
    };

    advance(500);
    // The text is centred on x, 100 - 20 / 2 = 90. Its height fits a rise of 48 pixels over the
    // second: 24 by now, and 43.2 at 900 ms, where 56.8 is cut to 56.
    EXPECT_EQ(drawn(visible).first, Point(90, 76));
    EXPECT_FLOAT_EQ(drawn(visible).second, 1.0f);
    // The text covers x from 90 to 109 and so sticks out past 100. It is then left out as a whole
    // instead of being clipped.
    EXPECT_EQ(drawn(Rect::fromCorners(0, 0, 100, 100)).first, Point(-1, -1)) << "not all of it visible";
    text->setOffset(Point(3, 5));
    // The offset is added on top of the rise: 90 + 3 and 76 + 5.
    EXPECT_EQ(drawn(visible).first, Point(93, 81));
    text->setOffset(Point());
    g_game.enableFeature(Kav::GameDiagonalAnimatedText);
    // The feature drifts the text sideways, 4 pixels left by 500 ms, and leaves the height alone.
    // It is switched off again so that the later draw is straight.
    EXPECT_EQ(drawn(visible).first, Point(86, 76));
    g_game.disableFeature(Kav::GameDiagonalAnimatedText);

    advance(400);
    const auto [at, alpha] = drawn(visible);
    EXPECT_EQ(at, Point(90, 56));
    // Fading starts late: alpha is still 1 at 500 ms and down to 0.6 at 900 ms.
    EXPECT_NEAR(alpha, 0.6f, 0.001f);

    // The age is now 999 ms; the text leaves at exactly 1000.
    advance(99);
    EXPECT_TRUE(listed(text));
    advance(1);
    EXPECT_FALSE(listed(text));
}

} // namespace
