-- The game's screen: shown when a session's game starts, the map following the player; "Logout" asks
-- the server to end the session, and the screen goes when the session has ended. Closing the client
-- while online logs out first.

GameScreen = {}

local function child(id)
  return GameScreen.window:recursiveGetChildById(id)
end

function GameScreen.logout()
  if g_game.isOnline() then
    g_logger.info("logging out")
    g_game.safeLogout()
  end
end

function GameScreen.onGameStart()
  child("who"):setText(g_game.getCharacterName() .. " on " .. g_game.getWorldName())
  child("map"):followCreature(g_game.getLocalPlayer())
  GameScreen.window:show()
  GameScreen.window:raise()
  g_logger.info("game started: " .. g_game.getCharacterName() .. " on " .. g_game.getWorldName())
end

function GameScreen.onMapKnown()
  local player = g_game.getLocalPlayer()
  local position = player:getPosition()
  child("map"):followCreature(player)
  if not position then
    -- The server's description named the invalid position as the player's place.
    g_logger.warning("map shown, but the server placed the player nowhere")
    return
  end
  g_logger.info(string.format("map shown around %d,%d,%d", position.x, position.y, position.z))
end

function GameScreen.onGameEnd()
  GameScreen.window:hide()
  g_logger.info("game ended")
end

local handlers = {
  { g_game, "onGameStart", GameScreen.onGameStart },
  { g_game, "onMapKnown", GameScreen.onMapKnown },
  { g_game, "onGameEnd", GameScreen.onGameEnd },
}

function GameScreen.init()
  GameScreen.window = g_ui.displayUI("/modules/game_screen/screen")
  if not GameScreen.window then
    error("the game screen could not be loaded")
  end
  GameScreen.window:hide()
  child("logout").onClick = GameScreen.logout
  for _, h in ipairs(handlers) do
    connect(h[1], h[2], h[3])
  end
end

function GameScreen.terminate()
  if g_game.isOnline() then
    g_game.forceLogout()
  end
  for _, h in ipairs(handlers) do
    disconnect(h[1], h[2], h[3])
  end
  if GameScreen.window then
    GameScreen.window:destroy()
    GameScreen.window = nil
  end
end
