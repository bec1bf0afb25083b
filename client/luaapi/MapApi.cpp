#include <client/luaapi/ClientLuaApi.h>
#include <client/world/Creature.h>
#include <client/world/Item.h>
#include <client/world/Map.h>
#include <client/world/Thing.h>
#include <client/world/Tile.h>

// In the table's order; the sight, spectator, path, map-file and minimap-colour names join at the
// places marked when their parts of the map exist.
void clientapi::registerMap()
{
    SingletonTable<Map> table("g_map", g_map);
    // isLookPossible, isCovered, isCompletelyCovered
    table.bind(LUA_MEMBER(Map, addThing));
    table.bind(LUA_MEMBER(Map, getThing));
    table.bind(LUA_MEMBER(Map, removeThingByPos));
    table.bind(LUA_MEMBER(Map, removeThing));
    table.bind(LUA_MEMBER(Map, colorizeThing));
    table.bind(LUA_MEMBER(Map, removeThingColor));
    table.bind(LUA_MEMBER(Map, clean));
    table.bind(LUA_MEMBER(Map, cleanTile));
    table.bind(LUA_MEMBER(Map, cleanTexts));
    table.bind(LUA_MEMBER(Map, getTile));
    table.bind(LUA_MEMBER(Map, getOrCreateTile));
    table.bind(LUA_MEMBER(Map, getTiles));
    table.bind(LUA_MEMBER(Map, setCentralPosition));
    table.bind(LUA_MEMBER(Map, getCentralPosition));
    table.bind(LUA_MEMBER(Map, getCreatureById));
    table.bind(LUA_MEMBER(Map, removeCreatureById));
    // getSpectators, getSpectatorsInRange, getSpectatorsInRangeEx, getSpectatorsByPattern, findPath,
    // loadZubm, saveZubm, loadKavm, saveKavm, getHouseFile, setHouseFile, getSpawnFile, setSpawnFile
    table.bind(LUA_MEMBER(Map, createTile));
    table.bind(LUA_MEMBER(Map, setWidth));
    table.bind(LUA_MEMBER(Map, setHeight));
    table.bind(LUA_MEMBER(Map, getSize));
    table.bind(LUA_MEMBER(Map, setDescription));
    table.bind(LUA_MEMBER(Map, getDescriptions));
    table.bind(LUA_MEMBER(Map, clearDescriptions));
    table.bind(LUA_MEMBER(Map, setShowZone));
    table.bind(LUA_MEMBER(Map, setShowZones));
    table.bind(LUA_MEMBER(Map, setZoneColor));
    table.bind(LUA_MEMBER(Map, setZoneOpacity));
    table.bind(LUA_MEMBER(Map, getZoneOpacity));
    table.bind(LUA_MEMBER(Map, getZoneColor));
    table.bind(LUA_MEMBER(Map, showZones));
    table.bind(LUA_MEMBER(Map, showZone));
    table.bind(LUA_MEMBER(Map, setForceShowAnimations));
    table.bind(LUA_MEMBER(Map, isForcingAnimations));
    table.bind(LUA_MEMBER(Map, isShowingAnimations));
    table.bind(LUA_MEMBER(Map, setShowAnimations));
    table.bind(LUA_MEMBER(Map, findItemsById));
    table.bind(LUA_MEMBER(Map, getAwareRange));
    // findEveryPath, getMinimapColor, isPatchable, isWalkable, checkSightLine, isSightClear
}
