#pragma once

// The parts of the UIWidget class registration, one translation unit each (the class has hundreds of
// names). Called in this order by registerUIWidget, after the class table exists.
#include <framework/luaapi/LuaApi.h>
#include <framework/ui/UIWidget.h>

namespace luaapi {

using UIWidgetTable = ClassTable<UIWidget, LuaObject>;

void registerUIWidgetTree(UIWidgetTable& table);
void registerUIWidgetGeometry(UIWidgetTable& table);
void registerUIWidgetStates(UIWidgetTable& table);
void registerUIWidgetStyle(UIWidgetTable& table);
void registerUIWidgetInput(UIWidgetTable& table);
void registerUIWidgetDraw(UIWidgetTable& table);
void registerUIWidgetBaseStyle(UIWidgetTable& table);
void registerUIWidgetImage(UIWidgetTable& table);
void registerUIWidgetText(UIWidgetTable& table);

} // namespace luaapi
