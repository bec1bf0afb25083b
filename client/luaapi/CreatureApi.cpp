/*
 * Publishes creatures to scripts as a Lua class on top of Thing. The table object sets up the
 * class, then each bind adds one method that runs on the creature the script calls it on.
 * LUA_MEMBER supplies both the Lua name and the member pointer from the same C++ name, so renaming
 * a Creature method also renames it for scripts and breaks those that use the old name. Thing has
 * to be registered before this runs, since names not found here come from it.
 */
#include <client/luaapi/ClientLuaApi.h>
#include <client/world/Creature.h>
#include <framework/ui/UIWidget.h>

void clientapi::registerCreature()
{
    // Constructing the table is what registers the class; the second argument names the Lua base
    // class.
    ClassTable<Creature, Thing> table;
    // The new object goes straight into a CreaturePtr, so it has an owner from the moment it is
    // handed to Lua.
    table.staticFunction("create", [] { return CreaturePtr(new Creature); });
    table.bind(LUA_MEMBER(Creature, getId)); // the creature's override: other things are refused here
    table.bind(LUA_MEMBER(Creature, getName));
    table.bind(LUA_MEMBER(Creature, setName));
    table.bind(LUA_MEMBER(Creature, setManaPercent));
    table.bind(LUA_MEMBER(Creature, getManaPercent));
    table.bind(LUA_MEMBER(Creature, setHealthPercent));
    table.bind(LUA_MEMBER(Creature, getHealthPercent));
    table.bind(LUA_MEMBER(Creature, getSpeed));
    table.bind(LUA_MEMBER(Creature, setSpeed));
    table.bind(LUA_MEMBER(Creature, getBaseSpeed));
    table.bind(LUA_MEMBER(Creature, setBaseSpeed));
    table.bind(LUA_MEMBER(Creature, getSkull));
    table.bind(LUA_MEMBER(Creature, getShield));
    table.bind(LUA_MEMBER(Creature, getEmblem));
    table.bind(LUA_MEMBER(Creature, setSkull));
    table.bind(LUA_MEMBER(Creature, setShield));
    table.bind(LUA_MEMBER(Creature, setEmblem));
    // Type and icon can be read but have no setter in this table, unlike skull, shield and emblem
    // above; for these two, scripts get only the texture setters further down.
    table.bind(LUA_MEMBER(Creature, getType));
    table.bind(LUA_MEMBER(Creature, getIcon));
    table.bind(LUA_MEMBER(Creature, setOutfit));
    table.bind(LUA_MEMBER(Creature, getOutfit));
    table.bind(LUA_MEMBER(Creature, setOutfitColor));
    // Facing and walking direction are separate readings, and setDirection below is the only
    // direction setter here.
    table.bind(LUA_MEMBER(Creature, getDirection));
    table.bind(LUA_MEMBER(Creature, getWalkDirection));
    table.bind(LUA_MEMBER(Creature, getStepDuration));
    table.bind(LUA_MEMBER(Creature, getStepProgress));
    table.bind(LUA_MEMBER(Creature, getWalkTicksElapsed));
    table.bind(LUA_MEMBER(Creature, getStepTicksLeft));
    table.bind(LUA_MEMBER(Creature, setDirection));
    table.bind(LUA_MEMBER(Creature, setSkullTexture));
    table.bind(LUA_MEMBER(Creature, setShieldTexture));
    table.bind(LUA_MEMBER(Creature, setEmblemTexture));
    table.bind(LUA_MEMBER(Creature, setTypeTexture));
    table.bind(LUA_MEMBER(Creature, setIconTexture));
    table.bind(LUA_MEMBER(Creature, showStaticSquare));
    table.bind(LUA_MEMBER(Creature, hideStaticSquare));
    table.bind(LUA_MEMBER(Creature, isWalking));
    table.bind(LUA_MEMBER(Creature, isInvisible));
    table.bind(LUA_MEMBER(Creature, isDead));
    table.bind(LUA_MEMBER(Creature, isRemoved));
    table.bind(LUA_MEMBER(Creature, canBeSeen));
    table.bind(LUA_MEMBER(Creature, canShoot));
    table.bind(LUA_MEMBER(Creature, jump));
    table.bind(LUA_MEMBER(Creature, getPrewalkingPosition)); // virtual: the local player's override runs
    table.bind(LUA_MEMBER(Creature, setInformationColor));
    table.bind(LUA_MEMBER(Creature, resetInformationColor));
    table.bind(LUA_MEMBER(Creature, setInformationOffset));
    table.bind(LUA_MEMBER(Creature, getInformationOffset));
    table.bind(LUA_MEMBER(Creature, setText));
    table.bind(LUA_MEMBER(Creature, getText));
    table.bind(LUA_MEMBER(Creature, clearText));
    table.bind(LUA_MEMBER(Creature, setTitle));
    table.bind(LUA_MEMBER(Creature, clearTitle));
    table.bind(LUA_MEMBER(Creature, getTitle));
    // The timed square can only be queried from here, while the static square also has show and
    // hide functions above.
    table.bind(LUA_MEMBER(Creature, isTimedSquareVisible));
    table.bind(LUA_MEMBER(Creature, getTimedSquareColor));
    table.bind(LUA_MEMBER(Creature, isStaticSquareVisible));
    table.bind(LUA_MEMBER(Creature, getStaticSquareColor));
    // Widgets come in three groups (top, bottom and directional), each with its own add, remove,
    // get and clear name. A new group needs all four to match, and clearWidgets is the one name
    // without a group.
    table.bind(LUA_MEMBER(Creature, addTopWidget));
    table.bind(LUA_MEMBER(Creature, addBottomWidget));
    table.bind(LUA_MEMBER(Creature, addDirectionalWidget));
    table.bind(LUA_MEMBER(Creature, removeTopWidget));
    table.bind(LUA_MEMBER(Creature, removeBottomWidget));
    table.bind(LUA_MEMBER(Creature, removeDirectionalWidget));
    table.bind(LUA_MEMBER(Creature, getTopWidgets));
    table.bind(LUA_MEMBER(Creature, getBottomWidgets));
    // Misspelled on purpose: scripts know it by this name.
    table.bind("getDirectionalWdigets", &Creature::getDirectionalWidgets);
    table.bind(LUA_MEMBER(Creature, clearWidgets));
    table.bind(LUA_MEMBER(Creature, clearTopWidgets));
    table.bind(LUA_MEMBER(Creature, clearBottomWidgets));
    table.bind(LUA_MEMBER(Creature, clearDirectionalWidgets));
    table.bind(LUA_MEMBER(Creature, setProgressBar));
    table.bind(LUA_MEMBER(Creature, getProgressBarPercent));
}
