#include <client/Client.h>
#include <client/data/SpriteManager.h>

void Client::init(std::vector<std::string>& args) { registerLuaFunctions(); }

void Client::terminate() { g_sprites.terminate(); }

void Client::registerLuaFunctions() {}
