-- The bundled work directory, until the game's own scripts arrive: the client's name, a log line, and a
-- window of styled widgets and text (fonts/, ui/) that needs no modules. Escape closes the client,
-- F12 or Print Screen takes a screenshot into the write directory; every other key is logged.

APP_NAME = "velorix"
APP_VERSION = 1

g_logger.info(string.format("%s %s starting on %s (%s, built %s)", g_app.getName(), g_app.getVersion(),
  g_app.getOs(), g_app.getBuildArch(), g_app.getBuildDate()))

if g_window then
  g_window.setTitle(g_app.getName() .. " " .. g_app.getVersion())
end

-- g_ui hands input to these handlers before any widget sees it.
g_ui = g_ui or {}

local KeyEscape, KeyPrintScreen, KeyF12 = 1, 9, 140

-- The dispatcher holds script callbacks weakly: the scene keeps its own references.
Scene = {}

function Scene.screenshot()
  g_app.doScreenshot("screenshot.png")
  g_logger.info("screenshot saved as " .. g_resources.getWriteDir() .. "screenshot.png")
end

function g_ui.onKeyDown(keyCode, modifiers)
  if keyCode == KeyEscape then
    g_app.exit()
    return
  end
  if keyCode == KeyF12 or keyCode == KeyPrintScreen then
    Scene.screenshot()
    return
  end
  g_logger.info(string.format("key %d (modifiers %d)", keyCode, modifiers))
end

function g_ui.onKeyText(text)
  g_logger.info("typed '" .. text .. "'")
end

function Scene.reportFps()
  g_logger.info(string.format("%d frames, %d logic turns per second", g_app.getGraphicsFps(),
    g_app.getProcessingFps()))
end

function Scene.show()
  g_fonts.importFont("/fonts/mono")
  g_ui.getRootWidget():setBackgroundColor("#0e1419")
  local window = g_ui.displayUI("/ui/welcome")
  if not window then
    return
  end
  window:getChildById("title"):setText(g_app.getName() .. " " .. g_app.getVersion())
  window:getChildById("about"):setText("The engine runs: fonts, styled widgets, anchors and a text field. " ..
    "The game's own scripts replace this screen once they arrive.\n\n" ..
    "The log is " .. g_app.getCompactName() .. ".log in the work directory; screenshots, settings and " ..
    "downloads go to " .. g_resources.getWriteDir())
  window:getChildById("shot").onClick = Scene.screenshot
  window:getChildById("quit").onClick = function() g_app.exit() end
  window:getChildById("name"):focus()
  Scene.window = window
end

g_app.onRun = function()
  Scene.show()
  g_logger.info("window shown, " .. g_app.getMaxFps() .. " fps at most")
  -- Once every ten seconds: how fast the two threads turn.
  Scene.fpsEvent = g_dispatcher.cycleEvent("reportFps", Scene.reportFps, 10000)
end

g_app.onTerminate = function()
  if Scene.fpsEvent then
    Scene.fpsEvent:cancel()
  end
  g_logger.info("bye")
end
