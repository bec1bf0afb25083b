-- A callback field (g_game.onGameStart, g_ui.onKeyDown, ...) holds one function; connect lets several
-- modules listen to the same field, each handler called in the order connected.

local lists = setmetatable({}, { __mode = "k" })

local function dispatcher(handlers)
  return function(...)
    -- A handler that fails does not keep the later ones (other modules') from their call: the
    -- failures are raised together once every handler has run.
    local failures = {}
    -- A copy: a handler may connect or disconnect others while the list runs.
    for _, handler in ipairs({ unpack(handlers) }) do
      local ok, failure = pcall(handler, ...)
      if not ok then
        failures[#failures + 1] = tostring(failure)
      end
    end
    if #failures > 0 then
      error(table.concat(failures, "\n"), 0)
    end
  end
end

function connect(object, field, handler)
  local fields = lists[object]
  if not fields then
    fields = {}
    lists[object] = fields
  end
  local handlers = fields[field]
  if not handlers then
    handlers = {}
    fields[field] = handlers
    local previous = object[field]
    if type(previous) == "function" then
      handlers[1] = previous
    end
    object[field] = dispatcher(handlers)
  end
  handlers[#handlers + 1] = handler
end

function disconnect(object, field, handler)
  local handlers = lists[object] and lists[object][field]
  if not handlers then
    return
  end
  for i = #handlers, 1, -1 do
    if handlers[i] == handler then
      table.remove(handlers, i)
    end
  end
end
