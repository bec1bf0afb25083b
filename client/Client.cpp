#include <client/Client.h>
#include <client/data/HealthBars.h>
#include <client/data/SpriteManager.h>
#include <client/data/ThingTypeManager.h>
#include <client/luaapi/ClientLuaApi.h>
#include <client/session/Game.h>
#include <client/world/Minimap.h>

void Client::init(std::vector<std::string>& args)
{
    registerLuaFunctions();
    g_minimap.init();
    g_game.init();
    g_things.init();
    g_healthBars.init();
}

void Client::terminate()
{
    g_game.terminate();
    g_minimap.terminate();
    g_things.terminate();
    g_sprites.terminate();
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
    registerMinimap();
    registerGame();

    // The global functions.
    registerGlobalFunctions();

    // The classes.
    registerProtocolGame();
    registerContainer();
    registerThing();
    registerItem();
}
