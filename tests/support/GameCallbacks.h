#pragma once

// Records the g_game callbacks a test raises, in order: g_game gets a metatable whose __index answers
// every field starting with "on" that the table does not hold with a function appending
// "name(arg, arg, ...)" to the list; table arguments show as {key=value, ...} in key order. Fields the
// test sets on g_game itself are called instead. Needs the open Lua state and the g_game table.
#include <algorithm>
#include <framework/scripting/LuaInterface.h>
#include <string>
#include <vector>

inline void recordGameCallbacks()
{
    g_lua.executeBuffer(R"lua(
gameCallbacks = {}
local function show(value)
    if type(value) ~= 'table' then return tostring(value) end
    local keys, parts = {}, {}
    for key in pairs(value) do keys[#keys + 1] = key end
    table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
    for i, key in ipairs(keys) do parts[i] = tostring(key) .. '=' .. show(value[key]) end
    return '{' .. table.concat(parts, ',') .. '}'
end
setmetatable(g_game, {__index = function(_, field)
    if type(field) ~= 'string' or field:sub(1, 2) ~= 'on' then return nil end
    return function(...)
        local parts = {}
        for i = 1, select('#', ...) do parts[i] = show((select(i, ...))) end
        gameCallbacks[#gameCallbacks + 1] = field .. '(' .. table.concat(parts, ', ') .. ')'
    end
end})
)lua",
                        "=recordGameCallbacks");
}

// What was recorded since recordGameCallbacks or the previous take, in order; the list is emptied.
inline std::vector<std::string> takeGameCallbacks()
{
    g_lua.executeBuffer(
        "local calls = gameCallbacks gameCallbacks = {} takenGameCallbacks = table.concat(calls, '\\n')",
        "=takeGameCallbacks");
    g_lua.getGlobal("takenGameCallbacks");
    const std::string text = g_lua.popString();
    std::vector<std::string> calls;
    for (size_t start = 0; !text.empty() && start <= text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        calls.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return calls;
}
