#pragma once

// Records calls of named script fields into the list that takeGameCallbacks (GameCallbacks.h) reads,
// in order with g_game's own: fields of a class's table, which every object of the class answers, or
// of a global table such as g_game. A call shows as "name(arg, arg, ...)" without the object a method
// gets; an item as "item <id>x<count or sub-type>", an array as {a,b}, another table as
// {key=value,...} in key order, nil as nil. Needs the open Lua state and recordGameCallbacks.
#include <initializer_list>
#include <string>
#include <support/GameCallbacks.h>
#include <vector>

// methods: the table is a class, whose handlers get the object first.
inline void recordFieldCalls(const std::string& table, std::initializer_list<const char*> fields, bool methods)
{
    std::string names;
    for (const char* field : fields)
        names += std::string("'") + field + "',";
    g_lua.executeBuffer("local target, methods, names = " + table + ", " + (methods ? "true" : "false") + ", {" +
                            names + "}\n" + R"lua(
local function show(value)
    if type(value) == 'userdata' and value.getCountOrSubType then
        return 'item ' .. value:getId() .. 'x' .. value:getCountOrSubType()
    end
    if type(value) ~= 'table' then return tostring(value) end
    local parts = {}
    if #value > 0 or next(value) == nil then
        for i, v in ipairs(value) do parts[i] = show(v) end
    else
        local keys = {}
        for key in pairs(value) do keys[#keys + 1] = key end
        table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
        for i, key in ipairs(keys) do parts[i] = tostring(key) .. '=' .. show(value[key]) end
    end
    return '{' .. table.concat(parts, ',') .. '}'
end
for _, name in ipairs(names) do
    target[name] = function(...)
        local args, parts = {...}, {}
        for i = methods and 2 or 1, select('#', ...) do parts[#parts + 1] = show(args[i]) end
        gameCallbacks[#gameCallbacks + 1] = name .. '(' .. table.concat(parts, ', ') .. ')'
    end
end
)lua",
                        "=recordFieldCalls");
}

// What was recorded since the last take, without what setting up a replayed session raises: the
// protocol version's change and the game start that the first message past the login brings.
inline std::vector<std::string> takeFieldCalls()
{
    std::vector<std::string> calls = takeGameCallbacks();
    std::erase_if(calls, [](const std::string& call) {
        return call == "onGameStart()" || call.starts_with("onProtocolVersionChange(");
    });
    return calls;
}
