/*
 * Adds opacity and rotation to the UIWidget class, each with a setter and a getter.
 */
#include <framework/luaapi/UIWidgetApi.h>

void luaapi::registerUIWidgetDraw(UIWidgetTable& table)
{
    table.bind(LUA_MEMBER(UIWidget, setOpacity));
    table.bind(LUA_MEMBER(UIWidget, setRotation));
    table.bind(LUA_MEMBER(UIWidget, getOpacity));
    table.bind(LUA_MEMBER(UIWidget, getRotation));
}
