#pragma once

// A resource layer on a write directory of the fuzz program's own under /tmp, set up on the first
// call; at exit `release` runs (to drop what still holds files), then the layer and the directory go.
#include <cstdlib>
#include <filesystem>
#include <framework/resources/ResourceManager.h>
#include <string>
#include <unistd.h>

inline void setUpFuzzWriteDir(const std::string& tag, void (*release)())
{
    static const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("velorix-fuzz-" + tag + "-" + std::to_string(::getpid()));
    static void (*releaseAtExit)() = release;
    std::filesystem::create_directories(root / "xdg");
    setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    setenv("HOME", root.c_str(), 1);
    if (!g_resources.init(nullptr) || !g_resources.setupUserWriteDir("Velorix", "velorix-fuzz-" + tag)) std::abort();
    std::atexit([] {
        if (releaseAtExit) releaseAtExit();
        g_resources.terminate();
        std::filesystem::remove_all(root);
    });
}
