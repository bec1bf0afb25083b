/*
 * Lets scripts create the widget that shows the game map and steer it. They move its camera or let
 * it follow a creature, bound its zoom, choose the floor and switch single parts of the drawing on
 * and off. Queries read many of these settings back and translate a point on the widget into a map
 * position.
 */
#include <client/luaapi/ClientLuaApi.h>
#include <client/view/UIMap.h>
#include <client/world/Creature.h>
#include <client/world/Tile.h>

void clientapi::registerUIMap()
{
    ClassTable<UIMap, UIWidget> table;
    table.staticFunction("create", [] { return stdext::make_shared_object<UIMap>(); });
    table.bind(LUA_MEMBER(UIMap, drawSelf));
    table.bind(LUA_MEMBER(UIMap, movePixels));
    table.bind(LUA_MEMBER(UIMap, setZoom));
    table.bind(LUA_MEMBER(UIMap, zoomIn));
    table.bind(LUA_MEMBER(UIMap, zoomOut));
    // Creature.h is included for this and getFollowingCreature, which pass creatures between
    // scripts and the widget.
    table.bind(LUA_MEMBER(UIMap, followCreature));
    table.bind(LUA_MEMBER(UIMap, setCameraPosition));
    table.bind(LUA_MEMBER(UIMap, setMaxZoomIn));
    table.bind(LUA_MEMBER(UIMap, setMaxZoomOut));
    table.bind(LUA_MEMBER(UIMap, setMultifloor));
    // Undone by unlockVisibleFloor; no query for the lock is bound, so a script has to remember
    // that it set one.
    table.bind(LUA_MEMBER(UIMap, lockVisibleFloor));
    table.bind(LUA_MEMBER(UIMap, unlockVisibleFloor));
    table.bind(LUA_MEMBER(UIMap, setVisibleDimension));
    table.bind(LUA_MEMBER(UIMap, setDrawFlags));
    // The query for a setDraw switch is named isDrawing, so setDrawTexts is read back with
    // isDrawingTexts.
    table.bind(LUA_MEMBER(UIMap, setDrawTexts));
    table.bind(LUA_MEMBER(UIMap, setDrawNames));
    table.bind(LUA_MEMBER(UIMap, setDrawHealthBars));
    table.bind(LUA_MEMBER(UIMap, setDrawHealthBarsOnTop));
    table.bind(LUA_MEMBER(UIMap, setDrawLights));
    table.bind(LUA_MEMBER(UIMap, setDrawManaBar));
    // This switch has no matching query in this table, and neither do setFloorFading and
    // setCrosshair below.
    table.bind(LUA_MEMBER(UIMap, setDrawPlayerBars));
    table.bind(LUA_MEMBER(UIMap, setAnimated));
    table.bind(LUA_MEMBER(UIMap, setKeepAspectRatio));
    table.bind(LUA_MEMBER(UIMap, setMinimumAmbientLight));
    table.bind(LUA_MEMBER(UIMap, setLimitVisibleRange));
    table.bind(LUA_MEMBER(UIMap, setFloorFading));
    table.bind(LUA_MEMBER(UIMap, setCrosshair));
    table.bind(LUA_MEMBER(UIMap, setShader));
    table.bind(LUA_MEMBER(UIMap, isMultifloor));
    table.bind(LUA_MEMBER(UIMap, isDrawingTexts));
    table.bind(LUA_MEMBER(UIMap, isDrawingNames));
    table.bind(LUA_MEMBER(UIMap, isDrawingHealthBars));
    table.bind(LUA_MEMBER(UIMap, isDrawingHealthBarsOnTop));
    table.bind(LUA_MEMBER(UIMap, isDrawingLights));
    table.bind(LUA_MEMBER(UIMap, isDrawingManaBar));
    // The query of setLimitVisibleRange; like isKeepAspectRatioEnabled it ends in Enabled, so its
    // name can't be derived from the setter's by the isDrawing pattern.
    table.bind(LUA_MEMBER(UIMap, isLimitVisibleRangeEnabled));
    table.bind(LUA_MEMBER(UIMap, isAnimating));
    table.bind(LUA_MEMBER(UIMap, isKeepAspectRatioEnabled));
    table.bind(LUA_MEMBER(UIMap, getVisibleDimension));
    table.bind(LUA_MEMBER(UIMap, getFollowingCreature));
    table.bind(LUA_MEMBER(UIMap, getDrawFlags));
    // The counterpart of setCameraPosition, not to be confused with getPosition, which depends on
    // a point.
    table.bind(LUA_MEMBER(UIMap, getCameraPosition));
    // The map position under a point; the widget's own position stays UIWidget's getPosition.
    table.bind(LUA_MEMBER(UIMap, getPosition));
    table.bind(LUA_MEMBER(UIMap, getPositionOffset));
    // Tile.h is included for this binding, whose result reaches scripts as a tile object.
    table.bind(LUA_MEMBER(UIMap, getTile));
    table.bind(LUA_MEMBER(UIMap, getMaxZoomIn));
    table.bind(LUA_MEMBER(UIMap, getMaxZoomOut));
    table.bind(LUA_MEMBER(UIMap, getZoom));
    table.bind(LUA_MEMBER(UIMap, getMinimumAmbientLight));
    table.bind(LUA_MEMBER(UIMap, getShader));
}
