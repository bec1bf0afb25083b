-- The bundled work directory: the client's name, a log line, the window and a small scene that needs
-- no modules. Escape closes the client; every other key is logged.

APP_NAME = "velorix"
APP_VERSION = 1

g_logger.info(string.format("%s %s starting on %s (%s, built %s)", g_app.getName(), g_app.getVersion(),
  g_app.getOs(), g_app.getBuildArch(), g_app.getBuildDate()))

if g_window then
  g_window.setTitle(g_app.getName() .. " " .. g_app.getVersion())
end

-- g_ui hands input to these handlers before any widget sees it.
g_ui = g_ui or {}

local KeyEscape = 1

function g_ui.onKeyDown(keyCode, modifiers)
  if keyCode == KeyEscape then
    g_app.exit()
    return
  end
  g_logger.info(string.format("key %d (modifiers %d)", keyCode, modifiers))
end

function g_ui.onKeyText(text)
  g_logger.info("typed '" .. text .. "'")
end

-- The dispatcher holds script callbacks weakly: the scene keeps its own references.
Scene = {}

function Scene.reportFps()
  g_logger.info(string.format("%d frames, %d logic turns per second", g_app.getGraphicsFps(),
    g_app.getProcessingFps()))
end

g_app.onRun = function()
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
