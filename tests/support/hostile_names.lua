-- What the hostile passes (tests/framework/luaapi and tests/client/luaapi) share: the names to call
-- and the switches of a run. HOSTILE_TRACE in the environment writes each name to standard error
-- before its calls (with the CPU seconds so far); HOSTILE_ONLY=<table or class> keeps that one's
-- names only. The test defines SKIP ("table.name" or "Class.name") before this runs.

local trace = os.getenv('HOSTILE_TRACE')
local only = os.getenv('HOSTILE_ONLY')

-- The function-valued fields of a table, by name, in a fixed order.
function hostileFunctionsOf(t)
    local names = {}
    for name, value in pairs(t) do
        if type(name) == 'string' and type(value) == 'function' then table.insert(names, name) end
    end
    table.sort(names)
    return names
end

function hostileNote(owner, name)
    if trace then io.stderr:write(string.format('%.2f %s.%s\n', os.clock(), owner, name)) io.stderr:flush() end
end

function hostileSkipped(owner, name)
    if only and only ~= owner then return true end
    return SKIP[owner .. '.' .. name]
end

-- visit(owner, name, f) for each function of the tables named in owners that the run keeps.
function hostileEachFunction(owners, visit)
    for _, owner in ipairs(owners) do
        local t = _G[owner]
        for _, name in ipairs(hostileFunctionsOf(t)) do
            if not hostileSkipped(owner, name) then
                hostileNote(owner, name)
                visit(owner, name, t[name])
            end
        end
    end
end
