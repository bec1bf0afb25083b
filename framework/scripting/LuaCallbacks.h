#pragma once

// Script functions kept by native code as callbacks (g_dispatcher events, the log listener).
// Thread: convert and call on the thread that owns the Lua state (the holders call from g_dispatcher);
// a copy may be destroyed on any thread and after the state was closed.
// Ownership: a callback holds its Lua function only weakly, through a key of the interface's weak
// table; the key is shared by every copy and released when the last copy dies, so converting the
// same function again and again does not grow the table. A collected function or a Lua error is
// logged at error level and never reaches native code. Times are seconds since 1970.
#include <framework/stdext/const.h>
#include <framework/stdext/types.h>

#include <functional>
#include <string>

// The log listener's type, the logger's own (its time is a 64-bit count of seconds).
using LuaLogCallback = std::function<void(Fw::LogLevel, const std::string&, long long)>;

// A function becomes a callback, nil an empty one; anything else (a callable table included) is refused.
// The value stays on the stack.
bool luavalue_cast(int index, std::function<void()>& func);
bool luavalue_cast(int index, LuaLogCallback& func);

namespace luabinder {

// Weak keys held by live callbacks of the open state (leak checks in tests).
int live_callback_keys();

} // namespace luabinder
