// The item widget over a small set of loaded item types: the count text, when it is written, the
// "onItemChange" rules of each setter, the id text, what it records around the item, its style keys,
// and ids the item types do not have.
#include "GameWidgetTest.h"

#include <client/data/ThingTypeManager.h>
#include <client/view/UIItem.h>
#include <client/world/Item.h>
#include <climits>
#include <framework/core/Clock.h>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/FontManager.h>
#include <functional>
#include <typeinfo>
#include <support/Files.h>
#include <support/WorldItems.h>

using namespace worlditems;

namespace {

constexpr auto kCountInThousands = static_cast<Kav::GameFeature>(108);
// The count and id texts keep this grey even when the widget has another colour, which goes to the
// item.
const Color kGrey(231 / 255.0f, 231 / 255.0f, 231 / 255.0f, 1.0f);

// Tests put an item into a widget, change the widget or the item, and compare what record() finds
// in the draw queue with fixed values, with the item's own drawing or with a newly made widget.
// The later tests repeat this over many changes, because a widget keeps parts of its last frame
// and must notice when they are out of date. Item types, fonts, text cache, clock and game
// features are global and shared by all widgets of a test.
class UIItemTest : public GameWidgetTest
{
protected:
    void SetUp() override
    {
        GameWidgetTest::SetUp();
        // The sandbox must exist before load uses it. A fatal failure here also keeps the test
        // body from running without item types.
        ASSERT_TRUE(m_sandbox.ok());
        ASSERT_TRUE(load(m_sandbox));
    }
    void TearDown() override
    {
        // The item types go while the sandbox and the base fixture are still there.
        unload();
        GameWidgetTest::TearDown();
    }

    // An item widget at (10, 20), 34 x 34, its item 32 x 32 inside a padding of 1.
    UIItemPtr cell()
    {
        const UIItemPtr w = make<UIItem>(Rect(10, 20, 34, 34));
        w->setPadding(1);
        return w;
    }
    // The widget as the Lua global w, counting its "onItemChange" calls in `changes`.
    void listen(const UIItemPtr& w)
    {
        // The widget has to be a global first, since the handler is defined as a field of w.
        expose("w", w);
        run("Coins, Plain = " + std::to_string(Coins) + ", " + std::to_string(Plain));
        // The assert checks that the handler gets the widget itself as self, not merely that it is
        // called.
        run("changes = 0 function w:onItemChange() assert(self == w) changes = changes + 1 end");
    }
    // Reading also resets the counter, so each expectation counts only the calls since the
    // previous one. Calling it twice in a row gives 0 the second time.
    int changes() { return std::stoi(eval("local n = changes changes = 0 return n")); }
    // A fixed-width font "five" (glyphs 5 x 10) without a glyph image.
    void importFiveFont()
    {
        writeFile(m_sandbox.writeDir() / "five.zufont", "Font\n  name: five\n  texture: none\n  glyph-size: 5 10\n"
                                                        "  height: 10\n  fixed-glyph-width: 5\n  space-width: 5\n");
        g_fonts.importFont("/five");
        // Reading the log here empties it, so that a later check does not find this message.
        logged(); // the missing glyph image
    }

    // A member, so it is made before SetUp and removed after TearDown: its files last as long as
    // the loaded types.
    WriteDirSandbox m_sandbox{"uiitem"};
};

TEST_F(UIItemTest, CountsAboveNineHundredNinetyNineAreWrittenInThousandsUnderTheFeature)
{
    const struct
    {
        bool thousands;
        int count;
        const char* text;
    } cases[] = {
        {true, 1600, "2k"},   {false, 1600, "1600"}, {true, 999, "999"}, {false, 999, "999"},
        {true, 1000, "1k"},   {true, 1500, "2k"},    {true, 2500, "2k"}, {true, 3500, "4k"}, // half to even
        {true, 65535, "66k"}, {true, 2, "2"},
    };
    for (const auto& c : cases) {
        // Set for each case, on or off, because g_game keeps the state of the case before.
        g_game.setFeature(kCountInThousands, c.thousands);
        const UIItemPtr w = cell();
        // Worked through: 1600 is 1.6 thousand and gives 2k, 65535 is 65.535 thousand and gives
        // 66k. Both 1500 and 2500 give 2k, as 1.5 goes up and 2.5 goes down to the even 2.
        w->setItem(Item::create(Coins, c.count));
        EXPECT_EQ(w->getCountText(), c.text) << c.count;
        // The count is written in a rectangle 3 pixels narrower than the widget, 34 - 3 = 31, so
        // it keeps clear of the right edge. The id text uses the full width.
        EXPECT_THAT(texts(record(w)), testing::ElementsAre(RecordedText{c.text, Rect(10, 20, 31, 34), 10, kGrey}))
            << c.count;
    }
}

TEST_F(UIItemTest, OnlyStacksAndChargesAboveOneShowTheirCount)
{
    // The attribute belongs to the type that all Board items share, so setting it once covers the
    // case below. It lasts until the types are unloaded.
    g_things.getThingType(Board, ThingCategory::Item)->setAttribute(ThingAttr::Chargeable, true);
    const struct
    {
        uint16 id;
        int count;
        bool showCount;
        bool written;
    } cases[] = {
        {Coins, 2, true, true},  {Coins, 1, true, false}, {Coins, 0, true, false},  {Plain, 5, true, false},
        {Fluid, 5, true, false}, {Board, 3, true, true},  {Coins, 5, false, false},
    };
    for (const auto& c : cases) {
        const UIItemPtr w = cell();
        w->setShowCount(c.showCount);
        w->setItem(Item::create(c.id, c.count));
        // Only texts are counted, since the item itself is recorded whether or not its count is
        // written.
        EXPECT_EQ(texts(record(w)).size(), c.written ? 1u : 0u) << c.id << " x " << c.count;
    }
}

TEST_F(UIItemTest, EachSetterRaisesOnItemChangeByItsOwnRule)
{
    const UIItemPtr w = cell();
    listen(w);
    // Without an item: count, sub-type and shader change nothing; id 0 still tells.
    run("w:setItemCount(5) w:setItemSubType(5) w:setItemShader('glow')");
    // Nothing was raised, yet the shader is not lost: the widget keeps glow and gives it to the
    // item made further down.
    EXPECT_EQ(changes(), 0);
    EXPECT_EQ(w->getItem(), nullptr);
    run("w:setItemId(0)");
    EXPECT_EQ(changes(), 1);
    // Clearing tells the script even though the widget is already empty, unlike setItem(nil).
    run("w:clearItem()");
    EXPECT_EQ(changes(), 1);

    // A new item of the id, count 1, with the widget's shader.
    run("w:setItemId(Coins)");
    EXPECT_EQ(changes(), 1);
    EXPECT_EQ(eval("return w:getItemId() .. ' ' .. w:getItemCount() .. ' ' .. w:getItem():getShader()"),
              std::to_string(Coins) + " 1 glow");
    run("w:setItemCount(7) w:setItemSubType(9) w:setItemShader('outline')");
    // Three setters, one call each.
    EXPECT_EQ(changes(), 3);
    // The sub-type replaced the count of 7: for a stack both setters write the value that is read
    // back here.
    EXPECT_EQ(eval("return w:getItemCountOrSubType() .. ' ' .. w:getItem():getShader()"), "9 outline");

    // setItem hands over the widget's shader; nil clears silently.
    run("item = Item.create(Coins, 5) item:setShader('none') w:setItem(item)");
    EXPECT_EQ(changes(), 1);
    EXPECT_EQ(eval("return item:getShader()"), "outline");
    run("w:setItem(nil)");
    EXPECT_EQ(changes(), 0);
    // Without an item the getters return 0, so a script can read them without testing for nil
    // first.
    EXPECT_EQ(eval("return tostring(w:getItem()) .. w:getItemId() .. w:getItemCount() .. w:getItemSubType()"),
              "nil000");

    // The id setter changes the item the script passed in.
    run("w:setItem(item) w:setItemId(Plain)");
    // One call for setItem and one for setItemId.
    EXPECT_EQ(changes(), 2);
    // The widget holds the script's own item and not a copy, so the new id shows through the
    // script's variable.
    EXPECT_EQ(eval("return item:getId()"), std::to_string(Plain));
    run("w:setItemId(0)");
    EXPECT_EQ(changes(), 1);
    // Id 0 takes the item out of the widget; it does not leave one with id 0 behind.
    EXPECT_EQ(w->getItem(), nullptr);
}

TEST_F(UIItemTest, TheCountTextFollowsEveryChangeOfTheItem)
{
    g_game.enableFeature(kCountInThousands);
    const UIItemPtr w = cell();
    w->setItemId(Coins);
    w->setItemCount(1600);
    EXPECT_EQ(w->getCountText(), "2k");
    w->setItemSubType(12);
    EXPECT_EQ(w->getCountText(), "12");
    // Setting the id the item already has must keep its count, so the text comes from 3000 and not
    // from a new stack of one.
    w->setItem(Item::create(Coins, 3000));
    w->setItemId(Coins);
    EXPECT_EQ(w->getCountText(), "3k");
    w->setItem(nullptr);
    EXPECT_EQ(w->getCountText(), "");
    // There is no item left to change, so a new one with count 1 is made. Its text is "1" although
    // a count of one is not written when the widget is drawn.
    w->setItemId(Coins);
    EXPECT_EQ(w->getCountText(), "1");
}

TEST_F(UIItemTest, TheItemIsDrawnInTheWidgetColourBetweenTheImageAndTheBorderWithItsIdBottomRight)
{
    const UIItemPtr w = cell();
    w->setBackgroundColor(Color(0.0f, 0.0f, 1.0f, 1.0f));
    w->setColor(Color(1.0f, 0.0f, 0.0f, 1.0f));
    w->setBorderWidth(1);
    w->setText("x");
    // The id stands before the count because a count has no effect while there is no item.
    w->applyStyle(style("UIItem\n  item-id: " + std::to_string(Coins) + "\n  item-count: 7\n  show-id: true"));
    const DrawQueuePtr queue = record(w);
    // Background, item, count, id, four border bands, the widget's text.
    ASSERT_EQ(queue->size(), 1u + 1u + 2u + 4u + 1u);
    const auto* item = dynamic_cast<const DrawQueueItemTexturedRect*>(queue->getItem(1));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getColor(), Color(1.0f, 0.0f, 0.0f, 1.0f));
    // The intersection equals the item's rectangle only if that lies wholly within the 32 x 32
    // left by the padding.
    EXPECT_TRUE(Rect(11, 21, 32, 32).intersection(item->getDest()) == item->getDest()) << "inside the padding";
    EXPECT_THAT(texts(queue), testing::ElementsAre(RecordedText{"7", Rect(10, 20, 31, 34), 10, kGrey},
                                                   RecordedText{std::to_string(Coins), Rect(10, 20, 34, 34), 10, kGrey},
                                                   testing::Field(&RecordedText::text, "x")));
    for (size_t i = 4; i < 8; ++i)
        EXPECT_NE(dynamic_cast<const DrawQueueItemFilledRect*>(queue->getItem(i)), nullptr) << i;

    w->setItemVisible(false);
    // Hiding the item takes its count and id with it, though show-id is still on: background, four
    // border bands and text remain.
    EXPECT_EQ(record(w)->size(), 1u + 4u + 1u);
    EXPECT_EQ(record(w, Fw::MapBackgroundPane)->size(), 0u);
}

TEST_F(UIItemTest, AWidgetDrawnAgainRecordsItsItemAsTheItemItselfDoesAfterEachChange)
{
    // The widget keeps the quad it recorded while nothing it comes from changes: after each change it
    // must record what the item records into the padding rectangle itself.
    const UIItemPtr w = cell();
    w->setItemId(Coins);
    w->setItemCount(2);
    // The changes run in this order on one widget and build on each other: the padding of 5 is
    // still set when the item is replaced, and the animated item stays for the position and
    // texture steps.
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"count", [&] { w->setItemCount(30); }},
        {"count of the item itself", [&] { w->getItem()->setCount(3); }},
        {"rect", [&] { w->setRect(Rect(50, 60, 68, 68)); }},
        {"padding", [&] { w->setPadding(5); }},
        {"paddings reaching past the int range", [&] { w->setPadding(-INT_MAX); }},
        {"paddings back", [&] { w->setPadding(5); }},
        {"colour", [&] { w->setColor(Color(0.0f, 1.0f, 0.0f, 1.0f)); }},
        {"item", [&] { w->setItem(Item::create(Animated, 1)); }},
        {"position", [&] { w->getItem()->setPosition(Position(101, 100, 7)); }},
        {"textures", [&] { g_things.getThingType(Animated, ThingCategory::Item)->unloadTextures(); }},
        {"textures rebuilt by another drawer, next frame",
         [&] {
             const ThingTypePtr& type = g_things.getThingType(Animated, ThingCategory::Item);
             // Building the textures here, and not through the widget, means the type has all of
             // them again when the widget draws. A check for missing textures alone would then not
             // reveal that the kept ones are old.
             type->unloadTextures();
             for (int phase = 0; phase < type->getAnimationPhases(); ++phase)
                 type->getTexture(phase);
             // updateTo takes microseconds, hence the factor of 1000; the clock moves on by one
             // millisecond.
             g_clock.updateTo((g_clock.millis() + 1) * 1000);
         }},
        {"shader", [&] { w->setItemShader("glow"); }},
        {"no shader", [&] { w->setItemShader(""); }},
        {"hook", [&] { w->setItem(Item::create(Hanger, 1)); }},
    };
    for (const auto& [what, change] : changes) {
        // This draw gives the widget a quad to keep. Without it the draw after the change would
        // have nothing outdated to use by mistake.
        record(w);
        change();
        const DrawQueuePtr drawn = record(w);
        // drawInRect adds to the global queue, so the item gets a new one; the widget's recording
        // is already held in drawn.
        g_drawQueue = stdext::make_shared_object<DrawQueue>();
        w->getItem()->drawInRect(w->getPaddingRect(), true);
        const DrawQueuePtr itself = g_drawQueue;
        // Two empty recordings would agree without proving anything, and the first item of each is
        // read next.
        ASSERT_FALSE(drawn->size() == 0 || itself->size() == 0) << what;
        const auto* a = dynamic_cast<const DrawQueueItemTexturedRect*>(drawn->getItem(0));
        const auto* b = dynamic_cast<const DrawQueueItemTexturedRect*>(itself->getItem(0));
        ASSERT_TRUE(a && b) << what;
        // The casts accept derived kinds as well, so the exact kinds are compared separately.
        EXPECT_EQ(typeid(*a), typeid(*b)) << what;
        EXPECT_EQ(a->getDest(), b->getDest()) << what;
        EXPECT_EQ(a->getSrc(), b->getSrc()) << what;
        EXPECT_EQ(a->getColor(), b->getColor()) << what;
        EXPECT_EQ(a->getTexture(), b->getTexture()) << what;
    }
}

TEST_F(UIItemTest, CountAndIdTextsRecordedFrameAfterFrameFollowEachChange)
{
    // The texts keep their layouts between frames: after each change, and again in the frame after,
    // the widget must record what the change asks for, laid out in the widget's font.
    importFiveFont();
    const UIItemPtr w = cell();
    w->setItem(Item::create(Coins, 2));
    // The count's rectangle ends 3 pixels before the widget's; with a width of 40 it is therefore
    // 37 in the later steps.
    const Rect count(10, 20, 31, 34), whole(10, 20, 34, 34);
    const std::string coins = std::to_string(Coins), plain = std::to_string(Plain);
    // Each step starts from the state the last one left. The count of 12, for example, outlives
    // the step to Plain, where it is not written, and shows again once the id is back to Coins.
    const struct
    {
        const char* change;
        std::function<void()> apply;
        std::vector<RecordedText> written;
    } steps[] = {
        {"nothing", [] {}, {{"2", count, 10, kGrey}}},
        {"the count", [&] { w->setItemCount(30); }, {{"30", count, 10, kGrey}}},
        {"the sub-type", [&] { w->setItemSubType(7); }, {{"7", count, 10, kGrey}}},
        {"thousands",
         [&] {
             // The feature alone is no change of the item; the new count of 2500 follows it, and
             // 2.5 thousand gives 2k.
             g_game.enableFeature(kCountInThousands);
             w->setItemCount(2500);
         },
         {{"2k", count, 10, kGrey}}},
        {"the item", [&] { w->setItem(Item::create(Coins, 12)); }, {{"12", count, 10, kGrey}}},
        {"the id shown", [&] { w->setShowId(true); }, {{"12", count, 10, kGrey}, {coins, whole, 10, kGrey}}},
        {"the item's id", [&] { w->setItemId(Plain); }, {{plain, whole, 10, kGrey}}},
        {"the id back", [&] { w->setItemId(Coins); }, {{"12", count, 10, kGrey}, {coins, whole, 10, kGrey}}},
        {"the font", [&] { w->setFont("five"); }, {{"12", count, 10, kGrey}, {coins, whole, 10, kGrey}}},
        {"the size",
         [&] { w->setRect(Rect(10, 20, 40, 30)); },
         {{"12", Rect(10, 20, 37, 30), 10, kGrey}, {coins, Rect(10, 20, 40, 30), 10, kGrey}}},
        {"the place",
         [&] { w->setRect(Rect(0, 5, 40, 30)); },
         {{"12", Rect(0, 5, 37, 30), 10, kGrey}, {coins, Rect(0, 5, 40, 30), 10, kGrey}}},
        {"the colour",
         [&] { w->setColor(Color(1.0f, 0.0f, 0.0f, 1.0f)); },
         {{"12", Rect(0, 5, 37, 30), 10, kGrey}, {coins, Rect(0, 5, 40, 30), 10, kGrey}}},
        {"the id hidden", [&] { w->setShowId(false); }, {{"12", Rect(0, 5, 37, 30), 10, kGrey}}},
        {"the count hidden", [&] { w->setShowCount(false); }, {}},
        {"the count shown", [&] { w->setShowCount(true); }, {{"12", Rect(0, 5, 37, 30), 10, kGrey}}},
        {"the item hidden", [&] { w->setItemVisible(false); }, {}},
        {"the item shown", [&] { w->setItemVisible(true); }, {{"12", Rect(0, 5, 37, 30), 10, kGrey}}},
        {"the cache let go", [] { g_textCache.clear(); }, {{"12", Rect(0, 5, 37, 30), 10, kGrey}}},
        {"the item cleared", [&] { w->setItem(nullptr); }, {}},
        {"a new stack", [&] { w->setItem(Item::create(Coins, 3)); }, {{"3", Rect(0, 5, 37, 30), 10, kGrey}}},
        // A script's, or a square described again that renews its items in place.
        {"the item's own count",
         [&] {
             // The count is set on the item itself, past the widget's setters, so the widget has
             // to notice it when it draws.
             expose("w", w);
             run("w:getItem():setCount(40)");
         },
         {{"40", Rect(0, 5, 37, 30), 10, kGrey}}},
    };
    for (const auto& step : steps) {
        step.apply();
        // The first frame may have to lay the text out again, while the next can use the layout
        // just kept. Both must record the same.
        for (const char* frame : {"first frame", "next frame"}) {
            const DrawQueuePtr queue = record(w);
            EXPECT_EQ(texts(queue), step.written) << step.change << ", " << frame;
            for (const auto* text : itemsOf<DrawQueueItemText>(queue)) {
                // The queue item carries only a key. After the cache was cleared, a key the widget
                // had held on to would find no entry here.
                const TextRenderCachePtr entry = g_textCache.find(text->getKey());
                ASSERT_TRUE(entry) << step.change;
                // Asking for the same text and size in the widget's present font must lead to the
                // same key. A layout kept from before the change of font has equal text but
                // another key.
                EXPECT_EQ(text->getKey(), g_textCache.lookup(w->getBitmapFont(), entry->layoutText, entry->size, 10))
                    << step.change << ", " << frame << ": laid out in the widget's font";
                EXPECT_EQ(text->getTexture(), w->getBitmapFont()->getTexture()) << step.change;
            }
        }
    }
    // Font and feature are global, so both are put back here.
    g_fonts.clearFonts();
    g_game.setFeature(kCountInThousands, false);
}

// What differs between two recordings, item by item; empty when they record the same.
std::string recordingDifference(const DrawQueuePtr& a, const DrawQueuePtr& b)
{
    // Sizes come first, because the loop uses one index for both queues.
    if (a->size() != b->size()) return "sizes " + std::to_string(a->size()) + " and " + std::to_string(b->size());
    if (a->conditionCount() != b->conditionCount()) return "condition counts";
    for (size_t i = 0; i < a->size(); ++i) {
        const DrawQueueItem &x = *a->getItem(i), &y = *b->getItem(i);
        const std::string at = "item " + std::to_string(i) + ": ";
        // Once the kinds are known to be equal, a cast that succeeds for x also succeeds for y,
        // which the comparisons below rely on.
        if (typeid(x) != typeid(y)) return at + "kinds";
        if (x.getTexture() != y.getTexture() || !(x.getColor() == y.getColor())) return at + "texture or colour";
        // The null result of a cast skips the comparison for items of another kind. Kinds without
        // a branch of their own are compared by texture and colour alone.
        const auto* rx = dynamic_cast<const DrawQueueItemTexturedRect*>(&x);
        const auto* ry = dynamic_cast<const DrawQueueItemTexturedRect*>(&y);
        if (rx && !(rx->getDest() == ry->getDest() && rx->getSrc() == ry->getSrc())) return at + "rectangles";
        const auto* tx = dynamic_cast<const DrawQueueItemText*>(&x);
        const auto* ty = dynamic_cast<const DrawQueueItemText*>(&y);
        if (tx && !(tx->getKey() == ty->getKey() && tx->getPoint() == ty->getPoint())) return at + "texts";
        const auto* fx = dynamic_cast<const DrawQueueItemFilledRect*>(&x);
        if (fx && !(fx->getRect() == dynamic_cast<const DrawQueueItemFilledRect*>(&y)->getRect()))
            return at + "filled rectangles";
    }
    return "";
}

TEST_F(UIItemTest, AWidgetDrawnFrameAfterFrameRecordsWhatAFreshWidgetRecordsAfterEachChange)
{
    // A cell that changed nothing records its last frame again: after each change, in the frame of
    // the change and in the next, it must record what a widget made just then records.
    importFiveFont();
    // This one widget goes through all the changes, while a new one is made for comparison after
    // each of them.
    const UIItemPtr w = cell();
    w->setItem(Item::create(Coins, 2));
    const auto type = [](uint16 id) { return g_things.getThingType(id, ThingCategory::Item); };
    // Moves the clock forward by ms; updateTo wants microseconds.
    const auto tick = [](int ms) { g_clock.updateTo((g_clock.millis() + ms) * 1000); };
    // Most settings are followed by their opposite, so turning something off is tested as well as
    // turning it on. The order counts: the steps on the type Animated need the animated item set
    // before them.
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"nothing", [] {}},
        {"count", [&] { w->setItemCount(30); }},
        {"item id", [&] { w->setItemId(Plain); }},
        {"another item", [&] { w->setItem(Item::create(Coins, 12)); }},
        {"size", [&] { w->resize(40, 36); }},
        {"place", [&] { w->move(50, 60); }},
        {"padding", [&] { w->setPadding(4); }},
        {"colour", [&] { w->setColor(Color(1.0f, 0.0f, 0.0f, 1.0f)); }},
        {"tint of the item itself", [&] { w->getItem()->setColor(Color(0.0f, 1.0f, 0.0f, 1.0f)); }},
        {"opacity", [&] { w->setOpacity(0.5f); }},
        {"opaque again", [&] { w->setOpacity(1.0f); }},
        {"virtual", [&] { w->setVirtual(true); }},
        {"count hidden", [&] { w->setShowCount(false); }},
        {"count shown", [&] { w->setShowCount(true); }},
        {"id shown", [&] { w->setShowId(true); }},
        {"id hidden", [&] { w->setShowId(false); }},
        {"item hidden", [&] { w->setItemVisible(false); }},
        {"item shown", [&] { w->setItemVisible(true); }},
        {"font", [&] { w->setFont("five"); }},
        {"text cache let go", [] { g_textCache.clear(); }},
        {"background", [&] { w->setBackgroundColor(Color(0.0f, 0.0f, 1.0f, 1.0f)); }},
        {"no background", [&] { w->setBackgroundColor(Color::alpha); }},
        {"border", [&] { w->setBorderWidth(1); }},
        {"no border", [&] { w->setBorderWidth(0); }},
        {"text", [&] { w->setText("x"); }},
        {"no text", [&] { w->setText(""); }},
        {"shader", [&] { w->setItemShader("glow"); }},
        {"no shader", [&] { w->setItemShader(""); }},
        {"type's opacity", [&] { type(Coins)->setOpacity(0.5f); }},
        {"type becomes chargeable", [&] { w->setItemId(Board), type(Board)->setAttribute(ThingAttr::Chargeable, true); }},
        {"animated item", [&] { w->setItem(Item::create(Animated, 1)); }},
        {"item's position", [&] { w->getItem()->setPosition(Position(101, 100, 7)); }},
        {"animation phase", [&] { tick(500); }},
        {"textures let go", [&] { type(Animated)->unloadTextures(); }},
        {"textures rebuilt by another drawer", [&] {
             // As the phases are asked for here, the textures exist again before the widget draws,
             // and only their being different ones tells it that its last frame is out of date.
             type(Animated)->unloadTextures();
             for (int phase = 0; phase < type(Animated)->getAnimationPhases(); ++phase)
                 type(Animated)->getTexture(phase);
             tick(1);
         }},
        {"sprites loaded again", [] { EXPECT_TRUE(g_sprites.loadSpr("/world.spr")); }},
        {"item types loaded again",
         [&] {
             // The widget goes on holding its item while the types behind it are replaced, so
             // nothing remembered from the old types may be recorded.
             unload();
             EXPECT_TRUE(load(m_sandbox));
         }},
        {"stack after the reload", [&] { w->setItem(Item::create(Coins, 40)); }},
        // Its count and id are written in the rectangle held to the layouts' range.
        {"place at the low end of the int range",
         [&] { w->setRect(Rect::fromCorners(INT_MIN, INT_MIN, INT_MIN + 1, INT_MIN + 1)); }},
        {"size of the whole int range", [&] { w->setRect(Rect::fromCorners(INT_MIN, INT_MIN, INT_MAX, INT_MAX)); }},
        {"id shown there", [&] { w->setShowId(true); }},
    };
    for (const auto& [what, change] : changes) {
        // Applied before the fresh widget is made, because that copies the settings w has after
        // the change.
        change();
        // The fresh widget shows the same item in the same way.
        const UIItemPtr fresh = make<UIItem>(w->getRect());
        // The shader goes before the item: setItem hands the widget's shader to the item, and both
        // widgets share that item, so w's item would otherwise be given the wrong one.
        fresh->setItemShader(w->getItemShader());
        fresh->setItem(w->getItem());
        // One side stands for all four here, since the changes set the padding with setPadding
        // only; the border width below is read in the same way.
        fresh->setPadding(w->getPaddingTop());
        fresh->setColor(w->getColor());
        fresh->setOpacity(w->getOpacity());
        fresh->setFont(w->getFont());
        fresh->setShowCount(w->isShowingCount());
        fresh->setShowId(w->isShowingId());
        fresh->setItemVisible(w->isItemVisible());
        fresh->setBackgroundColor(w->getBackgroundColor());
        fresh->setBorderWidth(w->getBorderTopWidth());
        fresh->setText(w->getText());
        // Recorded once and used for both frames, as nothing changes between them.
        const DrawQueuePtr expected = record(fresh);
        for (const char* frame : {"frame of the change", "next frame"})
            EXPECT_EQ(recordingDifference(record(w), expected), "") << what << ", " << frame;
    }
    g_fonts.clearFonts();
}

TEST_F(UIItemTest, StyleKeysApplyInOrderAndAWrongFormIsReported)
{
    const UIItemPtr w = cell();
    // Checked before any style is applied, so this is the widget's default.
    EXPECT_TRUE(w->isDraggable());
    w->applyStyle(style("UIItem\n  item-count: 3\n  item-id: " + std::to_string(Coins) +
                        "\n  item-visible: false\n  virtual: true\n  show-id: true\n  shader: glow"));
    EXPECT_EQ(w->getItemId(), Coins);
    EXPECT_EQ(w->getItemCount(), 1); // the count came before there was an item
    EXPECT_FALSE(w->isItemVisible());
    EXPECT_TRUE(w->isVirtual());
    EXPECT_TRUE(w->isShowingId());
    EXPECT_EQ(w->getItem()->getShader(), "glow");

    // Only the words true and false pass for a bool, so yes and 1 fail, as does 1.5 for a whole
    // number.
    for (const char* bad : {"item-id: coins", "item-count: 1.5", "virtual: yes", "show-id: 1"}) {
        // Empties the log, so the message found below belongs to this style.
        logged();
        w->applyStyle(style(std::string("UIItem\n  ") + bad + "\n  shader: after"));
        EXPECT_THAT(logged(), testing::Contains(testing::HasSubstr("failed to apply style"))) << bad;
        // The shader key stands after the bad one and is not reached, so glow from the first style
        // stays.
        EXPECT_EQ(w->getItem()->getShader(), "glow") << bad;
    }
}

TEST_F(UIItemTest, IdsBeyondTheItemTypesGiveEmptyItemsThatDrawNothing)
{
    std::vector<UIItemPtr> cells;
    for (int i = 0; i < 200; ++i) {
        const UIItemPtr w = cell();
        // The first 197 cells take the ids from Last + 1 to Last + 197. The remaining three take
        // 65535, 70000 and -1, of which the last two do not fit into 16 bits.
        w->setItemId(i < 197 ? Last + 1 + i : std::vector<int>{65535, 70000, -1}[i - 197]);
        w->setItemCount(50);
        cells.push_back(w);
    }
    // The check runs after all the cells are made, so every item is drawn while the others exist.
    for (const UIItemPtr& w : cells) {
        // An unknown id still leaves an item in the widget, one that reports id 0, whereas setting
        // the id 0 itself leaves none. Even a count of 50 is not written for it.
        ASSERT_NE(w->getItem(), nullptr);
        EXPECT_EQ(w->getItemId(), 0);
        EXPECT_EQ(record(w)->size(), 0u);
    }
}

} // namespace
