/*
 * Publishes the global mouse object to Lua as g_mouse, covering cursor loading, the pushing and
 * popping of cursors, and button queries.
 */
#include <framework/luaapi/LuaApi.h>
#include <framework/platform/Mouse.h>

void luaapi::registerMouse()
{
    SingletonTable<Mouse> table("g_mouse", g_mouse);
    table.bind(LUA_MEMBER(Mouse, loadCursors));
    table.bind(LUA_MEMBER(Mouse, addCursor));
    table.bind(LUA_MEMBER(Mouse, pushCursor));
    table.bind(LUA_MEMBER(Mouse, popCursor));
    table.bind(LUA_MEMBER(Mouse, isCursorChanged));
    table.bind(LUA_MEMBER(Mouse, isPressed));
}
