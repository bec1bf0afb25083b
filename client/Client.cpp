#include <client/Client.h>
#include <client/data/CreatureManager.h>
#include <client/data/HealthBars.h>
#include <client/data/SpriteManager.h>
#include <client/data/ThingTypeManager.h>
#include <client/luaapi/ClientLuaApi.h>
#include <client/session/Game.h>
#include <client/world/Map.h>
#include <client/world/Minimap.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/ShaderManager.h>

// Start order: the Lua names, then g_map, g_minimap, g_game, g_shaders, g_things, g_healthBars.
void Client::init()
{
    registerLuaFunctions();
    g_map.init();
    g_minimap.init();
    g_game.init();
    g_shaders.init();
    g_things.init();
    g_healthBars.init();
    // Outfits fit into a rectangle by the size of the loaded sprites (0, nothing to fit by, until a
    // sprite file is loaded).
    DrawQueue::setSpriteSizeFunction([] { return g_sprites.getSpriteSize(); });
}

// Stop order: g_creatures, g_game, g_map, g_minimap, g_things, g_sprites, g_shaders, g_healthBars.
// Scripts may still hold thing and item types: they outlive the emptied managers.
void Client::terminate()
{
    g_creatures.terminate();
    g_game.terminate();
    g_map.terminate();
    g_minimap.terminate();
    g_things.terminate();
    g_sprites.terminate();
    g_shaders.terminate();
    g_healthBars.terminate();
}

// One pass in a fixed order: the nine singleton tables (g_things, g_houses, g_towns, g_sprites, g_map,
// g_minimap, g_creatures, g_game, g_healthBars), the three global functions, then the 28 classes, each
// after its base (ProtocolGame, Container, Thing, House, Spawn, Town, CreatureType, Creature, ItemType,
// ThingType, Item, Effect, Missile, StaticText, AnimatedText, Player, Npc, Monster, LocalPlayer, Tile,
// UIItem, UISprite, UICreature, UIMap, UIMinimap, UIProgressRect, UIGraph, UIMapAnchorLayout).
void Client::registerLuaFunctions()
{
    using namespace clientapi;

    // The singleton tables.
    registerThings();
    registerHouses();
    registerTowns();
    registerSprites();
    registerMap();
    registerMinimap();
    registerCreatures();
    registerGame();
    registerHealthBars();

    // The global functions.
    registerGlobalFunctions();

    // The classes.
    registerProtocolGame();
    registerContainer();
    registerThing();
    registerHouse();
    registerSpawn();
    registerTown();
    registerCreatureType();
    registerCreature();
    registerItemType();
    registerThingType();
    registerItem();
    registerEffect();
    registerMissile();
    registerStaticText();
    registerAnimatedText();
    registerPlayer();
    registerNpc();
    registerMonster();
    registerLocalPlayer();
    registerTile();
    registerUIItem();
    registerUISprite();
    registerUICreature();
    registerUIMap();
    registerUIMinimap();
    registerUIProgressRect();
    registerUIGraph();
    registerUIMapAnchorLayout();
}
