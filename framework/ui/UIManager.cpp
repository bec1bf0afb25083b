// The manager's life, the frame's recording, the hovered widget and the clean-up after destroyed
// widgets, with the reference check of the "debugWidgets" option.
#include <framework/core/EventDispatcher.h>
#include <framework/core/Extras.h>
#include <framework/core/ScheduledEvent.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/platform/PlatformWindow.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/ProfileScope.h>
#include <framework/stdext/format.h>
#include <framework/ui/UIManager.h>
#include <memory>

UIManager g_ui;

namespace {

// A destroyed widget is checked this long after the first destruction of its batch.
constexpr int kCheckDelayMillis = 1000;

// Warns about every widget of the batch that something besides the batch still holds.
void reportSurvivors(const UIWidgetList& batch)
{
    g_lua.fullGarbageCollect();
    for (const UIWidgetPtr& widget : batch) {
        const int references = widget->ref_count() - 1;
        if (references == 0) continue;
        const UIWidgetPtr parent = widget->getParent();
        g_logger.warning(stdext::format(
            "widget '%s' (parent: '%s' (%s), source: '%s') destroyed but still have %d reference(s) left",
            widget->getId(), parent ? parent->getId() : std::string(), widget->getParentId(), widget->getSource(),
            references));
    }
}

} // namespace

void UIManager::init(bool mobile)
{
    m_mobile = mobile;
    m_rootWidget = stdext::make_shared_object<UIWidget>();
    m_rootWidget->setId("root");
    m_mouseReceiver = m_rootWidget;
    m_keyboardReceiver = m_rootWidget;
    g_stats.setRootWidgetProvider([this]() -> StatsWidget* { return m_rootWidget.get(); });
}

void UIManager::terminate()
{
    if (m_rootWidget) m_rootWidget->destroy();
    g_stats.setRootWidgetProvider({});
    m_mouseReceiver = nullptr;
    m_keyboardReceiver = nullptr;
    m_rootWidget = nullptr;
    m_draggingWidget = nullptr;
    m_hoveredWidget = nullptr;
    for (UIWidgetPtr& pressed : m_pressedWidgets)
        pressed = nullptr;
    m_destroyedWidgets.clear();
    m_hoverUpdateScheduled = false;
    // Not cancelled: the logic dispatcher has been shut down by now.
    m_checkEvent = nullptr;
    m_styles.clear();
}

void UIManager::resize(const Size& size)
{
    if (!m_rootWidget) return;
    m_rootWidget->setRect(Rect(m_rootWidget->getRect().topLeft(), size));
}

void UIManager::render(Fw::DrawPane pane)
{
    if (!m_rootWidget) return;
    const UIWidgetPtr root = m_rootWidget;
    root->draw(root->getRect(), pane);
}

// ---------------------------------------------------------------------------------------------------
// Hover

void UIManager::updateHoveredWidget(bool now)
{
    if (now) {
        computeHoveredWidget();
        return;
    }
    // Many requests in one frame collapse into one computation.
    if (m_hoverUpdateScheduled) return;
    m_hoverUpdateScheduled = true;
    g_dispatcher.addEvent("updateHoveredWidget", [this] { computeHoveredWidget(); });
}

void UIManager::computeHoveredWidget()
{
    m_hoverUpdateScheduled = false;
    if (!m_rootWidget) return;
    // The window's pointer, not an event's: hover also changes when widgets move under a still mouse.
    UIWidgetPtr candidate = m_rootWidget->recursiveGetChildByPos(g_window.getMousePosition(), false);
    if (candidate && candidate->isDisabled()) candidate = nullptr;
    if (candidate == m_hoveredWidget) return;

    const UIWidgetPtr previous = m_hoveredWidget;
    m_hoveredWidget = candidate;
    if (previous) {
        previous->updateState(Fw::HoverState);
        previous->onHoverChange(false);
    }
    if (candidate) {
        candidate->updateState(Fw::HoverState);
        candidate->onHoverChange(true);
    }
}

void UIManager::onWidgetAppear(const UIWidgetPtr& widget)
{
    if (widget->getRect().contains(g_window.getMousePosition())) updateHoveredWidget(false);
}

void UIManager::onWidgetDisappear(const UIWidgetPtr& widget)
{
    if (widget->getRect().contains(g_window.getMousePosition())) updateHoveredWidget(false);
}

// ---------------------------------------------------------------------------------------------------
// Destroyed widgets

void UIManager::onWidgetDestroy(const UIWidgetPtr& widget)
{
    ProfileScope scope(1, "UIManager::onWidgetDestroy");
    if (widget == m_keyboardReceiver) m_keyboardReceiver = m_rootWidget;
    if (widget == m_mouseReceiver) m_mouseReceiver = m_rootWidget;
    if (widget == m_hoveredWidget) updateHoveredWidget(false);
    for (int button = 0; button < Fw::MouseButtonCount; ++button) {
        // No click: the button never came up over a live widget.
        if (m_pressedWidgets[button] == widget)
            updatePressedWidget(static_cast<Fw::MouseButton>(button), nullptr, Point(0, 0), false);
    }
    // Dropped nowhere: no target is asked.
    if (widget == m_draggingWidget) updateDraggingWidget(nullptr, Point(0, 0));

    if (!g_extras.debugWidgets || !m_rootWidget || widget == m_rootWidget) return;
    m_destroyedWidgets.push_back(widget);
    if (!m_checkEvent || m_checkEvent->isExecuted())
        m_checkEvent = g_dispatcher.scheduleEvent(
            "onWidgetDestroy", [this] { checkDestroyedWidgets(); }, kCheckDelayMillis);
}

void UIManager::checkDestroyedWidgets()
{
    g_lua.fullGarbageCollect();
    // The widgets destroyed from now on start the next batch.
    auto batch = std::make_shared<UIWidgetList>(std::move(m_destroyedWidgets));
    m_destroyedWidgets.clear();
    // Checked at a later poll, after another collection: what still holds a widget then is a leak.
    g_dispatcher.scheduleEvent(
        "operator()", [batch] { reportSurvivors(*batch); }, 1);
}
