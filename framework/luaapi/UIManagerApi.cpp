#include <framework/luaapi/LuaApi.h>
#include <framework/ui/UIManager.h>

void luaapi::registerUI()
{
    SingletonTable<UIManager> table("g_ui", g_ui);
    table.bind(LUA_MEMBER(UIManager, getRootWidget));
    table.bind(LUA_MEMBER(UIManager, getDraggingWidget));
    table.bind(LUA_MEMBER(UIManager, getPressedWidget));
    table.bind(LUA_MEMBER(UIManager, setDebugBoxesDrawing));
    table.bind(LUA_MEMBER(UIManager, isDrawingDebugBoxes));
    table.bind(LUA_MEMBER(UIManager, isMouseGrabbed));
    table.bind(LUA_MEMBER(UIManager, isKeyboardGrabbed));
}
