// The horizontal and vertical boxes: placement along the axis (also reversed, with negative spacing,
// margins, paddings and a virtual offset), fixed-size children placed by their text alignment,
// hidden children, and fit-children through deferred events.
#include "UITest.h"

#include <framework/ui/UIHorizontalLayout.h>
#include <framework/ui/UIVerticalLayout.h>

namespace {

// The rectangle with x and y exchanged: a vertical box is a horizontal one seen this way.
Rect transposed(const Rect& r)
{
    return Rect::fromCorners(r.top(), r.left(), r.bottom(), r.right());
}

class BoxLayout : public UITest
{
protected:
    // A parent with children a, b, c of the widths 10, 20, 30 along the axis (height 5 across it),
    // laid out by a box of that axis.
    void makeBox(bool vertical, const Rect& parentRect)
    {
        m_vertical = vertical;
        parent = make("parent");
        parent->setRect(see(parentRect));
        if (vertical) {
            vbox = stdext::make_shared_object<UIVerticalLayout>(parent);
            parent->setLayout(vbox);
        } else {
            hbox = stdext::make_shared_object<UIHorizontalLayout>(parent);
            parent->setLayout(hbox);
        }
        const int widths[] = {10, 20, 30};
        for (int i = 0; i < 3; ++i) {
            children[i] = makeChild(parent, std::string(1, char('a' + i)));
            children[i]->setRect(see(Rect(0, 0, widths[i], 5)));
        }
    }
    UIBoxLayout& box() { return m_vertical ? static_cast<UIBoxLayout&>(*vbox) : *hbox; }
    void setReversed(bool reversed)
    {
        if (m_vertical)
            vbox->setAlignBottom(reversed);
        else
            hbox->setAlignRight(reversed);
    }
    // Written for the horizontal box; the vertical box gets it transposed.
    Rect see(const Rect& r) const { return m_vertical ? transposed(r) : r; }
    Rect seen(const UIWidgetPtr& w) const { return see(w->getRect()); }

    UIWidgetPtr parent;
    UIWidgetPtr children[3];
    UIHorizontalLayoutPtr hbox;
    UIVerticalLayoutPtr vbox;
    bool m_vertical = false;
};

TEST_F(BoxLayout, ChildrenFollowOneAnotherAlongTheAxis)
{
    // Written as the horizontal box sees them; b has margins left 3, right 4, top 6, bottom 2 (the
    // vertical box gets top 3, bottom 4, left 6, right 2).
    const struct
    {
        const char* name;
        bool reversed;
        int spacing, padding;
        bool margins;
        Point offset;
        Rect a, b, c;
    } cases[] = {
        {"plain",
         false,
         5,
         0,
         false,
         {},
         Rect::fromCorners(0, 0, 9, 49),
         Rect::fromCorners(15, 0, 34, 49),
         Rect::fromCorners(40, 0, 69, 49)},
        // The far column stays free and neighbours are as far apart as left to right.
        {"reversed",
         true,
         5,
         0,
         false,
         {},
         Rect::fromCorners(29, 0, 38, 49),
         Rect::fromCorners(44, 0, 63, 49),
         Rect::fromCorners(69, 0, 98, 49)},
        {"negative spacing",
         false,
         -5,
         0,
         false,
         {},
         Rect::fromCorners(0, 0, 9, 49),
         Rect::fromCorners(5, 0, 24, 49),
         Rect::fromCorners(20, 0, 49, 49)},
        // Across the axis b is shrunk by its margins and moved by half their sum.
        {"margins, padding, offset",
         false,
         5,
         2,
         true,
         {5, 7},
         Rect::fromCorners(-3, -5, 6, 40),
         Rect::fromCorners(15, -1, 34, 36),
         Rect::fromCorners(44, -5, 73, 40)},
        {"reversed with margins",
         true,
         5,
         2,
         true,
         {},
         Rect::fromCorners(20, 2, 29, 47),
         Rect::fromCorners(38, 6, 57, 43),
         Rect::fromCorners(67, 2, 96, 47)},
    };
    for (const bool vertical : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (vertical ? " (vertical)" : " (horizontal)"));
            makeBox(vertical, Rect(0, 0, 100, 50));
            const UIWidgetPtr& b = children[1];
            if (c.margins) {
                b->setMarginLeft(vertical ? 6 : 3);
                b->setMarginRight(vertical ? 2 : 4);
                b->setMarginTop(vertical ? 3 : 6);
                b->setMarginBottom(vertical ? 4 : 2);
            }
            parent->setPadding(c.padding);
            parent->setVirtualOffset(vertical ? Point(c.offset.y, c.offset.x) : c.offset);
            box().setSpacing(c.spacing);
            setReversed(c.reversed);
            EXPECT_EQ(seen(children[0]), c.a);
            EXPECT_EQ(seen(children[1]), c.b);
            EXPECT_EQ(seen(children[2]), c.c);
            parent->destroy();
            poll();
        }
    }
}

TEST_F(BoxLayout, FixedSizeChildrenArePlacedAcrossByTheirTextAlignment)
{
    // A 10 x 10 child with margins 2 before and 3 after across the axis, in a padding rectangle 50
    // across (0..49): the horizontal box knows top, bottom and centre; the vertical box only left.
    const struct
    {
        bool vertical;
        Fw::AlignmentFlag align;
        int start; // across the axis
    } cases[] = {
        {false, Fw::AlignBottomCenter, 36}, // ends at 49 - 3 - 1
        {false, Fw::AlignBottomLeft, 36},   {false, Fw::AlignTopCenter, 2},
        {false, Fw::AlignTopLeft, 2},       {false, Fw::AlignLeftCenter, 17}, // (50 - 2 - 10 - 3) / 2
        {false, Fw::AlignCenter, 17},       {true, Fw::AlignLeftCenter, 2},
        {true, Fw::AlignTopLeft, 2},        {true, Fw::AlignRightCenter, 17}, // right is not told apart: centred
        {true, Fw::AlignBottomRight, 17},   {true, Fw::AlignCenter, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.vertical ? "vertical " : "horizontal ") << c.align);
        makeBox(c.vertical, Rect(0, 0, 100, 50));
        const UIWidgetPtr& a = children[0];
        a->setTextAlign(c.align);
        a->setFixedSize(true);
        if (c.vertical) {
            a->setMarginLeft(2);
            a->setMarginRight(3);
        } else {
            a->setMarginTop(2);
            a->setMarginBottom(3);
        }
        a->setRect(see(Rect(0, 0, 10, 10))); // the layout follows later
        poll();
        EXPECT_EQ(seen(a), Rect(0, c.start, 10, 10));
        parent->destroy();
        poll();
    }

    // Taller than the room: never above the padding rectangle's top.
    makeBox(false, Rect(0, 0, 100, 50));
    children[0]->setRect(Rect(0, 0, 10, 80));
    for (const Fw::AlignmentFlag align : {Fw::AlignBottom, Fw::AlignCenter}) {
        children[0]->setTextAlign(align);
        children[0]->setFixedSize(true);
        EXPECT_EQ(children[0]->getRect(), Rect(0, 0, 10, 80)) << align;
    }
}

TEST_F(BoxLayout, HiddenChildrenTakeNoRoomAndKeepTheirRectangle)
{
    makeBox(false, Rect(0, 0, 100, 50));
    children[1]->hide();
    children[1]->setRect(Rect(500, 500, 7, 7));
    hbox->setSpacing(1);
    EXPECT_EQ(children[1]->getRect(), Rect(500, 500, 7, 7));
    EXPECT_EQ(children[2]->getRect(), Rect(11, 0, 30, 50));
}

TEST_F(BoxLayout, FitChildrenResizesTheParentLaterAlongTheAxis)
{
    for (const bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        makeBox(vertical, Rect(10, 20, 100, 50));
        parent->setPaddingLeft(vertical ? 6 : 3);
        parent->setPaddingRight(vertical ? 8 : 4);
        parent->setPaddingTop(vertical ? 3 : 6);
        parent->setPaddingBottom(vertical ? 4 : 8);
        box().setSpacing(5);
        children[1]->setMarginLeft(vertical ? 0 : 1);
        children[1]->setMarginTop(vertical ? 1 : 0);
        poll();

        box().setFitChildren(true);
        EXPECT_EQ(seen(parent), Rect(10, 20, 100, 50)) << "applied inside the pass";
        poll();
        // 3 + 4 paddings, 10 + 5, 1 + 20 + 5, 30 + 5 of the children, less one spacing.
        EXPECT_EQ(seen(parent), Rect(10, 20, 78, 50));
        EXPECT_EQ(g_dispatcher.queuedCount(), 0u);
        box().update();
        EXPECT_EQ(g_dispatcher.queuedCount(), 0u) << "a settled layout posts nothing";

        // Without a visible child only the paddings, less one spacing, remain.
        for (const UIWidgetPtr& child : children)
            child->hide();
        poll();
        EXPECT_EQ(seen(parent).width(), 3 + 4 - 5);
        parent->destroy();
        poll();
    }
}

TEST_F(BoxLayout, FitChildrenEventsAreNotFolded)
{
    makeBox(false, Rect(0, 0, 100, 50));
    hbox->setSpacing(5);
    poll();
    setGlobalObject("parent", parent);
    run("widths = {} function parent.onLayoutUpdate(self) widths[#widths + 1] = self:getWidth() end");

    hbox->setFitChildren(true);  // asks for 70
    parent->setPaddingRight(10); // moves no child, asks for 80
    EXPECT_EQ(g_dispatcher.queuedCount(), 2u);
    poll();
    // Each event applied its own width, in posting order (the first one's pass asked for 80 again).
    EXPECT_EQ(eval("return table.concat(widths, ' ')"), "100 100 70 80");
}

} // namespace
