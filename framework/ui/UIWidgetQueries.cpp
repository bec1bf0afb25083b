// Finding children by identity, index, id and position. Every lookup is a linear scan; position
// queries visit the children from the top (last) down.
#include <algorithm>
#include <framework/ui/UIWidget.h>

// Answers lookups over the ordered child list without changing it. Single-child queries scan the
// direct children, while the recursive ones call themselves on each child, and two walk up through
// the parent links instead. A miss comes back as a null pointer, -1 or an empty list, so callers
// test the result before using it.
bool UIWidget::hasChild(const UIWidgetPtr& child) const
{
    return std::find(m_children.begin(), m_children.end(), child) != m_children.end();
}

// Positions count from 1. Test for -1 before passing the result to getChildByIndex, which reads -1
// as the last child.
int UIWidget::getChildIndex(const UIWidgetPtr& child) const
{
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    return it == m_children.end() ? -1 : static_cast<int>(it - m_children.begin()) + 1;
}

// With duplicate ids the earliest child in the list wins.
UIWidgetPtr UIWidget::getChildById(const std::string& id) const
{
    for (const UIWidgetPtr& child : m_children) {
        if (child->getId() == id) return child;
    }
    return nullptr;
}

UIWidgetPtr UIWidget::getChildByPos(const Point& pos) const
{
    if (!getPaddingRect().contains(pos)) return nullptr;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if (child->isExplicitlyVisible() && child->getRect().contains(pos)) return child;
    }
    return nullptr;
}

UIWidgetPtr UIWidget::getChildByIndex(int index) const
{
    const int count = getChildCount();
    // Negative indexes count from the end: with 3 children, -1 gives position 2 and -3 gives 0.
    // Index 0 gives 3, which the range check below rejects, as it does -4.
    const int position = index >= 1 ? index - 1 : count + index;
    if (position < 0 || position >= count) return nullptr;
    return m_children[position];
}

UIWidgetPtr UIWidget::getChildAfter(const UIWidgetPtr& child) const
{
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end() || it + 1 == m_children.end()) return nullptr;
    return *(it + 1);
}

UIWidgetPtr UIWidget::getChildBefore(const UIWidgetPtr& child) const
{
    const auto it = std::find(m_children.rbegin(), m_children.rend(), child);
    if (it == m_children.rend() || it + 1 == m_children.rend()) return nullptr;
    // In reverse iteration, one step on is the child that precedes this one in the list.
    return *(it + 1);
}

// A widget without a parent is its own root.
UIWidgetPtr UIWidget::getRootParent()
{
    UIWidget* root = this;
    while (root->m_parent)
        root = root->m_parent.get();
    return UIWidgetPtr(root);
}

UIWidgetPtr UIWidget::recursiveGetChildById(const std::string& id) const
{
    // Every direct child is compared before any grandchild.
    if (UIWidgetPtr child = getChildById(id)) return child;
    // Depth first: a match deep under the first child beats a grandchild under the second.
    for (const UIWidgetPtr& child : m_children) {
        if (UIWidgetPtr found = child->recursiveGetChildById(id)) return found;
    }
    return nullptr;
}

UIWidgetPtr UIWidget::recursiveGetChildByPos(const Point& pos, bool wantsPhantom) const
{
    if (!getPaddingRect().contains(pos)) return nullptr;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if (!child->isExplicitlyVisible() || !child->getRect().contains(pos)) continue;
        // Descends before the phantom test, so a phantom's own children can still be found.
        if (UIWidgetPtr deeper = child->recursiveGetChildByPos(pos, wantsPhantom)) return deeper;
        // A phantom lets the search go on with the children below it.
        if (wantsPhantom || !child->isPhantom()) return child;
    }
    return nullptr;
}

UIWidgetPtr UIWidget::backwardsGetWidgetById(const std::string& id) const
{
    if (UIWidgetPtr child = getChildById(id)) return child;
    // Climbing compares each ancestor's direct children only, so siblings and this widget itself
    // can match, but not the root.
    return m_parent ? m_parent->backwardsGetWidgetById(id) : nullptr;
}

UIWidgetList UIWidget::recursiveGetChildren() const
{
    UIWidgetList found;
    for (const UIWidgetPtr& child : m_children) {
        // Descendants precede their parent: A holding a1 and a2, followed by B, gives a1, a2, A,
        // B.
        UIWidgetList below = child->recursiveGetChildren();
        found.insert(found.end(), below.begin(), below.end());
        found.push_back(child);
    }
    return found;
}

UIWidgetList UIWidget::recursiveGetChildrenByPos(const Point& pos) const
{
    UIWidgetList found;
    collectChildrenByPos(pos, false, found);
    return found;
}

UIWidgetList UIWidget::recursiveGetChildrenByMarginPos(const Point& pos) const
{
    UIWidgetList found;
    collectChildrenByPos(pos, true, found);
    return found;
}

void UIWidget::collectChildrenByPos(const Point& pos, bool byMargin, UIWidgetList& found) const
{
    if (!getPaddingRect().contains(pos)) return;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        const bool hit = byMargin ? child->getMarginRect().contains(pos) : child->getRect().contains(pos);
        if (!child->isExplicitlyVisible() || !hit) continue;
        // The recursion tests the child's padding rectangle even when byMargin is set, so a point
        // in the margin alone adds the child without its descendants.
        child->collectChildrenByPos(pos, byMargin, found);
        found.push_back(child);
    }
}
