// Carrying input down the tree: the widgets collected under the pointer for moves and for presses,
// the focus chain of the key events with its repeat delay, and reordering the children.
#include "UITest.h"

namespace {

// One small tree serves the tests: overlapping siblings for the pointer, a grandchild for depth.
// Ids are compared as text, in the order in which the widgets were collected.
class WidgetInput : public UITest
{
public:
    // p (0,0 100x100, padding 10) holds c1 (20,20 30x30) and, above it, c2 (30,30 30x30) holding g
    // (35,35 5x5).
    void SetUp() override
    {
        UITest::SetUp();
        p = make("p");
        p->setRect(Rect(0, 0, 100, 100));
        // The padding leaves 10 to 89 as the inner area, so (5, 5) lies in p but outside the part
        // where moves are collected.
        p->setPadding(10);
        c1 = makeChild(p, "c1", Rect(20, 20, 30, 30));
        c2 = makeChild(p, "c2", Rect(30, 30, 30, 30));
        g = makeChild(c2, "g", Rect(35, 35, 5, 5));
    }

    std::string moveList(const Point& pos)
    {
        UIWidgetList widgets;
        // The walk reports true even where it collects nothing, as at (150, 5).
        EXPECT_TRUE(p->propagateOnMouseMove(pos, Point(1, 1), widgets));
        return ids(widgets);
    }
    std::string pressList(const Point& pos)
    {
        UIWidgetList widgets;
        // The answer is left unchecked here because it depends on phantoms; the end of the pointer
        // test looks at it.
        p->propagateOnMouseEvent(pos, widgets);
        return ids(widgets);
    }

    UIWidgetPtr p, c1, c2, g;
};

// A move goes into every branch under the pointer, lower sibling first. A press goes down the
// topmost branch that takes it and leaves the siblings below out.
TEST_F(WidgetInput, PointerCollectsEveryBranchForMovesAndTheTopmostTakerForPresses)
{
    const struct
    {
        const char* name;
        std::function<void(WidgetInput&)> setup;
        Point pos;
        // A child comes before its parent. At (36, 36) c1 covers 20 to 49, c2 30 to 59 and g 35 to
        // 39, so moves give "c1 g c2 p" and presses "g c2 p".
        const char* moves;
        // A phantom c2 is listed but does not end the search, so at (45, 45) c1 follows it. With g
        // hit, the branch counts as taken and c1 stays out. p is listed even at (150, 5): it does
        // not test the position against its own rectangle.
        const char* presses;
    } cases[] = {
        {"overlapping branches", [](WidgetInput&) {}, {36, 36}, "c1 g c2 p", "g c2 p"},
        {"upper sibling alone", [](WidgetInput&) {}, {55, 55}, "c2 p", "c2 p"},
        {"both siblings, no grandchild", [](WidgetInput&) {}, {45, 45}, "c1 c2 p", "c2 p"},
        {"phantom without a hit child", [](WidgetInput& t) { t.c2->setPhantom(true); }, {45, 45}, "c1 c2 p", "c2 c1 p"},
        {"phantom with a hit child", [](WidgetInput& t) { t.c2->setPhantom(true); }, {36, 36}, "c1 g c2 p", "g c2 p"},
        {"padding band", [](WidgetInput&) {}, {5, 5}, "", "p"},
        {"on the edge of the padding", [](WidgetInput&) {}, {10, 10}, "p", "p"},
        {"outside", [](WidgetInput&) {}, {150, 5}, "", "p"},
        {"disabled upper", [](WidgetInput& t) { t.c2->disable(); }, {36, 36}, "c1 p", "c1 p"},
        {"hidden upper", [](WidgetInput& t) { t.c2->hide(); }, {36, 36}, "c1 p", "c1 p"},
        {"locked lower", [](WidgetInput& t) { t.p->lockChild(t.c1); }, {36, 36}, "c1 p", "c1 p"},
        // Only the children's own flags count: a disabled parent still collects its children.
        {"disabled parent", [](WidgetInput& t) { t.p->disable(); }, {36, 36}, "c1 g c2 p", "g c2 p"},
        {"empty rectangle child",
         [](WidgetInput& t) { t.g->setRect(Rect(36, 36, 0, 0)); },
         {36, 36},
         "c1 c2 p",
         "c2 p"},
    };
    for (const auto& c : cases) {
        c.setup(*this);
        EXPECT_EQ(moveList(c.pos), c.moves) << c.name;
        EXPECT_EQ(pressList(c.pos), c.presses) << c.name;
        // Undoes every kind of setup, whichever one ran, because the rows share one tree and a
        // leftover flag would change the next row.
        p->unlockChild(c1);
        for (const UIWidgetPtr& w : {p, c2})
            w->setEnabled(true);
        c2->setVisible(true);
        c2->setPhantom(false);
        g->setRect(Rect(35, 35, 5, 5));
    }
    // A phantom answers only for its children.
    p->setPhantom(true);
    // Only the two return values matter here, so both calls may add to the same list.
    UIWidgetList widgets;
    EXPECT_FALSE(p->propagateOnMouseEvent(Point(5, 5), widgets));
    EXPECT_TRUE(p->propagateOnMouseEvent(Point(36, 36), widgets));
}

// A key starts at the deepest focused widget and climbs to p until a handler answers true.
TEST_F(WidgetInput, KeysWalkTheFocusChainDeepestFirstWithTheRepeatDelay)
{
    openJournal();
    // c21 listens like the others but never has the focus, so an entry from it would show that the
    // walk left the chain.
    const UIWidgetPtr c21 = makeChild(c2, "c21");
    p->focusChild(c2, Fw::ActiveFocusReason);
    c2->focusChild(g, Fw::ActiveFocusReason);
    for (const UIWidgetPtr& w : {p, c1, c2, g, c21})
        setGlobalObject(w->getId(), w);
    run("for _, w in ipairs({ p, c1, c2, g, c21 }) do"
        " listen(w, 'onKeyText', 'onKeyDown', 'onKeyPress', 'onKeyUp') end");

    // No handler answers true, so the walk reaches p and returns false. The journal shows the key
    // as 65 and shift as 4.
    EXPECT_FALSE(p->propagateOnKeyDown(Fw::KeyA, Fw::ModifierShift));
    EXPECT_EQ(journal(), "g onKeyDown 65 4; c2 onKeyDown 65 4; p onKeyDown 65 4");
    answer("c2.onKeyUp", "true");
    // c2 answers true: the walk stops there, p hears nothing and the caller gets true.
    EXPECT_TRUE(p->propagateOnKeyUp(Fw::KeyA, 0));
    EXPECT_EQ(journal(), "g onKeyUp 65 0; c2 onKeyUp 65 0");
    EXPECT_FALSE(p->propagateOnKeyText("x"));
    EXPECT_EQ(journal(), "g onKeyText x; c2 onKeyText x; p onKeyText x");

    // A held key reaches only the widgets whose own delay has passed; a first press reaches all.
    c2->setAutoRepeatDelay(100);
    const struct
    {
        // c2 repeats from 100 on, while g and p keep their default delay, which has not passed at
        // 300 but has at 500. Ticks of 0 are the first press and skip the delay.
        int ticks;
        const char* entries;
    } repeats[] = {
        {0, "g onKeyPress 65 0 0; c2 onKeyPress 65 0 0; p onKeyPress 65 0 0"},
        {30, ""},
        {100, "c2 onKeyPress 65 0 100"},
        {300, "c2 onKeyPress 65 0 300"},
        {500, "g onKeyPress 65 0 500; c2 onKeyPress 65 0 500; p onKeyPress 65 0 500"},
    };
    for (const auto& r : repeats) {
        p->propagateOnKeyPress(Fw::KeyA, 0, r.ticks);
        EXPECT_EQ(journal(), r.entries) << r.ticks;
    }

    // A disabled or hidden focused child ends the chain above it.
    c2->disable();
    // g is below the cut, so it drops out together with c2.
    p->propagateOnKeyText("y");
    EXPECT_EQ(journal(), "p onKeyText y");
    c2->enable();

    // A handler that destroys its own widget and the chain below: the walk goes on above.
    run("g.onKeyText = function(self) c2:destroyChildren() end");
    // The new handler replaced g's journalling one, so g leaves no entry although it ran. It
    // returns nothing, which does not stop the walk.
    EXPECT_FALSE(p->propagateOnKeyText("z"));
    EXPECT_EQ(journal(), "c2 onKeyText z; p onKeyText z");
    EXPECT_TRUE(logged().empty());
}

// A list is taken only if it names every child exactly once. Otherwise it is refused whole, with
// one error, and nothing moves.
TEST_F(WidgetInput, ReorderTakesOnlyAPermutationOfTheChildren)
{
    const UIWidgetPtr c3 = makeChild(p, "c3");
    const UIWidgetPtr stranger = make("stranger");
    setGlobalObject("p", p);
    setGlobalObject("stranger", stranger);
    const struct
    {
        const char* list;
        bool valid;
        // The rows build on each other: after the first one the order is c3 c1 c2, and each
        // refused list must leave it so until the last row.
        const char* order;
    } cases[] = {
        {"{ p.c3, p.c1, p.c2 }", true, "c3 c1 c2"},        {"{ p.c3, p.c1 }", false, "c3 c1 c2"},
        {"{ p.c3, p.c1, p.c2, p.c2 }", false, "c3 c1 c2"}, {"{ p.c3, p.c3, p.c2 }", false, "c3 c1 c2"},
        {"{ p.c3, stranger, p.c2 }", false, "c3 c1 c2"},   {"{ p.c3, nil, p.c2 }", false, "c3 c1 c2"},
        {"{ p.c3, 'c1', p.c2 }", false, "c3 c1 c2"},       {"{}", false, "c3 c1 c2"},
        {"{ p.c2, p.c1, p.c3 }", true, "c2 c1 c3"},
    };
    for (const auto& c : cases) {
        run(std::string("p:reorderChildren(") + c.list + ")");
        EXPECT_EQ(ids(p->getChildren()), c.order) << c.list;
        const std::vector<std::string> lines = logged();
        if (c.valid) {
            EXPECT_TRUE(lines.empty()) << c.list;
        } else {
            ASSERT_EQ(lines.size(), 1u) << c.list;
            EXPECT_THAT(lines[0], ::testing::HasSubstr("Invalid parameter for reorderChildren"));
        }
        // Checked after refused lists too, so that a half-done reorder cannot leave a child
        // detached.
        for (const UIWidgetPtr& child : p->getChildren())
            EXPECT_EQ(child->getParent(), p);
    }
    // Indexes count from 1. The order is now c2 c1 c3; c2 was last before, so it must have lost
    // that state as well as gained the first one.
    EXPECT_TRUE(p->getChildByIndex(1)->isFirst());
    EXPECT_TRUE(p->getChildByIndex(2)->isMiddle());
    EXPECT_TRUE(c3->isLast());
    EXPECT_FALSE(c2->isLast());
}

} // namespace
