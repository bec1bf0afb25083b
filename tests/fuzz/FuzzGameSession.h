#pragma once

// g_game with the scripts' API, for the game protocol's fuzz programs: set up on the first call, in a
// scratch working directory of the program's own under /tmp (a faulty message's dump, "packet.log",
// lands there), which goes at exit.
#include <client/Client.h>
#include <client/session/Game.h>
#include <cstdlib>
#include <filesystem>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/scripting/LuaInterface.h>
#include <string>
#include <unistd.h>

inline void setUpFuzzGame(const std::string& tag)
{
    static const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velorix-fuzz-" + tag + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::current_path("/", ignored);
        std::filesystem::remove_all(dir, ignored);
    });
    g_lua.init();
    luaapi::registerFramework();
    Client::registerLuaFunctions();
    g_game.init();
}
