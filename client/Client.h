#pragma once

// The game client's start and stop: its singletons and its Lua API. Main thread, during start-up (after
// the application's init, with the Lua state open) and shut-down (after the HTTP client, before the Lua
// state closes). The start registers the client's Lua names and brings the game singletons to their
// start state; the stop empties them. Neither reads a data file: scripts load the game's data.

class Client
{
public:
    static void init();
    static void terminate();
    static void registerLuaFunctions();
};
