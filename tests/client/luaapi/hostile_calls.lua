-- Every client name called with hostile values inside pcall: the nine tables, the three global
-- functions, and every static and method of the 28 classes, found by walking the tables at run time.
-- A method is called on an object of its class, on nil and on an object of another class. A failing
-- call is fine; only a crash, a sanitizer report or a critical error fails the run.
-- The test defines SAMPLES (objects of the classes without a create, by class name) and SKIP (the
-- names left out, "table.name" or "Class.name") and runs tests/support/hostile_names.lua first; the
-- script leaves CALLS, the number of calls made. HOSTILE_BIG=<bytes> in the environment shortens the
-- long string (quicker runs while hunting a fault).

local BIG = string.rep('x', tonumber(os.getenv('HOSTILE_BIG') or 10 * 1024 * 1024))
local NAN = 0 / 0
local POS = {x = 100, y = 100, z = 7}
local HOSTILE_FIELDS = {
    x = 2 ^ 31, y = -1, z = NAN, width = -1, height = 2 ^ 31, type = -1, auxType = 2 ^ 31,
    addons = NAN, head = -1, body = 2 ^ 31, legs = NAN, feet = -1, mount = 2 ^ 31, shader = BIG,
    healthBar = -1, manaBar = 2 ^ 31, [1] = -1, [2] = NAN,
}

-- The hostile values; a nil sits in its own slot (a list cannot hold it).
local hostile = {2 ^ 31, -1, NAN, {}, HOSTILE_FIELDS, -(2 ^ 31) - 1, 2 ^ 63, 1 / 0, -1 / 0, '', '-1',
    function() end, true}
local HOSTILE_COUNT = #hostile + 1 -- slot HOSTILE_COUNT is nil
local SMALL = {2 ^ 31, -1, NAN, {}, 'a'} -- for pairs of positions
local FILLERS = {1, 'a', POS}

CALLS = 0

-- Widgets that a create made are destroyed again: an undestroyed widget may be held by its layout.
local destroyMade = false

local function try(f, ...)
    CALLS = CALLS + 1
    local ok, made = pcall(f, ...)
    if destroyMade and ok and type(made) == 'userdata' then pcall(function() made:destroy() end) end
end

-- Argument lists: `self` (when given) in front, then up to `width` arguments from `args`.
local function call(f, hasSelf, self, width, args)
    if hasSelf then
        try(f, self, unpack(args, 1, width))
    else
        try(f, unpack(args, 1, width))
    end
end

local function hostileAt(i)
    if i == HOSTILE_COUNT then return nil end
    return hostile[i]
end

-- The calls made for one function and one receiver (none for a table's function); `light` leaves
-- the 10 MB string out.
local function hammer(f, hasSelf, self, light)
    call(f, hasSelf, self, 0, {})
    -- Extra arguments are dropped.
    call(f, hasSelf, self, 12, {1, 'a', POS, 1, 'a', POS, 1, 'a', POS, 1, 'a', POS})
    -- The 10 MB string in a few places only: a call that reads it copies it many times over.
    if not light then
        for _, args in ipairs({{BIG}, {1, BIG}, {'a', BIG}, {1, 1, BIG}}) do call(f, hasSelf, self, #args, args) end
    end
    for h = 1, HOSTILE_COUNT do
        local v = hostileAt(h)
        call(f, hasSelf, self, 1, {v})
        call(f, hasSelf, self, 4, {v, v, v, v})
        for _, filler in ipairs(FILLERS) do
            for at = 1, 4 do
                local args = {filler, filler, filler, filler}
                args[at] = v
                call(f, hasSelf, self, 4, args)
            end
        end
    end
    for _, a in ipairs(SMALL) do
        for _, b in ipairs(SMALL) do
            call(f, hasSelf, self, 2, {a, b})
            call(f, hasSelf, self, 3, {POS, a, b})
            call(f, hasSelf, self, 3, {1, a, b})
        end
    end
end

local TABLES = {'g_things', 'g_houses', 'g_towns', 'g_sprites', 'g_map', 'g_minimap', 'g_creatures', 'g_game',
    'g_healthBars'}
local GLOBALS = {'getOutfitColor', 'getAngleFromPos', 'getDirectionFromPos'}
local CLASSES = {'ProtocolGame', 'Container', 'Thing', 'House', 'Spawn', 'Town', 'CreatureType', 'Creature',
    'ItemType', 'ThingType', 'Item', 'Effect', 'Missile', 'StaticText', 'AnimatedText', 'Player', 'Npc', 'Monster',
    'LocalPlayer', 'Tile', 'UIItem', 'UISprite', 'UICreature', 'UIMap', 'UIMinimap', 'UIProgressRect', 'UIGraph',
    'UIMapAnchorLayout'}

-- Objects of each class: those the test gave, else one made by the class's create. Thing and
-- Creature get one object of each subclass at hand.
local function samplesOf(class)
    local given = SAMPLES[class]
    if given then return given end
    local create = rawget(_G[class], 'create')
    if create then return {create()} end
    return {}
end

local samples = {}
for _, class in ipairs(CLASSES) do samples[class] = samplesOf(class) end
samples.Thing = {samples.Item[1], samples.Effect[1], samples.Missile[1], samples.StaticText[1],
    samples.AnimatedText[1], samples.Creature[1]}
samples.Creature = {samples.Creature[1], samples.Player[1], samples.Npc[1], samples.Monster[1],
    samples.LocalPlayer[1]}
-- An object of an unrelated class, for every method.
local stranger = samples.Town[1]
local strangerOfTown = samples.House[1]

-- The pass itself; `light` leaves the 10 MB string out. A method gets it on the first object only.
function hostilePass(light)
    hostileEachFunction(TABLES, function(_, _, f) hammer(f, false, nil, light) end)
    for _, name in ipairs(GLOBALS) do
        if not hostileSkipped('_G', name) then
            hostileNote('_G', name)
            hammer(_G[name], false, nil, light)
        end
    end
    hostileEachFunction(CLASSES, function(class, name, f)
        if name == 'create' or name == 'createZub' then
            destroyMade = true
            hammer(f, false, nil, light)
            destroyMade = false
            return
        end
        for i, object in ipairs(samples[class]) do hammer(f, true, object, light or i > 1) end
        -- The nil object and an object of another class, with a few argument lists.
        for _, self in ipairs({false, class == 'Town' and strangerOfTown or stranger}) do
            if self == false then self = nil end
            call(f, true, self, 0, {})
            call(f, true, self, 2, {1, 'a'})
            call(f, true, self, 2, {POS, 2 ^ 31})
            call(f, true, self, 1, {{}})
        end
    end)
end

-- The sample widgets go as scripts let widgets go, and the sample creatures' timed effects (a colour
-- fading over 2^31 ms, a blinking shield) end, so no event of theirs outlives the test.
function destroySamples()
    for _, creature in ipairs(samples.Creature) do
        pcall(creature.setOutfitColor, creature, '#ffffff', 0)
        pcall(creature.setProgressBar, creature, 0, true)
        pcall(creature.setShield, creature, 0)
        pcall(creature.setShieldTexture, creature, '', false)
    end
    for _, class in ipairs(CLASSES) do
        for _, object in ipairs(samples[class]) do
            pcall(function() object:destroy() end)
        end
    end
end
