-- A callback field (g_game.onGameStart, g_ui.onKeyDown, ...) holds a function or a table of them;
-- connect lets several modules listen to the same field, each handler called in the order connected.

-- The handler list behind each dispatcher, found through the field that holds it: a native object (a
-- widget) comes to Lua as a new value at each look-up, so the object itself cannot be the key.
local lists = setmetatable({}, { __mode = "k" })

local function connected(handlers, handler)
  for _, h in ipairs(handlers) do
    if h == handler then
      return true
    end
  end
  return false
end

local function dispatcher(handlers)
  return function(...)
    -- A handler that fails does not keep the later ones (other modules') from their call: the
    -- failures are raised together once every handler has run.
    local failures = {}
    -- A field that asks (a widget's onKeyPress, onClick, ...) is answered by the first handler that
    -- takes the event; the rest still hear of it.
    local answer
    -- A copy: a handler may connect or disconnect others while the list runs. One connected meanwhile
    -- waits for the next call; one disconnected meanwhile (its module ended) is not called any more.
    for _, handler in ipairs({ unpack(handlers) }) do
      if connected(handlers, handler) then
        local ok, result = pcall(handler, ...)
        if not ok then
          failures[#failures + 1] = tostring(result)
        elseif answer == nil and result then
          answer = result
        end
      end
    end
    if #failures > 0 then
      -- A raised error would take the answer with it, and the event taken by another handler would
      -- go on to the widgets above: with an answer the failures are only logged.
      if answer then
        g_logger.error("protected lua call failed: " .. table.concat(failures, "\n"))
        return answer
      end
      error(table.concat(failures, "\n"), 0)
    end
    return answer
  end
end

function connect(object, field, handler)
  local current = object[field]
  local handlers = lists[current]
  if not handlers then
    handlers = {}
    if type(current) == "function" then
      handlers[1] = current
    elseif type(current) == "table" then
      -- The engine calls each function of a table held by a field: they stay, in the order it
      -- would call them.
      for _, h in pairs(current) do
        if type(h) == "function" then
          handlers[#handlers + 1] = h
        end
      end
    end
    local dispatch = dispatcher(handlers)
    lists[dispatch] = handlers
    object[field] = dispatch
  end
  handlers[#handlers + 1] = handler
end

function disconnect(object, field, handler)
  local handlers = lists[object[field]]
  if not handlers then
    return
  end
  for i = #handlers, 1, -1 do
    if handlers[i] == handler then
      table.remove(handlers, i)
    end
  end
end
