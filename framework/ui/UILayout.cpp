#include <framework/ui/UILayout.h>
#include <framework/ui/UIWidget.h>

UILayout::UILayout(UIWidgetPtr parentWidget) : m_parentWidget(std::move(parentWidget)) {}

UILayout::~UILayout() = default;

void UILayout::setParent(UIWidgetPtr parentWidget)
{
    m_parentWidget = std::move(parentWidget);
}

void UILayout::enableUpdates()
{
    if (m_updateDisabled > 0) --m_updateDisabled;
}
