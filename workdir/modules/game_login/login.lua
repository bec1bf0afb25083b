-- The login window: host, port, account, password and character; "Enter" (or the Enter key) logs in
-- to the game server with g_game.loginWorld. Given --host and --port on the command line it logs in
-- at once, with --account, --password and --character filling the other fields; --rsa gives the
-- server's public key (its decimal modulus) and --world the world's name.

Login = {
  -- The bundled world's development key (decimal modulus, exponent 65537): a server of one's own for
  -- the bundled world decrypts the login with its private half, tools/world-key.pem.
  rsaKey = "160046296253507972832737360536137855391621971728075548817010703667982344628336681441506177418596" ..
    "057226765147499697909141734548522724890693648793957102068096923729710967775481108561287549296017035904" ..
    "224563482222410559506020625391638140991383839435182263098536356365655636069016392018028314872308324069" ..
    "399655463",
  rsaExponent = "65537",
  world = "Velorix",
  -- What the fields hold when the command line gives nothing.
  defaults = { host = "127.0.0.1", port = "7172" },
}

local KeyEnter = 5
local fieldIds = { "host", "port", "account", "password", "character" }

local function field(id)
  return Login.window:getChildById(id)
end

local function setStatus(text)
  field("status"):setText(text)
end

local function setBusy(busy)
  Login.busy = busy
  field("enter"):setEnabled(not busy)
end

-- The attempt is over: its reason, after the advice the server gave during it, if any.
local function attemptEnded(text)
  setStatus(Login.advice and Login.advice .. "\n" .. text or text)
  Login.advice = nil
  setBusy(false)
end

-- The fields' values, or nil and what is wrong with them.
local function readFields()
  local values = {}
  for _, id in ipairs(fieldIds) do
    values[id] = field(id):getText()
  end
  local port = tonumber(values.port)
  if values.host == "" then
    return nil, "Give the game server's host."
  end
  if not port or port < 1 or port > 65535 or port % 1 ~= 0 then
    return nil, "The port is a number from 1 to 65535."
  end
  if values.character == "" then
    return nil, "Give the character's name."
  end
  values.port = port
  return values
end

function Login.enter()
  if Login.busy or g_game.isOnline() then
    return
  end
  local values, problem = readFields()
  if not values then
    setStatus(problem)
    return
  end
  g_crypt.rsaSetPublicKey(type(Options.rsa) == "string" and Options.rsa or Login.rsaKey, Login.rsaExponent)
  if g_crypt.rsaGetSize() == 0 then
    setStatus("The server key (--rsa) is not a decimal number.")
    return
  end
  local world = type(Options.world) == "string" and Options.world or Login.world
  Login.advice = nil
  -- Set before the call: over a relay the login goes out, and may be refused, inside it, and the
  -- refusal's handler leaves the window ready with its reason.
  setBusy(true)
  setStatus(string.format("Connecting to %s:%d ...", values.host, values.port))
  g_logger.info(string.format("logging in to %s:%d as %s", values.host, values.port, values.character))
  local ok, message = pcall(g_game.loginWorld, values.account, values.password, world, values.host, values.port,
    values.character, "", "", "")
  if not ok then
    setBusy(false)
    setStatus(tostring(message):match("[^\n]*"))
  end
end

function Login.onKeyDown(keyCode)
  if keyCode == KeyEnter and Login.window and Login.window:isVisible() then
    Login.enter()
  end
end

function Login.onLoginError(text)
  if g_game.isOnline() then
    -- A server ends a running session with the same message: its reason waits for the session's end,
    -- whose status would otherwise replace it.
    g_logger.info("the server ends the session: " .. text)
    Login.endReason = text
    return
  end
  g_logger.info("login refused: " .. text)
  -- The attempt is over: its connection, left open, would keep the game logging and refuse the next
  -- "Enter"; closed by the server, it would replace the reason with a connection failure.
  if g_game.isLogging() then
    g_game.cancelLogin()
  end
  attemptEnded(text)
end

-- Advice answers a login without ending it: it stays on the window while the attempt goes on, and
-- beside the reason when the attempt then fails (a server that closes after its advice would
-- otherwise leave only the connection's end).
function Login.onLoginAdvice(text)
  g_logger.info("the server advises: " .. text)
  if g_game.isOnline() then
    return
  end
  Login.advice = text
  setStatus(text)
end

-- Refusals too: the server closes after them, which would otherwise read as a failed connection.
function Login.onLoginWait(text, seconds)
  Login.onLoginError(string.format("%s Try again in %d seconds.", text, seconds))
end

function Login.onUpdateNeeded()
  Login.onLoginError("The game server needs another version of the client.")
end

-- The window has no field for an authenticator token: a server that asks for one refuses the login.
function Login.onLoginToken()
  Login.onLoginError("The game server asks for an authenticator token.")
end

function Login.onConnectionError(text, value)
  if g_game.isOnline() then
    return -- the game screen's session ends; onGameEnd follows
  end
  g_logger.info(string.format("connection failed: %s (%d)", text, value))
  attemptEnded("The connection failed: " .. text)
end

function Login.onGameStart()
  Login.advice = nil
  Login.window:hide()
end

function Login.onGameEnd()
  setBusy(false)
  setStatus(Login.endReason and "The session has ended: " .. Login.endReason or "The session has ended.")
  Login.endReason = nil
  Login.window:show()
  -- The window takes the keys back itself: the game screen, hidden in its own handler, passes them
  -- on only when that runs after this one.
  Login.window:focus()
  field("password"):focus()
end

local handlers = {
  { g_ui, "onKeyDown", Login.onKeyDown },
  { g_game, "onLoginError", Login.onLoginError },
  { g_game, "onLoginWait", Login.onLoginWait },
  { g_game, "onLoginAdvice", Login.onLoginAdvice },
  { g_game, "onUpdateNeeded", Login.onUpdateNeeded },
  { g_game, "onLoginToken", Login.onLoginToken },
  { g_game, "onConnectionError", Login.onConnectionError },
  { g_game, "onGameStart", Login.onGameStart },
  { g_game, "onGameEnd", Login.onGameEnd },
}

function Login.init()
  Login.window = g_ui.displayUI("/modules/game_login/login")
  if not Login.window then
    error("the login window could not be loaded")
  end
  for _, id in ipairs(fieldIds) do
    local value = type(Options[id]) == "string" and Options[id] or Login.defaults[id]
    if value then
      field(id):setText(value)
    end
  end
  field("enter").onClick = Login.enter
  field("quit").onClick = function() g_app.exit() end
  for _, h in ipairs(handlers) do
    connect(h[1], h[2], h[3])
  end
  setBusy(false)
  setStatus("Give a game server's host and port, an account and a character, then Enter.")
  field("account"):focus()
  -- Loaded again while a login runs or a game is on: that session goes on, and the window waits for
  -- its end as at the first load.
  if g_game.isOnline() then
    Login.window:hide()
  elseif g_game.isLogging() then
    setBusy(true)
    setStatus("Logging in ...")
  elseif Options.host and Options.port then
    -- Once the window runs: an unattended start logs in as a click on "Enter" would.
    Login.autoEvent = g_dispatcher.scheduleEvent("autoLogin", Login.enter, 0)
  end
end

function Login.terminate()
  if Login.autoEvent then
    Login.autoEvent:cancel()
  end
  for _, h in ipairs(handlers) do
    disconnect(h[1], h[2], h[3])
  end
  if Login.window then
    Login.window:destroy()
    Login.window = nil
  end
end
