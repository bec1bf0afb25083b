/*
 * Lets scripts create the minimap widget, zoom it, change its floor and camera, and convert
 * between map positions and places on the widget.
 */
#include <client/luaapi/ClientLuaApi.h>
#include <client/view/UIMinimap.h>

void clientapi::registerUIMinimap()
{
    // The base is UIWidget, not UIMap. Names that both map widgets offer, such as zoomIn and
    // setCameraPosition, are therefore bound here again, and a change to UIMap's table doesn't
    // reach this one.
    ClassTable<UIMinimap, UIWidget> table;
    table.staticFunction("create", [] { return stdext::make_shared_object<UIMinimap>(); });
    table.bind(LUA_MEMBER(UIMinimap, zoomIn));
    table.bind(LUA_MEMBER(UIMinimap, zoomOut));
    table.bind(LUA_MEMBER(UIMinimap, setZoom));
    // The historic spelling scripts use for the minimum-zoom setter.
    table.bind("setMixZoom", &UIMinimap::setMinZoom);
    table.bind(LUA_MEMBER(UIMinimap, setMaxZoom));
    table.bind(LUA_MEMBER(UIMinimap, setCameraPosition));
    table.bind(LUA_MEMBER(UIMinimap, floorUp));
    table.bind(LUA_MEMBER(UIMinimap, floorDown));
    table.bind(LUA_MEMBER(UIMinimap, getTilePoint));
    table.bind(LUA_MEMBER(UIMinimap, getTilePosition));
    table.bind(LUA_MEMBER(UIMinimap, getTileRect));
    table.bind(LUA_MEMBER(UIMinimap, getCameraPosition));
    // Reads the limit that scripts set through setMixZoom; only the setter has the odd spelling.
    table.bind(LUA_MEMBER(UIMinimap, getMinZoom));
    table.bind(LUA_MEMBER(UIMinimap, getMaxZoom));
    table.bind(LUA_MEMBER(UIMinimap, getZoom));
    table.bind(LUA_MEMBER(UIMinimap, getScale));
    table.bind(LUA_MEMBER(UIMinimap, anchorPosition));
    table.bind(LUA_MEMBER(UIMinimap, fillPosition));
    table.bind(LUA_MEMBER(UIMinimap, centerInPosition));
}
