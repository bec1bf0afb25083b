-- The bundled world's data (things/, written by tools/make_things.py) and the version and features its
-- files and its server's messages go by: client and protocol version 860, the checksum, account names,
-- the plain ping and the enciphered login.

GameThings = {
  version = 860,
  features = { 1, 2, 24, 63 },
  files = "/things/velorix",
}

local function load()
  g_game.setClientVersion(GameThings.version)
  g_game.setProtocolVersion(GameThings.version)
  for _, feature in ipairs(GameThings.features) do
    g_game.enableFeature(feature)
  end
  -- Each loader logs its own reason; the module fails with the file's name.
  if not g_things.loadDat(GameThings.files .. ".dat") then
    error("the thing types in " .. GameThings.files .. ".dat could not be read")
  end
  if not g_sprites.loadSpr(GameThings.files .. ".spr") then
    error("the sprites in " .. GameThings.files .. ".spr could not be read")
  end
  g_things.loadZub(GameThings.files .. ".zub")
  if not g_things.isZubLoaded() then
    error("the items in " .. GameThings.files .. ".zub could not be read")
  end
  g_logger.info(string.format("game data loaded from %s: client version %d, %d sprites", GameThings.files,
    g_game.getClientVersion(), g_sprites.getSpritesCount()))
end

load()
