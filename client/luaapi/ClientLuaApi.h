#pragma once

// The client's Lua names, one registration function per singleton table or class, each in its own file
// (`<Name>Api.cpp`) and called once by Client::registerLuaFunctions in the fixed order kept there
// (start-up, on the thread that owns the Lua state). Include only in client/luaapi: it pulls in the
// registration templates.
#include <framework/luaapi/LuaApi.h>

namespace clientapi {

using luaapi::ClassTable;
using luaapi::SingletonTable;

// The singleton tables.
void registerThings();
void registerHouses();
void registerTowns();
void registerSprites();
void registerMap();
void registerMinimap();
void registerCreatures();
void registerGame();
void registerHealthBars();

// The global functions.
void registerGlobalFunctions();

// The classes, each after its base.
void registerProtocolGame();
void registerContainer();
void registerThing();
void registerHouse();
void registerSpawn();
void registerTown();
void registerCreatureType();
void registerCreature();
void registerItemType();
void registerThingType();
void registerItem();
void registerEffect();
void registerMissile();
void registerStaticText();
void registerAnimatedText();
void registerPlayer();
void registerNpc();
void registerMonster();
void registerLocalPlayer();
void registerTile();
void registerUIItem();
void registerUISprite();
void registerUICreature();
void registerUIMap();
void registerUIMinimap();
void registerUIProgressRect();
void registerUIGraph();
void registerUIMapAnchorLayout();

} // namespace clientapi
