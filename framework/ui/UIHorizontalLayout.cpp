/*
 * Adds one style key to the box layout: the flag is stored here and read when internalUpdate hands
 * it to placeAlong, so a change shows only through a later pass.
 */
#include <framework/markup/ZUMLNode.h>
#include <framework/ui/UIHorizontalLayout.h>
#include <framework/ui/UIWidget.h>

UIHorizontalLayout::UIHorizontalLayout(UIWidgetPtr parentWidget) : UIBoxLayout(std::move(parentWidget)) {}

void UIHorizontalLayout::applyStyle(const ZUMLNodePtr& styleNode)
{
    UIBoxLayout::applyStyle(styleNode);
    if (!styleNode) return;
    for (const ZUMLNodePtr& node : styleNode->children()) {
        if (node->tag() == "align-right") setAlignRight(node->value<bool>());
    }
}

void UIHorizontalLayout::setAlignRight(bool alignRight)
{
    m_alignRight = alignRight;
    update();
}
