#include <algorithm>
#include <framework/markup/ZUMLNode.h>
#include <framework/ui/UIBoxLayout.h>
#include <framework/ui/UIWidget.h>

namespace {

// The box works in its own frame: "along" is the axis the children follow, "across" the other one.
// The vertical box sees every rectangle with x and y exchanged, which turns it into a horizontal box;
// exchanging them again gives the rectangle back.
Rect inFrame(const Rect& r, bool vertical)
{
    return vertical ? Rect::fromCorners(r.top(), r.left(), r.bottom(), r.right()) : r;
}

struct Extent
{
    int64_t start, end;
    int64_t size() const { return end - start + 1; }
};

Extent along(const Rect& r)
{
    return {r.left(), r.right()};
}

Extent across(const Rect& r)
{
    return {r.top(), r.bottom()};
}

// A child's margins in the frame.
struct Sides
{
    int64_t before, after, crossBefore, crossAfter;
};

Sides margins(const UIWidget& w, bool vertical)
{
    if (vertical) return {w.getMarginTop(), w.getMarginBottom(), w.getMarginLeft(), w.getMarginRight()};
    return {w.getMarginLeft(), w.getMarginRight(), w.getMarginTop(), w.getMarginBottom()};
}

enum class Cross
{
    Start,
    End,
    Center
};

// Where a fixed-size child sits across the axis, by its text alignment. The vertical box knows only
// left; a right alignment is centred there.
Cross crossPlacement(int align, bool vertical)
{
    if (vertical) return (align & Fw::AlignLeft) ? Cross::Start : Cross::Center;
    if (align & Fw::AlignTop) return Cross::Start;
    if (align & Fw::AlignBottom) return Cross::End;
    return Cross::Center;
}

} // namespace

UIBoxLayout::UIBoxLayout(UIWidgetPtr parentWidget) : UILayout(std::move(parentWidget)) {}

void UIBoxLayout::applyStyle(const ZUMLNodePtr& styleNode)
{
    if (!styleNode) return;
    for (const ZUMLNodePtr& node : styleNode->children()) {
        if (node->tag() == "spacing")
            setSpacing(node->value<int>());
        else if (node->tag() == "fit-children")
            setFitChildren(node->value<bool>());
    }
}

void UIBoxLayout::setSpacing(int spacing)
{
    m_spacing = spacing;
    update();
}

void UIBoxLayout::setFitChildren(bool fitChildren)
{
    m_fitChildren = fitChildren;
    update();
}

bool UIBoxLayout::placeAlong(bool vertical, bool reversed)
{
    const UIWidgetPtr parent = m_parentWidget;
    if (!parent) return false;
    // setRect runs callbacks that may add or remove children: walk a snapshot.
    UIWidgetList children = parent->getChildren();
    if (reversed) std::reverse(children.begin(), children.end());

    const Rect padding = inFrame(parent->getPaddingRect(), vertical);
    const Point offset = parent->getVirtualOffset();
    const int64_t offsetAlong = vertical ? offset.y : offset.x;
    const int64_t offsetAcross = vertical ? offset.x : offset.y;
    const Extent room = across(padding);
    const int64_t spacing = m_spacing;

    int64_t cursor = reversed ? along(padding).end : along(padding).start;
    int64_t extent = 0;
    bool changed = false;
    for (const UIWidgetPtr& child : children) {
        if (!child->isExplicitlyVisible()) continue;
        const Sides margin = margins(*child, vertical);
        const int64_t width = along(inFrame(child->getRect(), vertical)).size();
        cursor += reversed ? -(margin.after + width) : margin.before;

        int64_t top, height;
        if (child->isFixedSize()) {
            height = across(inFrame(child->getRect(), vertical)).size();
            switch (crossPlacement(child->getTextAlign(), vertical)) {
            case Cross::Start:
                top = room.start + margin.crossBefore;
                break;
            case Cross::End:
                top = std::max(room.start, room.end - height - margin.crossAfter);
                break;
            case Cross::Center:
                top = std::max(room.start,
                               room.start + (room.size() - margin.crossBefore - height - margin.crossAfter) / 2);
                break;
            }
        } else {
            height = room.size() - margin.crossBefore - margin.crossAfter;
            top = room.start + (margin.crossBefore + margin.crossAfter) / 2;
        }

        const int64_t x1 = cursor - offsetAlong, y1 = top - offsetAcross;
        const Rect placed =
            Rect::fromCorners(clampCoord(x1), clampCoord(y1), clampCoord(x1 + width - 1), clampCoord(y1 + height - 1));
        changed |= child->setRect(inFrame(placed, vertical));

        // The width as the child has it now: its callbacks may have changed it.
        const int64_t placedWidth = along(inFrame(child->getRect(), vertical)).size();
        cursor += reversed ? -(margin.before + spacing) : placedWidth + margin.after + spacing;
        extent += margin.before + placedWidth + margin.after + spacing;
    }

    if (m_fitChildren) {
        const int64_t paddingSum = vertical ? int64_t(parent->getPaddingTop()) + parent->getPaddingBottom()
                                            : int64_t(parent->getPaddingLeft()) + parent->getPaddingRight();
        const int64_t wanted = paddingSum + extent - spacing;
        if (wanted != along(inFrame(parent->getRect(), vertical)).size()) postParentSize(parent, wanted, vertical);
    }
    return changed;
}
