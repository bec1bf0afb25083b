/*
 * Publishes the global platform window to Lua as g_window. Scripts use it to place, show and size
 * the window, to control the mouse cursor, the title and the clipboard, and to query the display,
 * keyboard and mouse.
 */
#include <framework/luaapi/LuaApi.h>
#include <framework/platform/PlatformWindow.h>

void luaapi::registerWindow()
{
    SingletonTable<PlatformWindow> table("g_window", g_window);
    // There are no setPosition or setSize names: scripts use move and resize, and read the results
    // with getPosition and getSize.
    table.bind(LUA_MEMBER(PlatformWindow, move));
    table.bind(LUA_MEMBER(PlatformWindow, resize));
    table.bind(LUA_MEMBER(PlatformWindow, show));
    table.bind(LUA_MEMBER(PlatformWindow, hide));
    // The render loop polls the window; scripts have nothing to poll.
    table.function("poll", [] {});
    table.bind(LUA_MEMBER(PlatformWindow, maximize));
    // Has no matching query here, while maximizing can be checked with isMaximized.
    table.bind(LUA_MEMBER(PlatformWindow, minimize));
    table.bind(LUA_MEMBER(PlatformWindow, restoreMouseCursor));
    table.bind(LUA_MEMBER(PlatformWindow, showMouse));
    table.bind(LUA_MEMBER(PlatformWindow, hideMouse));
    table.bind(LUA_MEMBER(PlatformWindow, setTitle));
    table.bind(LUA_MEMBER(PlatformWindow, setMouseCursor));
    // The title, minimum size, vertical sync and icon can be set but not read back through this
    // table.
    table.bind(LUA_MEMBER(PlatformWindow, setMinimumSize));
    table.bind(LUA_MEMBER(PlatformWindow, setFullscreen));
    table.bind(LUA_MEMBER(PlatformWindow, setVerticalSync));
    table.bind(LUA_MEMBER(PlatformWindow, setIcon));
    table.bind(LUA_MEMBER(PlatformWindow, setClipboardText));
    table.bind(LUA_MEMBER(PlatformWindow, getDisplaySize));
    table.bind(LUA_MEMBER(PlatformWindow, getClipboardText));
    table.bind(LUA_MEMBER(PlatformWindow, getPlatformType));
    table.bind(LUA_MEMBER(PlatformWindow, getDisplayWidth));
    table.bind(LUA_MEMBER(PlatformWindow, getDisplayHeight));
    // The unmaximized size and position have their own getters, so a script can ask for them apart
    // from the current ones.
    table.bind(LUA_MEMBER(PlatformWindow, getUnmaximizedSize));
    table.bind(LUA_MEMBER(PlatformWindow, getSize));
    // Width, height, x and y are also offered singly, beside getSize and getPosition, for scripts
    // that need one number.
    table.bind(LUA_MEMBER(PlatformWindow, getWidth));
    table.bind(LUA_MEMBER(PlatformWindow, getHeight));
    table.bind(LUA_MEMBER(PlatformWindow, getUnmaximizedPos));
    table.bind(LUA_MEMBER(PlatformWindow, getPosition));
    table.bind(LUA_MEMBER(PlatformWindow, getX));
    table.bind(LUA_MEMBER(PlatformWindow, getY));
    table.bind(LUA_MEMBER(PlatformWindow, getMousePosition));
    table.bind(LUA_MEMBER(PlatformWindow, getKeyboardModifiers));
    table.bind(LUA_MEMBER(PlatformWindow, isKeyPressed));
    table.bind(LUA_MEMBER(PlatformWindow, isMouseButtonPressed));
    table.bind(LUA_MEMBER(PlatformWindow, isVisible));
    table.bind(LUA_MEMBER(PlatformWindow, isFullscreen));
    table.bind(LUA_MEMBER(PlatformWindow, isMaximized));
    table.bind(LUA_MEMBER(PlatformWindow, hasFocus));
    table.bind(LUA_MEMBER(PlatformWindow, showTextEditor));
    table.bind(LUA_MEMBER(PlatformWindow, flash));
}
