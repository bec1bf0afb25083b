#pragma once

// How g_game tells scripts: the definition of Game::raiseCallback, for the files that raise
// callbacks (it pulls in the Lua call templates, so Game.h leaves it out).
#include <client/session/Game.h>
#include <framework/scripting/LuaFieldCalls.h>

namespace gamecallbacks {

// The global table the callbacks are fields of.
inline const std::string kTable = "g_game";

} // namespace gamecallbacks

template<typename... T> void Game::raiseCallback(const std::string& field, const T&... args)
{
    g_lua.pop(g_lua.callGlobalField(gamecallbacks::kTable, field, args...));
}
