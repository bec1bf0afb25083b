#include <client/Client.h>

#include <client/data/HealthBars.h>
#include <client/data/SpriteManager.h>

void Client::init(std::vector<std::string>& args)
{
    registerLuaFunctions();
    g_healthBars.init();
}

void Client::terminate()
{
    g_sprites.terminate();
    g_healthBars.terminate();
}

void Client::registerLuaFunctions() {}
