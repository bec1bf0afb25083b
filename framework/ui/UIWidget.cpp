#include <framework/ui/UIWidget.h>

#include <framework/scripting/LuaInterface.h>

#include <algorithm>

UIWidget::UIWidget()
{
    // Where a script created it, for the leak report; native creation has no script location.
    if (g_lua.isOpen() && g_lua.isOwnerThread() && g_lua.getNativeCallDepth() > 0)
        m_source = g_lua.sourceLine(2);
    g_stats.addWidget(this);
}

UIWidget::~UIWidget() { g_stats.removeWidget(this); }

void UIWidget::addChild(const UIWidgetPtr& child)
{
    if (!child || child.get() == this || m_destroyed || child->isDestroyed())
        return;
    if (child->m_parent == this)
        return;
    // An ancestor cannot become its own descendant's child.
    for (UIWidget* up = m_parent; up; up = up->m_parent) {
        if (up == child.get())
            return;
    }
    if (child->m_parent)
        child->m_parent->removeChild(child);
    child->m_parent = this;
    m_children.push_back(child);
}

void UIWidget::removeChild(const UIWidgetPtr& child)
{
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end())
        return;
    (*it)->m_parent = nullptr;
    m_children.erase(it);
}

void UIWidget::destroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    // Keep ourselves alive while the parent lets us go.
    UIWidgetPtr self(this);
    const UIWidgetList children = m_children;
    for (const UIWidgetPtr& child : children)
        child->destroy();
    m_children.clear();
    if (m_parent)
        m_parent->removeChild(self);
    if (g_lua.isOpen())
        releaseFields();
}

void UIWidget::draw(const Rect& visibleRect, Fw::DrawPane pane)
{
    for (const UIWidgetPtr& child : UIWidgetList(m_children))
        child->draw(visibleRect, pane);
}

void UIWidget::statsChildren(std::vector<StatsWidget*>& out) const
{
    for (const UIWidgetPtr& child : m_children)
        out.push_back(child.get());
}
