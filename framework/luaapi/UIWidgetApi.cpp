/*
 * Builds the UIWidget class table once and passes it by reference through the registration parts,
 * so that all of them add to the same Lua class.
 */
#include <framework/luaapi/UIWidgetApi.h>

void luaapi::registerUIWidget()
{
    UIWidgetTable table;
    table.staticFunction("create", [] { return stdext::make_shared_object<UIWidget>(); });
    registerUIWidgetTree(table);
    registerUIWidgetGeometry(table);
    registerUIWidgetStates(table);
    registerUIWidgetStyle(table);
    registerUIWidgetInput(table);
    registerUIWidgetDraw(table);
    registerUIWidgetBaseStyle(table);
    registerUIWidgetImage(table);
    registerUIWidgetText(table);
    // The method belongs to LuaObject, so its address is taken from there and it is bound by an
    // explicit name.
    table.bind("getUseCount", &LuaObject::getUseCount);
}
