/*
 * Turns grid parameters into child rectangles. Style keys and setters store a value and call
 * update, which runs internalUpdate at once, defers it when a pass is already running, or drops
 * the request while updates are disabled. The pass settles columns and spacing first, then places
 * the visible children by their running index, and last may post a new parent height.
 */
#include <climits>
#include <cmath>
#include <framework/markup/ZUMLNode.h>
#include <framework/ui/UIGridLayout.h>
#include <framework/ui/UIWidget.h>

UIGridLayout::UIGridLayout(UIWidgetPtr parentWidget) : UILayout(std::move(parentWidget)) {}

void UIGridLayout::applyStyle(const ZUMLNodePtr& styleNode)
{
    if (!styleNode) return;
    for (const ZUMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        // Each recognised key requests its own pass, so later keys may re-place children already
        // placed for earlier ones.
        if (tag == "cell-size")
            setCellSize(node->value<Size>());
        else if (tag == "cell-width")
            setCellWidth(node->value<int>());
        else if (tag == "cell-height")
            setCellHeight(node->value<int>());
        else if (tag == "cell-spacing")
            setCellSpacing(node->value<int>());
        else if (tag == "num-columns")
            setNumColumns(node->value<int>());
        else if (tag == "num-lines")
            setNumLines(node->value<int>());
        else if (tag == "fit-children") {
            m_fitChildren = node->value<bool>();
            update();
        } else if (tag == "auto-spacing") {
            m_autoSpacing = node->value<bool>();
            update();
        } else if (tag == "flow")
            setFlow(node->value<bool>());
    }
}

void UIGridLayout::setCellSize(const Size& size)
{
    m_cellSize = size;
    update();
}

void UIGridLayout::setCellWidth(int width)
{
    m_cellSize.setWidth(width);
    update();
}

void UIGridLayout::setCellHeight(int height)
{
    m_cellSize.setHeight(height);
    update();
}

void UIGridLayout::setCellSpacing(int spacing)
{
    m_cellSpacing = spacing;
    update();
}

void UIGridLayout::setFlow(bool flow)
{
    m_flow = flow;
    update();
}

void UIGridLayout::setNumColumns(int columns)
{
    m_numColumns = columns;
    update();
}

void UIGridLayout::setNumLines(int lines)
{
    m_numLines = lines;
    update();
}

bool UIGridLayout::internalUpdate()
{
    // A local reference, since a callback run by setRect may detach the layout from its parent
    // mid-pass.
    const UIWidgetPtr parent = m_parentWidget;
    if (!parent) return false;
    // setRect runs callbacks that may add or remove children: walk a snapshot.
    const UIWidgetList children = parent->getChildren();
    const Rect padding = parent->getPaddingRect();
    const Point offset = parent->getVirtualOffset();
    // Corners are inclusive: left 10 and right 109 make a width of 100.
    const int64_t width = int64_t(padding.right()) - padding.left() + 1;
    const int64_t cellWidth = m_cellSize.width(), cellHeight = m_cellSize.height();
    int64_t spacing = m_cellSpacing;

    int64_t columns = m_numColumns;
    // A step of spacing + cell width that is not positive would divide by zero or flip the sign:
    // such a grid keeps its stored columns for the pass.
    if (m_flow && cellWidth > 0 && spacing + cellWidth > 0) {
        // The last column needs no spacing after it, hence the spacing added to the width: width
        // 100, cells of 32 and spacing 2 give 102 / 34 = 3 columns.
        columns = (spacing + width) / (spacing + cellWidth);
        if (columns > 0) {
            m_numColumns = int(std::min<int64_t>(columns, INT_MAX));
            // Hidden children count too, so this can exceed the rows filled; 7 children in 3
            // columns give 3.
            m_numLines = int(std::ceil(float(children.size()) / float(m_numColumns)));
        }
    }
    const int64_t used = columns > 0 ? columns : 1;
    // Replaces the stored spacing for this pass, between rows as well: width 100 with 3 cells of
    // 30 gives 10 / 2 = 5.
    if (m_autoSpacing && columns > 1) spacing = (width - used * cellWidth) / (columns - 1);

    // The line limit counts the stored columns: with 0 of them only the first child is placed.
    const int64_t limit = int64_t(m_numLines) * m_numColumns;
    int64_t placed = 0, contentBottom = 0;
    bool changed = false;
    for (const UIWidgetPtr& child : children) {
        if (!child->isExplicitlyVisible()) continue;
        // Only visible children advance the index, so hidden ones leave no gap; with 3 columns,
        // index 4 is row 1, column 1.
        const int64_t row = placed / used, column = placed % used;
        const int64_t x = padding.left() + column * (cellWidth + spacing) - offset.x;
        const int64_t y = padding.top() + row * (cellHeight + spacing) - offset.y;
        // Margins shrink the child inside its cell without moving its neighbours.
        const Rect cell =
            Rect::fromCorners(clampCoord(x + child->getMarginLeft()), clampCoord(y + child->getMarginTop()),
                              clampCoord(x + cellWidth - 1 - child->getMarginRight()),
                              clampCoord(y + cellHeight - 1 - child->getMarginBottom()));
        changed |= child->setRect(cell);
        // Leaves out the scroll offset, so scrolling does not alter the fitted height.
        contentBottom = row * (cellHeight + spacing) + cellHeight;
        if (++placed >= limit && m_numLines > 0) break;
    }

    if (m_fitChildren) {
        const int64_t wanted = int64_t(parent->getPaddingTop()) + parent->getPaddingBottom() + contentBottom;
        const Rect rect = parent->getRect();
        // Posting only on a difference lets a fitted grid settle.
        if (wanted != int64_t(rect.bottom()) - rect.top() + 1) postParentSize(parent, wanted, true);
    }
    return changed;
}
