#include <client/Client.h>

void Client::init(std::vector<std::string>& args) { registerLuaFunctions(); }

void Client::terminate() {}

void Client::registerLuaFunctions() {}
