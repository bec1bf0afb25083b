/*
 * Adds the text properties to the UIWidget class, which makes them available to classes registered
 * with UIWidget as their base, such as UITextEdit.
 */
#include <framework/luaapi/UIWidgetApi.h>

void luaapi::registerUIWidgetText(UIWidgetTable& table)
{
    table.bind(LUA_MEMBER(UIWidget, resizeToText));
    table.bind(LUA_MEMBER(UIWidget, clearText));
    table.bind(LUA_MEMBER(UIWidget, setText));
    table.bind(LUA_MEMBER(UIWidget, setColoredText));
    table.bind(LUA_MEMBER(UIWidget, setTextAlign));
    table.bind(LUA_MEMBER(UIWidget, setTextOffset));
    table.bind(LUA_MEMBER(UIWidget, setTextWrap));
    // The three auto-resize switches have no queries here, so scripts cannot read them back.
    table.bind(LUA_MEMBER(UIWidget, setTextAutoResize));
    table.bind(LUA_MEMBER(UIWidget, setTextVerticalAutoResize));
    table.bind(LUA_MEMBER(UIWidget, setTextHorizontalAutoResize));
    table.bind(LUA_MEMBER(UIWidget, setFont));
    table.bind(LUA_MEMBER(UIWidget, getText));
    // Bound apart from getText, so scripts can ask for either of the two texts.
    table.bind(LUA_MEMBER(UIWidget, getDrawText));
    table.bind(LUA_MEMBER(UIWidget, getTextAlign));
    table.bind(LUA_MEMBER(UIWidget, getTextOffset));
    table.bind(LUA_MEMBER(UIWidget, getTextWrap));
    table.bind(LUA_MEMBER(UIWidget, getFont));
    table.bind(LUA_MEMBER(UIWidget, getTextSize));
    table.bind(LUA_MEMBER(UIWidget, setShadow));
}
