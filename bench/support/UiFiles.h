#pragma once

// The UI benchmarks' world: the resource layer on a scratch directory mounted at "/", a Lua state with
// the framework's API, and the UI manager on a 1280 x 1024 root; all torn down again at the end.
#include <filesystem>
#include <framework/core/EventDispatcher.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/resources/ResourceManager.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/ui/UIManager.h>
#include <fstream>
#include <physfs.h>
#include <string>
#include <unistd.h>

class UiFiles
{
public:
    UiFiles() : m_root(std::filesystem::temp_directory_path() / ("velorix_bench_ui_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_root);
        g_resources.init(nullptr);
        PHYSFS_mount(m_root.c_str(), "/", 1);
        g_lua.init();
        luaapi::registerFramework();
        g_ui.init(false);
        g_ui.resize(Size(1280, 1024));
    }
    ~UiFiles()
    {
        g_ui.terminate();
        g_dispatcher.poll();
        g_lua.closeState();
        g_resources.terminate();
        std::filesystem::remove_all(m_root);
    }
    UiFiles(const UiFiles&) = delete;
    UiFiles& operator=(const UiFiles&) = delete;

    void write(const std::string& name, const std::string& text) { std::ofstream(m_root / name) << text; }

private:
    std::filesystem::path m_root;
};
