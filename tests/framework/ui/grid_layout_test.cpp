// The grid: cells row after row with margins and the virtual offset, hidden children, auto-spacing,
// flow (also when the step of spacing + cell width is not positive), the line limit, odd cell sizes
// and fit-children.
#include "UITest.h"

#include <framework/ui/UIGridLayout.h>

namespace {

class GridLayout : public UITest
{
protected:
    // A 100 x 100 parent with `count` children ("c1", "c2", ...), each first put at (500, 500).
    void makeGrid(int count)
    {
        parent = make("parent");
        parent->setRect(Rect(0, 0, 100, 100));
        grid = stdext::make_shared_object<UIGridLayout>(parent);
        parent->setLayout(grid);
        children.clear();
        for (int i = 1; i <= count; ++i)
            children.push_back(makeChild(parent, "c" + std::to_string(i)));
        // Moved away after the grid placed them (each addition updates it); the grid hears of it later.
        for (const UIWidgetPtr& child : children)
            child->setRect(kAway);
    }
    // The top-left corners of the children, "x,y" joined by blanks ("-" for one left away).
    std::string corners() const
    {
        std::string text;
        for (const UIWidgetPtr& child : children) {
            const Rect& r = child->getRect();
            text += text.empty() ? "" : " ";
            text += r == kAway ? "-" : std::to_string(r.x()) + "," + std::to_string(r.y());
        }
        return text;
    }

    static constexpr Rect kAway{500, 500, 7, 7};
    UIWidgetPtr parent;
    UIGridLayoutPtr grid;
    std::vector<UIWidgetPtr> children;
};

TEST_F(GridLayout, CellsFillRowAfterRow)
{
    makeGrid(5);
    grid->setCellSize(Size(30, 20));
    grid->setCellSpacing(5);
    grid->setNumColumns(3);
    EXPECT_EQ(corners(), "0,0 35,0 70,0 0,25 35,25");
    EXPECT_EQ(children[4]->getRect(), Rect(35, 25, 30, 20));

    // Margins shrink the child inside its cell; size and alignment of the child play no part.
    children[1]->setMarginLeft(1);
    children[1]->setMarginRight(2);
    children[1]->setMarginTop(3);
    children[1]->setMarginBottom(4);
    children[1]->setFixedSize(true);
    EXPECT_EQ(children[1]->getRect(), Rect::fromCorners(36, 3, 62, 15));

    // A hidden child takes no cell and keeps its rectangle; the offset shifts every cell.
    children[0]->hide();
    children[0]->setRect(kAway);
    parent->setPadding(2);
    parent->setVirtualOffset(Point(3, 4));
    EXPECT_EQ(corners(), "- 0,1 34,-2 69,-2 -1,23");
}

TEST_F(GridLayout, AutoSpacingFlowAndTheLineLimit)
{
    const struct
    {
        const char* name;
        int width; // of the parent
        int columns, lines, spacing;
        bool flow, autoSpacing;
        const char* corners;
        int storedColumns, storedLines;
    } cases[] = {
        // (100 - 3 * 30) / 2 = 5 between columns and between rows.
        {"auto-spacing", 100, 3, 0, 0, false, true, "0,0 35,0 70,0 0,25 35,25 70,25 0,50", 3, 0},
        {"auto-spacing, one column", 100, 1, 0, 9, false, true, "0,0 0,29 0,58 0,87 0,116 0,145 0,174", 1, 0},
        // (5 + 100) / (5 + 30) columns; lines rounded up over all seven children.
        {"flow", 100, 1, 0, 5, true, false, "0,0 35,0 70,0 0,25 35,25 70,25 0,50", 3, 3},
        {"flow, narrower", 69, 1, 0, 5, true, false, "0,0 35,0 0,25 35,25 0,50 35,50 0,75", 2, 4},
        // Narrower than one cell: one column for the pass, the stored numbers stay.
        {"flow, narrower than a cell", 20, 4, 2, 5, true, false, "0,0 0,25 0,50 0,75 0,100 0,125 0,150", 4, 2},
        // A step of spacing + cell width that is not positive keeps the stored columns.
        {"flow, zero step", 100, 2, 0, -30, true, false, "0,0 0,0 0,-10 0,-10 0,-20 0,-20 0,-30", 2, 0},
        {"flow, negative step", 100, 2, 0, -40, true, false, "0,0 -10,0 0,-20 -10,-20 0,-40 -10,-40 0,-60", 2, 0},
        {"line limit", 100, 3, 2, 5, false, false, "0,0 35,0 70,0 0,25 35,25 70,25 -", 3, 2},
        {"no columns, line limit", 100, 0, 1, 5, false, false, "0,0 - - - - - -", 0, 1},
        {"no columns", 100, 0, 0, 5, false, false, "0,0 0,25 0,50 0,75 0,100 0,125 0,150", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeGrid(7);
        grid->disableUpdates();
        parent->setWidth(c.width);
        grid->setCellSize(Size(30, 20));
        grid->setNumColumns(c.columns);
        grid->setNumLines(c.lines);
        grid->setCellSpacing(c.spacing);
        grid->setFlow(c.flow);
        if (c.autoSpacing) grid->applyStyle(style("Grid\n  auto-spacing: true"));
        grid->enableUpdates();
        grid->update();
        EXPECT_EQ(corners(), c.corners);
        EXPECT_EQ(grid->getNumColumns(), c.storedColumns);
        EXPECT_EQ(grid->getNumLines(), c.storedLines);
        EXPECT_EQ(grid->getCellSpacing(), c.spacing);
        parent->destroy();
        poll();
    }
}

TEST_F(GridLayout, ZeroAndNegativeCellSizesGiveEmptyCells)
{
    makeGrid(2);
    grid->setNumColumns(2);
    grid->setCellSize(Size(0, 0));
    EXPECT_EQ(children[1]->getRect(), Rect::fromCorners(0, 0, -1, -1));
    grid->setCellSize(Size(-10, -10));
    EXPECT_EQ(children[1]->getRect(), Rect::fromCorners(-10, 0, -21, -11));
    grid->setFlow(true); // no cell width to divide the room by: the columns stay
    EXPECT_EQ(grid->getNumColumns(), 2);
}

TEST_F(GridLayout, FitChildrenSetsTheParentsHeightLater)
{
    makeGrid(4);
    parent->setPaddingTop(3);
    parent->setPaddingBottom(4);
    grid->setCellSize(Size(30, 20));
    grid->setCellSpacing(5);
    grid->setNumColumns(3);
    grid->applyStyle(style("Grid\n  fit-children: true"));
    EXPECT_EQ(parent->getHeight(), 100);
    poll();
    // Two rows: 25 + 20 below the top padding.
    EXPECT_EQ(parent->getRect(), Rect(0, 0, 100, 3 + 45 + 4));

    for (const UIWidgetPtr& child : children)
        child->hide();
    poll();
    EXPECT_EQ(parent->getRect(), Rect(0, 0, 100, 3 + 4));
}

} // namespace
