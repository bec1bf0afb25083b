-- The bundled work directory: a small game of its own. The modules under modules/ load the bundled
-- world's data (things/), show a login window and, once logged in to a game server, the map. Escape
-- closes the client, F12 or Print Screen takes a screenshot into the write directory.

APP_NAME = "velorix"
APP_VERSION = 1

g_logger.info(string.format("%s %s starting on %s (%s, built %s)", g_app.getName(), g_app.getVersion(),
  g_app.getOs(), g_app.getBuildArch(), g_app.getBuildDate()))

if g_window then
  g_window.setTitle(g_app.getName() .. " " .. g_app.getVersion())
end

-- g_ui hands input to these handlers before any widget sees it; modules add theirs with connect().
g_ui = g_ui or {}

local KeyEscape, KeyPrintScreen, KeyF12 = 1, 9, 140

-- The dispatcher holds script callbacks weakly: the scene keeps its own references.
Scene = {}

-- Each shot takes a name of its own (screenshot.png, screenshot-2.png, ...): a later shot must not
-- replace an earlier one. The count covers the shots of this run whose files are still being written.
-- A name a directory holds is taken too: the shot cannot be saved there.
function Scene.screenshot()
  local name
  repeat
    Scene.shots = (Scene.shots or 0) + 1
    name = Scene.shots == 1 and "screenshot.png" or string.format("screenshot-%d.png", Scene.shots)
  until not g_resources.fileExists("/" .. name) and not g_resources.directoryExists("/" .. name)
  g_app.doScreenshot(name)
  g_logger.info("screenshot saved as " .. g_resources.getWriteDir() .. name)
end

function g_ui.onKeyDown(keyCode)
  if keyCode == KeyEscape then
    g_app.exit()
  elseif keyCode == KeyF12 or keyCode == KeyPrintScreen then
    Scene.screenshot()
  end
end

function Scene.reportFps()
  g_logger.info(string.format("%d frames, %d logic turns per second", g_app.getGraphicsFps(),
    g_app.getProcessingFps()))
end

g_fonts.importFont("/fonts/mono")
-- The name the game asks for when it writes creature names and texts on the map: the same glyphs.
g_fonts.importFont("/fonts/verdana-11px-rounded")
g_ui.importStyle("/ui/styles")
g_ui.getRootWidget():setBackgroundColor("#0e1419")

-- Set before the modules load: a module adds its own handlers to these fields with connect(), which
-- an assignment made afterwards would drop.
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

g_modules.discoverModules()
g_modules.autoLoadModules(9999)
