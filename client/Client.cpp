#include <client/Client.h>
#include <client/data/HealthBars.h>
#include <client/data/SpriteManager.h>
#include <client/data/ThingTypeManager.h>

void Client::init(std::vector<std::string>& args)
{
    registerLuaFunctions();
    g_things.init();
    g_healthBars.init();
}

void Client::terminate()
{
    g_things.terminate();
    g_sprites.terminate();
    g_healthBars.terminate();
}

void Client::registerLuaFunctions() {}
