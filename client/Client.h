#pragma once

// The game client's start and stop: its singletons and its Lua API. Main thread, during start-up (after
// the application's init) and shut-down (after the HTTP client). The game singletons and the client's
// Lua names arrive with the game layers; so far the start and stop bring the thing types, item types and
// health-bar images to their start state and back, and the stop unloads the sprites.
#include <string>
#include <vector>

class Client
{
public:
    static void init(std::vector<std::string>& args);
    static void terminate();
    static void registerLuaFunctions();
};
