#pragma once

// Places the visible children in cells of one size, row after row, with a spacing between cells.
// Logic thread only. Flow recomputes the number of columns from the parent's width on every pass;
// a line limit leaves the children beyond lines x columns where they are.
#include <framework/stdext/size.h>
#include <framework/ui/UILayout.h>

class UIGridLayout : public UILayout
{
public:
    explicit UIGridLayout(UIWidgetPtr parentWidget);

    // Reads the grid keys; a malformed value throws, the keys before it stay applied.
    void applyStyle(const ZUMLNodePtr& styleNode) override;
    void addWidget(const UIWidgetPtr& widget) override { update(); }
    void removeWidget(const UIWidgetPtr& widget) override { update(); }
    bool isUIGridLayout() override { return true; }

    void setCellSize(const Size& size);
    void setCellWidth(int width);
    void setCellHeight(int height);
    void setCellSpacing(int spacing);
    void setFlow(bool flow);
    void setNumColumns(int columns);
    // 0: no limit.
    void setNumLines(int lines);

    int getNumColumns() const { return m_numColumns; }
    int getNumLines() const { return m_numLines; }
    const Size& getCellSize() const { return m_cellSize; }
    int getCellSpacing() const { return m_cellSpacing; }

protected:
    bool internalUpdate() override;

    Size m_cellSize{16, 16};
    int m_cellSpacing = 0;
    int m_numColumns = 1;
    int m_numLines = 0;
    bool m_autoSpacing = false;
    bool m_fitChildren = false;
    bool m_flow = false;
};
