#include <framework/ui/UIManager.h>

#include <framework/core/ProfileScope.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/platform/InputEvent.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/scripting/LuaValueCasts.h>

UIManager g_ui;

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
    if (m_rootWidget)
        m_rootWidget->destroy();
    g_stats.setRootWidgetProvider({});
    m_mouseReceiver = nullptr;
    m_keyboardReceiver = nullptr;
    m_rootWidget = nullptr;
    m_draggingWidget = nullptr;
    m_hoveredWidget = nullptr;
    m_pressedWidget = nullptr;
}

void UIManager::onWidgetDestroy(const UIWidgetPtr& widget)
{
    if (widget == m_keyboardReceiver)
        m_keyboardReceiver = m_rootWidget;
    if (widget == m_mouseReceiver)
        m_mouseReceiver = m_rootWidget;
}

ZUMLNodePtr UIManager::getStyle(const std::string& styleName)
{
    return nullptr;
}

void UIManager::resize(const Size& size)
{
    if (!m_rootWidget)
        return;
    m_rootWidget->setRect(Rect(m_rootWidget->getRect().topLeft(), size));
}

void UIManager::render(Fw::DrawPane pane)
{
    if (m_rootWidget)
        m_rootWidget->draw(m_rootWidget->getRect(), pane);
}

const char* UIManager::handlerName(int eventType)
{
    switch (eventType) {
    case Fw::InputKeyText: return "onKeyText";
    case Fw::InputKeyDown: return "onKeyDown";
    case Fw::InputKeyPress: return "onKeyPress";
    case Fw::InputKeyUp: return "onKeyUp";
    case Fw::InputMousePress: return "onMousePress";
    case Fw::InputMouseRelease: return "onMouseRelease";
    case Fw::InputMouseMove: return "onMouseMove";
    case Fw::InputMouseWheel: return "onMouseWheel";
    default: return nullptr;
    }
}

void UIManager::inputEvent(const InputEvent& event) { callScriptHandler(event); }

void UIManager::callScriptHandler(const InputEvent& event)
{
    const char* field = handlerName(event.type);
    if (!field || !g_lua.isOpen())
        return;
    g_lua.getGlobalField("g_ui", field);
    if (g_lua.isNil()) {
        g_lua.pop();
        return;
    }
    int args = 0;
    switch (event.type) {
    case Fw::InputKeyText:
        args = luavalue_push(event.keyText);
        break;
    case Fw::InputKeyDown:
    case Fw::InputKeyUp:
        args = luavalue_push(static_cast<int>(event.keyCode)) + luavalue_push(event.keyboardModifiers);
        break;
    case Fw::InputKeyPress:
        args = luavalue_push(static_cast<int>(event.keyCode)) + luavalue_push(event.keyboardModifiers) +
               luavalue_push(event.autoRepeatTicks);
        break;
    case Fw::InputMousePress:
    case Fw::InputMouseRelease:
        args = luavalue_push(event.mousePos) + luavalue_push(static_cast<int>(event.mouseButton));
        break;
    case Fw::InputMouseMove:
        args = luavalue_push(event.mousePos) + luavalue_push(event.mouseMoved);
        break;
    case Fw::InputMouseWheel:
        args = luavalue_push(event.mousePos) + luavalue_push(static_cast<int>(event.wheelDirection));
        break;
    default:
        break;
    }
    ProfileScope scope(4, std::string("g_ui:") + field);
    // The handlers observe the event; their answer does not stop it.
    g_lua.pop(g_lua.callHandlers(args, -1));
}
