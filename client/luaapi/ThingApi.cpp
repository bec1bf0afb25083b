/*
 * Gives scripts the names that all things have in common: identity, position and stacking, queries
 * of kind and attributes, and hiding. Classes registered with Thing as their base, such as Missile
 * and StaticText, build on this table and bind what is special to them. No create function is
 * bound here; those two classes bring their own.
 */
#include <client/luaapi/ClientLuaApi.h>
#include <client/world/Container.h>
#include <client/world/Thing.h>
#include <client/world/Tile.h>

void clientapi::registerThing()
{
    ClassTable<Thing, LuaObject> table;
    table.bind(LUA_MEMBER(Thing, setId)); // virtual, as are getId, getTile and the kind queries
    table.bind(LUA_MEMBER(Thing, setPosition));
    table.bind(LUA_MEMBER(Thing, getId));
    table.bind(LUA_MEMBER(Thing, getPosition));
    // The stack values can be read but not set through this table: neither this one nor
    // getStackPos has a setter here.
    table.bind(LUA_MEMBER(Thing, getStackPriority));
    table.bind(LUA_MEMBER(Thing, getStackPos));
    table.bind(LUA_MEMBER(Thing, getAnimationPhases));
    // Tile.h is included for this binding, as a reference to a tile can only be copied or
    // destroyed where its class is known.
    table.bind(LUA_MEMBER(Thing, getTile));
    table.bind(LUA_MEMBER(Thing, setMarked));
    // A script that was handed some thing asks these queries to learn its kind. Being virtual,
    // they answer for the object's real class.
    table.bind(LUA_MEMBER(Thing, isItem));
    table.bind(LUA_MEMBER(Thing, isMonster));
    table.bind(LUA_MEMBER(Thing, isNpc));
    table.bind(LUA_MEMBER(Thing, isCreature));
    table.bind(LUA_MEMBER(Thing, isEffect));
    table.bind(LUA_MEMBER(Thing, isMissile));
    table.bind(LUA_MEMBER(Thing, isPlayer));
    table.bind(LUA_MEMBER(Thing, isLocalPlayer));
    table.bind(LUA_MEMBER(Thing, isAnimatedText));
    table.bind(LUA_MEMBER(Thing, isStaticText));
    table.bind(LUA_MEMBER(Thing, isGround));
    table.bind(LUA_MEMBER(Thing, isGroundBorder));
    table.bind(LUA_MEMBER(Thing, isOnBottom));
    table.bind(LUA_MEMBER(Thing, isOnTop));
    table.bind(LUA_MEMBER(Thing, isContainer));
    table.bind(LUA_MEMBER(Thing, isForceUse));
    table.bind(LUA_MEMBER(Thing, isMultiUse));
    table.bind(LUA_MEMBER(Thing, isRotateable));
    table.bind(LUA_MEMBER(Thing, isNotMoveable));
    table.bind(LUA_MEMBER(Thing, isPickupable));
    table.bind(LUA_MEMBER(Thing, isIgnoreLook));
    table.bind(LUA_MEMBER(Thing, isStackable));
    table.bind(LUA_MEMBER(Thing, isHookSouth));
    table.bind(LUA_MEMBER(Thing, isTranslucent));
    table.bind(LUA_MEMBER(Thing, isFullGround));
    table.bind(LUA_MEMBER(Thing, isMarketable));
    table.bind(LUA_MEMBER(Thing, getMarketData));
    table.bind(LUA_MEMBER(Thing, isUsable));
    table.bind(LUA_MEMBER(Thing, isWrapable));
    table.bind(LUA_MEMBER(Thing, isUnwrapable));
    table.bind(LUA_MEMBER(Thing, isTopEffect));
    table.bind(LUA_MEMBER(Thing, isLyingCorpse));
    // Container.h is included for this one, for the same reason as Tile.h for getTile.
    table.bind(LUA_MEMBER(Thing, getParentContainer));
    table.bind(LUA_MEMBER(Thing, hide));
    table.bind(LUA_MEMBER(Thing, show));
    table.bind(LUA_MEMBER(Thing, setHidden));
    table.bind(LUA_MEMBER(Thing, isHidden));
}
