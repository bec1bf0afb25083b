/*
 * Adds focus, visibility, enabling and the other widget states to the UIWidget class. Some states
 * can be set by scripts, while others can only be queried because no setter is bound for them.
 */
#include <framework/luaapi/UIWidgetApi.h>

void luaapi::registerUIWidgetStates(UIWidgetTable& table)
{
    table.bind(LUA_MEMBER(UIWidget, focusChild));
    table.bind(LUA_MEMBER(UIWidget, focusNextChild));
    table.bind(LUA_MEMBER(UIWidget, focusPreviousChild));
    table.bind(LUA_MEMBER(UIWidget, focus));
    table.bind(LUA_MEMBER(UIWidget, setEnabled));
    table.bind(LUA_MEMBER(UIWidget, setVisible));
    table.bind(LUA_MEMBER(UIWidget, setOn));
    table.bind(LUA_MEMBER(UIWidget, setChecked));
    table.bind(LUA_MEMBER(UIWidget, setFocusable));
    table.bind(LUA_MEMBER(UIWidget, setLastFocusReason));
    table.bind(LUA_MEMBER(UIWidget, setAutoFocusPolicy));
    table.bind(LUA_MEMBER(UIWidget, isVisible));
    // These four are separate names beside setVisible and setEnabled, so scripts can choose
    // between a named action and a setter.
    table.bind(LUA_MEMBER(UIWidget, hide));
    table.bind(LUA_MEMBER(UIWidget, show));
    table.bind(LUA_MEMBER(UIWidget, disable));
    table.bind(LUA_MEMBER(UIWidget, enable));
    table.bind(LUA_MEMBER(UIWidget, isActive));
    table.bind(LUA_MEMBER(UIWidget, isEnabled));
    table.bind(LUA_MEMBER(UIWidget, isDisabled));
    table.bind(LUA_MEMBER(UIWidget, isFocused));
    // Hovering, pressing and dragging are read-only for scripts, and so are the positional states
    // isFirst, isMiddle, isLast and isAlternate.
    table.bind(LUA_MEMBER(UIWidget, isHovered));
    table.bind(LUA_MEMBER(UIWidget, isPressed));
    table.bind(LUA_MEMBER(UIWidget, isFirst));
    table.bind(LUA_MEMBER(UIWidget, isMiddle));
    table.bind(LUA_MEMBER(UIWidget, isLast));
    table.bind(LUA_MEMBER(UIWidget, isAlternate));
    table.bind(LUA_MEMBER(UIWidget, isChecked));
    table.bind(LUA_MEMBER(UIWidget, isOn));
    table.bind(LUA_MEMBER(UIWidget, isDragging));
    table.bind(LUA_MEMBER(UIWidget, isHidden));
    // The explicit queries are bound next to isEnabled and isVisible under their own names, so a
    // script has to choose which of the two questions it asks.
    table.bind(LUA_MEMBER(UIWidget, isExplicitlyEnabled));
    table.bind(LUA_MEMBER(UIWidget, isExplicitlyVisible));
    table.bind(LUA_MEMBER(UIWidget, isFocusable));
    table.bind(LUA_MEMBER(UIWidget, getFocusedChild));
    table.bind(LUA_MEMBER(UIWidget, getLastFocusReason));
    table.bind(LUA_MEMBER(UIWidget, getAutoFocusPolicy));
}
