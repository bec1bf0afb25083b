/*
 * Publishes the global UI manager to Lua as g_ui. Through it scripts import styles, build widgets
 * from markup or from a style, and reach the root, dragged and pressed widgets.
 */
#include <framework/luaapi/LuaApi.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/ui/UIManager.h>

void luaapi::registerUI()
{
    SingletonTable<UIManager> table("g_ui", g_ui);
    table.bind(LUA_MEMBER(UIManager, clearStyles));
    table.bind(LUA_MEMBER(UIManager, importStyle));
    // Styles and UIs can each come from a file or from a string, through separate names rather
    // than one method that guesses.
    table.bind(LUA_MEMBER(UIManager, importStyleFromString));
    table.bind(LUA_MEMBER(UIManager, getStyle));
    table.bind(LUA_MEMBER(UIManager, getStyleClass));
    table.bind(LUA_MEMBER(UIManager, loadUI));
    table.bind(LUA_MEMBER(UIManager, loadUIFromString));
    table.bind(LUA_MEMBER(UIManager, displayUI));
    table.bind(LUA_MEMBER(UIManager, createWidget));
    table.bind(LUA_MEMBER(UIManager, createWidgetFromZUML));
    table.bind(LUA_MEMBER(UIManager, getRootWidget));
    table.bind(LUA_MEMBER(UIManager, getDraggingWidget));
    table.bind(LUA_MEMBER(UIManager, getPressedWidget));
    // The setter and its query have differently formed names: isDrawingDebugBoxes reads what
    // setDebugBoxesDrawing sets.
    table.bind(LUA_MEMBER(UIManager, setDebugBoxesDrawing));
    table.bind(LUA_MEMBER(UIManager, isDrawingDebugBoxes));
    table.bind(LUA_MEMBER(UIManager, isMouseGrabbed));
    table.bind(LUA_MEMBER(UIManager, isKeyboardGrabbed));
}
