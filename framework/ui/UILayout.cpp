#include <framework/core/EventDispatcher.h>
#include <framework/stdext/scoped_flag.h>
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

void UILayout::update()
{
    if (!m_parentWidget || m_updateDisabled > 0) return;
    // Typically a child's geometry change inside the pass: one more pass, later.
    if (m_updating) {
        updateLater();
        return;
    }

    // Callbacks run by the pass may drop every other reference to the layout or its parent.
    const UILayoutPtr keep(this);
    const stdext::scoped_flag updating(m_updating);
    internalUpdate();
    if (const UIWidgetPtr parent = m_parentWidget) parent->onLayoutUpdate();
}

void UILayout::updateLater()
{
    if (m_updateDisabled > 0 || m_updateScheduled || !m_parentWidget) return;
    const UILayoutPtr layout(this);
    g_dispatcher.addEvent("updateLater", [layout] {
        layout->m_updateScheduled = false;
        layout->update();
    });
    m_updateScheduled = true;
}

void UILayout::postParentSize(const UIWidgetPtr& parent, int64_t wanted, bool vertical)
{
    g_dispatcher.addEvent("internalUpdate", [parent, wanted, vertical] {
        // Keeps the top-left corner and the other axis as they are when the event runs.
        const Rect rect = parent->getRect();
        const int x2 = vertical ? rect.right() : clampCoord(int64_t(rect.left()) + wanted - 1);
        const int y2 = vertical ? clampCoord(int64_t(rect.top()) + wanted - 1) : rect.bottom();
        parent->setRect(Rect::fromCorners(rect.left(), rect.top(), x2, y2));
    });
}
