// The creature widget as scripts and style files make it, on a client started as the program starts
// it: its creature and outfit built key by key, its defaults, the turning by the clock, and where and
// how large the outfit lands, read back from the draw queue.
#include <client/Client.h>
#include <client/view/UICreature.h>
#include <client/world/Creature.h>
#include <framework/core/EventDispatcher.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/markup/ZUMLDocument.h>
#include <framework/ui/UIManager.h>
#include <gmock/gmock.h>
#include <support/GameTestState.h>
#include <support/LogLines.h>
#include <support/NameFont.h>
#include <support/OutfitTypes.h>

using namespace outfittest;
using ::testing::HasSubstr;

namespace {

constexpr int kWidgetLooks = 131;

// Runs the widget on a started client with real looks loaded. Tests build a widget with styled()
// or from a script, change it, and either read its state or call drawn(), which records one draw
// into a new global queue and returns the rectangles. The client, the UI, the fonts and the game
// are global, so whatever SetUp starts is taken down again after each test.
class UICreatureTest : public OutfitTypesTest
{
protected:
    void SetUp() override
    {
        // g_ui starts last, when the types and the font are in place; styled() needs the root
        // widget it provides.
        OutfitTypesTest::SetUp();
        luaapi::registerFramework();
        Client::init();
        // The client's start empties g_things. The widgets wear looks of real data files, up to 131.
        loadTypes(kWidgetLooks);
        importNameFont(m_sandbox.writeDir());
        g_ui.init(false);
    }
    void TearDown() override
    {
        // The widgets go before the fonts and the client. The dispatcher is polled after the
        // client has ended, so that events still queued run here and not in the next test.
        g_ui.terminate();
        g_fonts.clearFonts();
        Client::terminate();
        g_dispatcher.poll();
        GameTestState::restart(g_game);
        OutfitTypesTest::TearDown();
    }

    // A widget of the markup's keys, under the root.
    UICreaturePtr styled(const std::string& keys)
    {
        // The keys follow the tag line directly, so each needs its indent and its line end. The
        // cast gives null for a widget of another class, which the tests assert against.
        const UIWidgetPtr widget = g_ui.loadUIFromString("UICreature\n" + keys, g_ui.getRootWidget());
        return UICreaturePtr(dynamic_cast<UICreature*>(widget.get()));
    }
    // The rectangles recorded when the widget draws its pane.
    std::vector<Rect> drawn(const UICreaturePtr& widget, Fw::DrawPane pane = Fw::ForegroundPane)
    {
        // A new queue for each call keeps the rectangles of earlier draws out of the result.
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        widget->draw(widget->getRect(), pane);
        std::vector<Rect> rects;
        for (size_t i = 0; i < g_drawQueue->size(); ++i)
            rects.push_back(dynamic_cast<DrawQueueItemTexturedRect*>(g_drawQueue->getItem(i))->getDest());
        return rects;
    }
};

TEST_F(UICreatureTest, StyleKeysBuildOneOutfitAndFaceItSouth)
{
    const UICreaturePtr plain = styled("  outfit-id: 130\n");
    ASSERT_TRUE(plain && plain->getCreature());
    EXPECT_EQ(plain->getCreature()->getOutfit().getId(), 130);
    // Only the id is set, so the comparison also holds every other field to the value a new Outfit
    // has.
    Outfit expected;
    expected.setId(130);
    EXPECT_EQ(plain->getOutfit(), expected) << "the default colours";
    EXPECT_EQ(plain->getDirection(), Kav::South);

    const UICreaturePtr dressed = styled("  scale: 1.5\n  animate: true\n  old-scaling: true\n"
                                         "  outfit-id: 131\n  outfit-head: 1\n  outfit-body: 2\n  outfit-legs: 3\n"
                                         "  outfit-feet: 4\n  outfit-addons: 3\n  outfit-mount: 5\n  outfit-wings: 6\n"
                                         "  outfit-aura: 7\n  outfit-shader: glow\n  outfit-center: true\n");
    ASSERT_TRUE(dressed);
    // The same object is filled further, so that one comparison covers all the outfit keys of the
    // style.
    expected.setId(131);
    expected.setHead(1), expected.setBody(2), expected.setLegs(3), expected.setFeet(4);
    expected.setAddons(3), expected.setMount(5), expected.setWings(6), expected.setAura(7);
    expected.setShader("glow"), expected.setCenter(true);
    EXPECT_EQ(dressed->getOutfit(), expected);
    EXPECT_FLOAT_EQ(dressed->getScale(), 1.5f);
    EXPECT_TRUE(dressed->isAnimating());

    // Each outfit key faces the creature south again; the others leave it.
    const struct
    {
        const char* key;
        Kav::Direction direction;
    } keys[] = {{"outfit-feet: 9", Kav::South}, {"outfit-center: false", Kav::South}, {"animate: false", Kav::West}};
    // The three styles are merged into one widget in turn, so feet 9 from the first is still there
    // after the last. West is set before each, which makes a turn to the south visible.
    for (const auto& k : keys) {
        dressed->setDirection(Kav::West);
        // parseString returns the document; the UICreature node that mergeStyle takes is its first
        // child.
        dressed->mergeStyle(
            ZUMLDocument::parseString(std::string("UICreature\n  ") + k.key, "test.zuml")->children().at(0));
        EXPECT_EQ(dressed->getDirection(), k.direction) << k.key;
    }
    EXPECT_EQ(dressed->getOutfit().getFeet(), 9);
    // The head from the first style survives: a merged key changes the outfit at hand and does not
    // start a new one.
    EXPECT_EQ(dressed->getOutfit().getHead(), 1);
    EXPECT_FALSE(dressed->getOutfit().getCenter());
    EXPECT_FALSE(dressed->isAnimating());

    // Without a style: setCenter dresses a new creature too.
    const UICreaturePtr bare(new UICreature);
    // Set while there is no creature yet, so the South below comes from setCenter.
    bare->setDirection(Kav::North);
    bare->setCenter(true);
    ASSERT_TRUE(bare->getCreature());
    EXPECT_EQ(bare->getDirection(), Kav::South);
    EXPECT_TRUE(bare->getOutfit().getCenter());
    EXPECT_EQ(bare->getOutfit().getId(), 128);
    bare->setFixedCreatureSize(false);
    // Giving up the fixed size shows as scale 0, so a scale read afterwards is no longer a size
    // factor.
    EXPECT_FLOAT_EQ(bare->getScale(), 0.0f);
    EXPECT_FALSE(bare->isFixedCreatureSize());
    // This widget has no parent that would destroy it along with the root.
    bare->destroy();
}

TEST_F(UICreatureTest, ValuesOfTheWrongFormStopTheStyleWithTheCastError)
{
    const struct
    {
        const char* key;
        const char* message;
    } cases[] = {
        {"outfit-head: red", "failed to cast node value 'red' to type 'int'"},
        {"fixed-creature-size: maybe", "failed to cast node value 'maybe' to type 'bool'"},
        {"scale: large", "failed to cast node value 'large' to type 'float'"},
    };
    for (const auto& c : cases) {
        // Made anew before each widget, so the single line expected below is the one from this
        // style.
        LogLines log;
        const UICreaturePtr widget = styled(std::string("  outfit-id: 7\n  ") + c.key + "\n  outfit-body: 9\n");
        ASSERT_TRUE(widget) << c.key;
        const std::vector<std::string> lines = log.newLines();
        ASSERT_EQ(lines.size(), 1u) << c.key;
        EXPECT_THAT(lines[0], HasSubstr(c.message));
        EXPECT_EQ(widget->getOutfit().getId(), 7) << "the keys before stay";
        EXPECT_EQ(widget->getOutfit().getBody(), 0) << "the keys after are not read";
        widget->destroy();
    }
}

TEST_F(UICreatureTest, ScriptsCreateAnEmptyWidgetAndDressIt)
{
    // The getters answer without a creature: the outfit is then the default one with type 128.
    // table.concat takes only strings and numbers, hence tostring around the nil and the booleans.
    EXPECT_EQ(eval("local w = UICreature.create() "
                   "local o = w:getOutfit() "
                   "local r = table.concat({tostring(w:getCreature()), w:getDirection(), w:getScale(), "
                   "tostring(w:isFixedCreatureSize()), tostring(w:isAnimating()), o.type, o.head}, ' ') "
                   "w:destroy() return r"),
              "nil 2 1 true false 128 0");
    // The direction is set before the outfit, so facing south afterwards shows that setOutfit
    // turned the creature.
    run("widget = UICreature.create() widget:setDirection(3) widget:setOutfit({type = 130, head = 5}) "
        "widget:setScale(2) widget:setAutoRotating(true) widget:setAnimate(true) widget:setOldScaling(true)");
    // getGlobal pushes the widget, toObject reads it from the top, and the pop leaves the stack as
    // it was.
    g_lua.getGlobal("widget");
    const UICreaturePtr widget(dynamic_cast<UICreature*>(g_lua.toObject(-1).get()));
    g_lua.pop(1);
    ASSERT_TRUE(widget && widget->getCreature());
    EXPECT_EQ(widget->getOutfit().getId(), 130);
    EXPECT_EQ(widget->getOutfit().getHead(), 5);
    EXPECT_EQ(widget->getDirection(), Kav::South);
    EXPECT_EQ(eval("return widget:getOutfit().type .. ' ' .. widget:getScale()"), "130 2");
    EXPECT_THAT(errorOf("widget:setOutfit(7)"), HasSubstr("attempt to cast a 'number' lua value to 'Outfit'"));
    // The global is cleared too, as it would go on holding the destroyed widget.
    run("widget:destroy() widget = nil");
}

TEST_F(UICreatureTest, OutfitFillsTheWidgetSizeTimesScaleFromThePaddingCorner)
{
    // The padding moves the corner of the drawing from (10, 20) to (14, 24).
    const UICreaturePtr widget = styled("  outfit-id: 1\n  padding: 4\n");
    ASSERT_TRUE(widget);
    widget->setRect(Rect(10, 20, 64, 64));
    // The look's one visible pixel is the top left of its cell, which lies one sprite (32 pixels) right
    // and down of the corner of the two sprites around the outfit.
    EXPECT_EQ(drawn(widget), (std::vector<Rect>{Rect(14 + 32, 24 + 32, 1, 1)}));
    widget->setScale(2);
    // The corner stays at (14, 24); the distance to the pixel grows from 32 to 64 and the pixel
    // from 1 to 2.
    EXPECT_EQ(drawn(widget), (std::vector<Rect>{Rect(14 + 64, 24 + 64, 2, 2)}));
    widget->setFixedCreatureSize(false);
    const std::vector<Rect> hidden = drawn(widget);
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_FALSE(hidden[0].isValid()) << "fitted into an empty rectangle";

    widget->setFixedCreatureSize(true);
    EXPECT_TRUE(drawn(widget, Fw::MapBackgroundPane).empty());
    widget->setCreature(nullptr);
    EXPECT_TRUE(drawn(widget).empty()) << "without a creature only the widget itself";
}

TEST_F(UICreatureTest, AutoRotationTurnsSouthEastNorthWestASecondEach)
{
    FrameMillis clock;
    const UICreaturePtr widget = styled("  outfit-id: 1\n");
    widget->setRect(Rect(0, 0, 64, 64));
    // The direction follows from whole seconds modulo four: 9100 ms is second 9, 9 % 4 = 1, the
    // second in the order, East.
    const struct
    {
        int millis;
        Kav::Direction direction;
    } cases[] = {{0, Kav::South},   {999, Kav::South},  {1000, Kav::East}, {2500, Kav::North},
                 {3999, Kav::West}, {4000, Kav::South}, {9100, Kav::East}};
    for (const bool rotating : {false, true}) {
        widget->setAutoRotating(rotating);
        for (const auto& c : cases) {
            // NorthWest is not part of the rotation, so it can only remain if the draw did not
            // turn the creature.
            widget->setDirection(Kav::NorthWest);
            // The time is set before the draw and the direction read after it, because the turn
            // belongs to the frame drawn at that time.
            clock.at(c.millis);
            drawn(widget);
            EXPECT_EQ(widget->getDirection(), rotating ? c.direction : Kav::NorthWest) << c.millis;
        }
    }
}

TEST_F(UICreatureTest, AScaleFarBeyondTheWidgetDrawsWithoutOverflow)
{
    const UICreaturePtr widget = styled("  outfit-id: 1\n");
    ASSERT_TRUE(widget);
    widget->setRect(Rect(10, 20, 64, 64));
    setGlobalObject("widget", widget);
    // In Lua 0 / 0 is NaN and 1 / 0 is infinity. NaN fails every ordered comparison, so it needs
    // its own case beside the large values. No rectangle is checked, only that each draw
    // completes.
    for (const char* scale : {"1e30", "-1e30", "0 / 0", "1 / 0"}) {
        run(std::string("widget:setScale(") + scale + ")");
        drawn(widget);
    }
}

// A script may place the widget near either end of the int range and scale it far: the outfit's box
// stops at that end, and the outfit stays at the widget's end rather than wrapping round to the other.
TEST_F(UICreatureTest, AFarScaledOutfitOfAWidgetAtAnEndOfTheIntRangeStaysAtThatEnd)
{
    const UICreaturePtr widget = styled("  outfit-id: 1\n");
    ASSERT_TRUE(widget);
    setGlobalObject("widget", widget);
    // The first widget's right edge is 2147483547 + 63 = 2147483610, only 37 short of the largest
    // int; the second starts one above the smallest.
    const struct
    {
        Rect rect;
        const char* scale;
        bool east;
    } cases[] = {{Rect(2147483547, 20, 64, 64), "1e30", true}, {Rect(-2147483647, 20, 64, 64), "-1e30", false}};
    for (const auto& c : cases) {
        widget->setRect(c.rect);
        run(std::string("widget:setScale(") + c.scale + ")");
        const std::vector<Rect> rects = drawn(widget);
        ASSERT_EQ(rects.size(), 1u) << c.scale;
        // Only the side is checked, not the exact place: 1 << 29 is 536870912, far from zero in
        // both directions, so a wrapped coordinate would land beyond the opposite bound.
        EXPECT_EQ(rects[0].left() > (1 << 29), c.east) << rects[0].left();
        EXPECT_EQ(rects[0].left() < -(1 << 29), !c.east) << rects[0].left();
    }
}
} // namespace
