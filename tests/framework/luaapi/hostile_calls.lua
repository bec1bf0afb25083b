-- Every framework name that the client's pass (tests/client/luaapi/hostile_calls.lua) leaves out,
-- called with hostile values inside pcall: the singleton tables and the classes below, found by
-- walking the tables at run time. A method is called on objects of its class (live and spent ones),
-- on nil and on an object of another class. A failing call is fine; only a crash, a sanitizer report,
-- a hang or a critical error fails the run.
-- The test defines SKIP ("table.name" or "Class.name") and MODULE (a discovered module) and runs
-- tests/support/hostile_names.lua first; the script leaves CALLS, the number of calls made.

local BIG = string.rep('x', 1024 * 1024)
local DIGITS = string.rep('9', 1024 * 1024)
local NAN = 0 / 0
-- Names that reach the network get only loopback addresses, and texts no resolver sends out.
local LOOPBACK = {g_http = 'http://127.0.0.1:9/a', g_proxy = '127.0.0.1', Protocol = '127.0.0.1'}

-- Objects past their use: a closed server, a disconnected protocol, a canceled event, an unloaded
-- configuration.
local spentServer = Server.create(0)
spentServer:close()
local spentProtocol = Protocol.create()
spentProtocol:disconnect()
local spentEvent = g_dispatcher.scheduleEvent('hostile', function() end, 1000)
spentEvent:cancel()
local spentConfig = g_configs.create('/spent.zuml')
g_configs.unload('/spent.zuml')

-- A table whose every read fails, and one that holds another under two keys, level after level.
local EVIL = setmetatable({}, {__index = function(_, key) error('no ' .. tostring(key)) end})
local SHARED = {x = 1}
for _ = 1, 12 do SHARED = {a = SHARED, b = SHARED} end

-- The hostile values; a nil sits in its own slot (a list cannot hold it).
local hostile = {-1, 2 ^ 31, 2 ^ 53, -(2 ^ 63), NAN, 1 / 0, -1 / 0, '', 'a\0b', {}, EVIL, SHARED, function() end,
    true, spentServer, spentProtocol, spentEvent, spentConfig}
local HOSTILE_COUNT = #hostile + 1 -- slot HOSTILE_COUNT is nil
local FILLERS = {1, 'a', true}

CALLS = 0

local function hostileAt(i)
    if i == HOSTILE_COUNT then return nil end
    return hostile[i]
end

local function try(owner, f, n, ...)
    CALLS = CALLS + 1
    local args = {...}
    local loopback = LOOPBACK[owner]
    if loopback then
        for i = 1, n do
            if type(args[i]) == 'string' and args[i] ~= '' and args[i] ~= BIG and args[i] ~= DIGITS then args[i] = loopback end
        end
    end
    pcall(f, unpack(args, 1, n))
end

-- The calls made for one function and one receiver (none for a table's function).
local function hammer(owner, f, hasSelf, self)
    local function call(width, args)
        if hasSelf then
            try(owner, f, width + 1, self, unpack(args, 1, width))
        else
            try(owner, f, width, unpack(args, 1, width))
        end
    end
    call(0, {})
    call(8, {1, 'a', 1, 'a', 1, 'a', 1, 'a'})
    for at = 1, 4 do
        for _, long in ipairs({BIG, DIGITS}) do
            local args = {1, 'a', 1, 'a'}
            args[at] = long
            call(4, args)
        end
    end
    for h = 1, HOSTILE_COUNT do
        local v = hostileAt(h)
        call(1, {v})
        call(4, {v, v, v, v})
        for _, filler in ipairs(FILLERS) do
            for at = 1, 4 do
                local args = {filler, filler, filler, filler}
                args[at] = v
                call(4, args)
            end
        end
    end
end

local TABLES = {'g_resources', 'g_window', 'g_platform', 'g_modules', 'g_http', 'g_proxy', 'g_app', 'g_configs',
    'g_dispatcher', 'g_textures', 'g_fonts', 'g_crypt'}
local CLASSES = {'Protocol', 'Config', 'Event', 'ScheduledEvent', 'Server', 'Connection', 'Module', 'InputMessage',
    'OutputMessage'}

local function samplesOf(class)
    if class == 'Protocol' then return {Protocol.create(), spentProtocol} end
    if class == 'Config' then return {g_configs.create('/hostile.zuml'), spentConfig} end
    if class == 'Event' then return {g_dispatcher.addEvent('hostile', function() end), spentEvent} end
    if class == 'ScheduledEvent' then return {g_dispatcher.cycleEvent('hostile', function() end, 1000), spentEvent} end
    if class == 'Server' then return {Server.create(0), spentServer} end
    if class == 'Connection' then return {} end -- only a protocol or a server makes one
    if class == 'Module' then return {MODULE} end
    return {_G[class].create()}
end

local samples = {}
for _, class in ipairs(CLASSES) do samples[class] = samplesOf(class) end
local stranger = samples.InputMessage[1]
local strangerOfInput = samples.OutputMessage[1]

function hostilePass()
    hostileEachFunction(TABLES, function(owner, _, f) hammer(owner, f, false, nil) end)
    hostileEachFunction(CLASSES, function(class, name, f)
        if name == 'create' then
            hammer(class, f, false, nil)
            return
        end
        for _, object in ipairs(samples[class]) do hammer(class, f, true, object) end
        for _, self in ipairs({false, class == 'InputMessage' and strangerOfInput or stranger}) do
            if self == false then self = nil end
            try(class, f, 1, self)
            try(class, f, 3, self, 1, 'a')
            try(class, f, 2, self, {})
        end
    end)
end

-- What the pass left behind goes as scripts let it go.
function endPass()
    for _, server in ipairs(samples.Server) do pcall(server.close, server) end
    for _, protocol in ipairs(samples.Protocol) do pcall(protocol.disconnect, protocol) end
    for _, event in ipairs(samples.ScheduledEvent) do pcall(event.cancel, event) end
    g_proxy.clear()
end
