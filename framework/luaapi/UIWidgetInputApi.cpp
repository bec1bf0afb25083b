/*
 * Adds the click position and cursor methods to the UIWidget class, along with reorderChildren,
 * which is registered here rather than with the tree operations.
 */
#include <framework/luaapi/UIWidgetApi.h>

void luaapi::registerUIWidgetInput(UIWidgetTable& table)
{
    table.bind(LUA_MEMBER(UIWidget, reorderChildren));
    table.bind(LUA_MEMBER(UIWidget, getLastClickPosition));
    table.bind(LUA_MEMBER(UIWidget, setCursor));
    table.bind(LUA_MEMBER(UIWidget, setChangeCursorImage));
}
