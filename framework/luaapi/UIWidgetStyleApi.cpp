/*
 * Adds style handling to the UIWidget class: merging, applying and setting styles, and reading
 * back the style and its name.
 */
#include <framework/luaapi/UIWidgetApi.h>
#include <framework/markup/ZUMLNode.h>

void luaapi::registerUIWidgetStyle(UIWidgetTable& table)
{
    table.bind(LUA_MEMBER(UIWidget, mergeStyle));
    table.bind(LUA_MEMBER(UIWidget, applyStyle));
    table.bind(LUA_MEMBER(UIWidget, setStyle));
    table.bind(LUA_MEMBER(UIWidget, setStyleFromNode));
    table.bind(LUA_MEMBER(UIWidget, getStyle));
    table.bind(LUA_MEMBER(UIWidget, getStyleName));
}
