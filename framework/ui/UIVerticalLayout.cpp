/*
 * Reads the style key this layout adds to the box keys and requests an update when the flag is
 * set.
 */
#include <framework/markup/ZUMLNode.h>
#include <framework/ui/UIVerticalLayout.h>
#include <framework/ui/UIWidget.h>

UIVerticalLayout::UIVerticalLayout(UIWidgetPtr parentWidget) : UIBoxLayout(std::move(parentWidget)) {}

void UIVerticalLayout::applyStyle(const ZUMLNodePtr& styleNode)
{
    UIBoxLayout::applyStyle(styleNode);
    if (!styleNode) return;
    // With a repeated key the last value stays, and each occurrence calls update.
    for (const ZUMLNodePtr& node : styleNode->children()) {
        if (node->tag() == "align-bottom") setAlignBottom(node->value<bool>());
    }
}

void UIVerticalLayout::setAlignBottom(bool alignBottom)
{
    m_alignBottom = alignBottom;
    update();
}
