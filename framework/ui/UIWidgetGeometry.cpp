// Geometry: the rectangle and its deferred change event, the padding, margin and children
// rectangles, the layout hooks, anchors and input grabs.
#include <algorithm>
#include <framework/core/EventDispatcher.h>
#include <framework/platform/PlatformWindow.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <framework/ui/UIAnchorLayout.h>
#include <framework/ui/UIManager.h>
#include <framework/ui/UIWidget.h>

// ---------------------------------------------------------------------------------------------------
// Rectangles

bool UIWidget::setRect(const Rect& rect)
{
    if (rect == m_rect) return false;
    const Rect oldRect = m_rect;
    m_rect = rect;
    drawChanged();
    updateLayout();

    // One geometry change per burst, from the rectangle before the burst to the one after it.
    if (!m_updateEventScheduled) {
        const UIWidgetPtr widget = self();
        g_dispatcher.addEvent("setRect", [widget, oldRect] {
            widget->m_updateEventScheduled = false;
            const Rect newRect = widget->m_rect;
            if (oldRect != newRect) widget->onGeometryChange(oldRect, newRect);
        });
        m_updateEventScheduled = true;
    }

    // Moving off a still pointer matters as much as moving under it: the widget left behind must not
    // stay hovered, and the one it uncovers takes the hover.
    const Point mousePos = g_window.getMousePosition();
    if (rect.contains(mousePos) || oldRect.contains(mousePos)) g_ui.updateHoveredWidget(false);
    return true;
}

void UIWidget::bindRectToParent()
{
    if (m_destroyed) return;
    Rect boundRect = m_rect;
    if (m_parent) {
        const Rect bound = m_parent->getPaddingRect();
        if (!boundRect.isNull() && !bound.isNull()) {
            // Moved, never resized; too large a widget ends flush with the left and top edges.
            if (boundRect.right() > bound.right()) boundRect.moveRight(bound.right());
            if (boundRect.bottom() > bound.bottom()) boundRect.moveBottom(bound.bottom());
            if (boundRect.left() < bound.left()) boundRect.moveLeft(bound.left());
            if (boundRect.top() < bound.top()) boundRect.moveTop(bound.top());
        }
    }
    setRect(boundRect);
}

// Paddings and margins may be any int a style or script gives: summed wide, the sides reach as far as
// the layouts place widgets.
Rect UIWidget::getPaddingRect() const
{
    return UILayout::clampRect(int64(m_rect.left()) + m_padding.left, int64(m_rect.top()) + m_padding.top,
                               int64(m_rect.right()) - m_padding.right, int64(m_rect.bottom()) - m_padding.bottom);
}

Rect UIWidget::placedIn(const Rect& box, const Rect& screen)
{
    const int64 x = screen.left(), y = screen.top();
    if (box.isValid()) return UILayout::clampRect(x + box.left(), y + box.top(), x + box.right(), y + box.bottom());
    return UILayout::clampRect(x + box.left(), y + box.top(), int64(screen.right()) + box.left(),
                               int64(screen.bottom()) + box.top());
}

Rect UIWidget::getMarginRect() const
{
    return UILayout::clampRect(int64(m_rect.left()) - m_margin.left, int64(m_rect.top()) - m_margin.top,
                               int64(m_rect.right()) + m_margin.right, int64(m_rect.bottom()) + m_margin.bottom);
}

Rect UIWidget::getChildrenRect() const
{
    const Rect padding = getPaddingRect();
    bool any = false;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    for (const UIWidgetPtr& child : m_children) {
        if (!child->isExplicitlyVisible() || !child->getRect().isValid()) continue;
        const Rect margin = child->getMarginRect();
        x1 = any ? std::min(x1, margin.left()) : margin.left();
        y1 = any ? std::min(y1, margin.top()) : margin.top();
        x2 = any ? std::max(x2, margin.right()) : margin.right();
        y2 = any ? std::max(y2, margin.bottom()) : margin.bottom();
        any = true;
    }
    if (!any) return padding;
    // Never smaller than the padding rectangle; the top-left corner stays. Summed wide: a far corner
    // plus the padding size may pass the end of the int range.
    const int64 width = int64(padding.right()) - padding.left(), height = int64(padding.bottom()) - padding.top();
    if (int64(x2) - x1 < width) x2 = stdext::saturated_int(x1 + width);
    if (int64(y2) - y1 < height) y2 = stdext::saturated_int(y1 + height);
    return Rect::fromCorners(x1, y1, x2, y2);
}

void UIWidget::setFixedSize(bool fixed)
{
    m_fixedSize = fixed;
    updateParentLayout();
}

void UIWidget::setVirtualOffset(const Point& offset)
{
    m_virtualOffset = offset;
    if (m_layout) m_layout->update();
}

// ---------------------------------------------------------------------------------------------------
// Margins and paddings

void UIWidget::setMargins(const Sides& margin)
{
    m_margin = margin;
    updateParentLayout();
}

void UIWidget::setPaddings(const Sides& padding)
{
    m_padding = padding;
    drawChanged();
    updateLayout();
}

void UIWidget::setMarginTop(int margin)
{
    setMargins({margin, m_margin.right, m_margin.bottom, m_margin.left});
}
void UIWidget::setMarginRight(int margin)
{
    setMargins({m_margin.top, margin, m_margin.bottom, m_margin.left});
}
void UIWidget::setMarginBottom(int margin)
{
    setMargins({m_margin.top, m_margin.right, margin, m_margin.left});
}
void UIWidget::setMarginLeft(int margin)
{
    setMargins({m_margin.top, m_margin.right, m_margin.bottom, margin});
}
void UIWidget::setMargin(int margin)
{
    setMargins({margin, margin, margin, margin});
}
void UIWidget::setMarginHorizontal(int margin)
{
    setMargins({m_margin.top, margin, m_margin.bottom, margin});
}
void UIWidget::setMarginVertical(int margin)
{
    setMargins({margin, m_margin.right, margin, m_margin.left});
}

void UIWidget::setPaddingTop(int padding)
{
    setPaddings({padding, m_padding.right, m_padding.bottom, m_padding.left});
}
void UIWidget::setPaddingRight(int padding)
{
    setPaddings({m_padding.top, padding, m_padding.bottom, m_padding.left});
}
void UIWidget::setPaddingBottom(int padding)
{
    setPaddings({m_padding.top, m_padding.right, padding, m_padding.left});
}
void UIWidget::setPaddingLeft(int padding)
{
    setPaddings({m_padding.top, m_padding.right, m_padding.bottom, padding});
}
void UIWidget::setPadding(int padding)
{
    setPaddings({padding, padding, padding, padding});
}
void UIWidget::setPaddingHorizontal(int padding)
{
    setPaddings({m_padding.top, padding, m_padding.bottom, padding});
}
void UIWidget::setPaddingVertical(int padding)
{
    setPaddings({padding, m_padding.right, padding, m_padding.left});
}

// ---------------------------------------------------------------------------------------------------
// Layouts

void UIWidget::setLayout(const UILayoutPtr& layout)
{
    if (!layout) throw stdext::exception("attempt to set a nil layout to a widget");
    // A destroyed widget would keep the layout, and the layout it, for good.
    if (m_destroyed || layout == m_layout) return;

    const UILayoutPtr oldLayout = m_layout;
    if (oldLayout) oldLayout->disableUpdates();
    layout->setParent(self());
    layout->disableUpdates();
    for (const UIWidgetPtr& child : UIWidgetList(m_children)) {
        if (oldLayout) oldLayout->removeWidget(child);
        layout->addWidget(child);
    }
    if (oldLayout) {
        oldLayout->enableUpdates();
        // A script may have given the old layout to another widget meanwhile: it stays that one's.
        if (oldLayout->getParentWidget().get() == this) oldLayout->setParent(nullptr);
        oldLayout->update();
    }
    layout->enableUpdates();
    m_layout = layout;
}

void UIWidget::updateLayout()
{
    if (m_destroyed) return;
    // The pass runs callbacks that may destroy this widget and drop every other reference to it (a
    // child's updateParentLayout reaches it through the child's parent link only).
    const UIWidgetPtr keep = self();
    if (m_layout) m_layout->update();
    if (m_parent && m_parent->getLayout()) m_parent->getLayout()->childChanged(this);
}

void UIWidget::updateParentLayout()
{
    if (m_destroyed) return;
    if (m_parent)
        m_parent->updateLayout();
    else
        updateLayout();
}

// ---------------------------------------------------------------------------------------------------
// Anchors, kept by the parent's anchor layout

UIAnchorLayoutPtr UIWidget::getAnchoredLayout() const
{
    if (!m_parent) return nullptr;
    const UILayoutPtr& layout = m_parent->getLayout();
    if (!layout || !layout->isUIAnchorLayout()) return nullptr;
    return stdext::static_pointer_cast<UIAnchorLayout>(layout);
}

bool UIWidget::isAnchored()
{
    const UIAnchorLayoutPtr layout = getAnchoredLayout();
    return layout && layout->hasAnchors(self());
}

UIAnchorLayoutPtr UIWidget::anchoredLayoutFor(const char* signature) const
{
    if (m_destroyed) return nullptr;
    UIAnchorLayoutPtr layout = getAnchoredLayout();
    if (!layout) {
        g_logger.logFunc(
            Fw::LogError,
            stdext::format("cannot add anchors to widget '%s': the parent doesn't use anchors layout", m_id),
            signature);
    }
    return layout;
}

void UIWidget::addAnchor(Fw::AnchorEdge anchoredEdge, const std::string& hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    if (const UIAnchorLayoutPtr layout =
            anchoredLayoutFor("void UIWidget::addAnchor(Fw::AnchorEdge, const string&, Fw::AnchorEdge)"))
        layout->addAnchor(self(), anchoredEdge, hookedWidgetId, hookedEdge);
}

void UIWidget::removeAnchor(Fw::AnchorEdge anchoredEdge)
{
    addAnchor(anchoredEdge, "none", Fw::AnchorNone);
}

void UIWidget::centerIn(const std::string& hookedWidgetId)
{
    if (const UIAnchorLayoutPtr layout = anchoredLayoutFor("void UIWidget::centerIn(const string&)"))
        layout->centerIn(self(), hookedWidgetId);
}

void UIWidget::fill(const std::string& hookedWidgetId)
{
    if (const UIAnchorLayoutPtr layout = anchoredLayoutFor("void UIWidget::fill(const string&)"))
        layout->fill(self(), hookedWidgetId);
}

void UIWidget::breakAnchors()
{
    if (m_destroyed) return;
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout()) layout->removeAnchors(self());
}

// ---------------------------------------------------------------------------------------------------
// Input grabs

void UIWidget::grabMouse()
{
    if (!m_destroyed) g_ui.setMouseReceiver(self());
}

void UIWidget::ungrabMouse()
{
    if (g_ui.getMouseReceiver().get() == this) g_ui.setMouseReceiver(g_ui.getRootWidget());
}

void UIWidget::grabKeyboard()
{
    if (!m_destroyed) g_ui.setKeyboardReceiver(self());
}

void UIWidget::ungrabKeyboard()
{
    if (g_ui.getKeyboardReceiver().get() == this) g_ui.setKeyboardReceiver(g_ui.getRootWidget());
}
