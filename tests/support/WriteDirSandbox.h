#pragma once

// The resource layer on a write directory of our own under /tmp (HOME and XDG_DATA_HOME point
// there while it lives); files written into writeDir() are found by absolute resource paths.
#include <cstdlib>
#include <filesystem>
#include <framework/resources/ResourceManager.h>
#include <string>
#include <unistd.h>

class WriteDirSandbox
{
public:
    explicit WriteDirSandbox(const std::string& tag)
    {
        namespace fs = std::filesystem;
        m_root = fs::temp_directory_path() / ("velorix-gfx-" + tag + "-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "xdg");
        setenv("XDG_DATA_HOME", (m_root / "xdg").c_str(), 1);
        setenv("HOME", m_root.c_str(), 1);
        m_ok = g_resources.init(nullptr) && g_resources.setupUserWriteDir("Velorix", "velorix-gfx");
    }
    ~WriteDirSandbox()
    {
        g_resources.terminate();
        std::filesystem::remove_all(m_root);
    }
    WriteDirSandbox(const WriteDirSandbox&) = delete;
    WriteDirSandbox& operator=(const WriteDirSandbox&) = delete;

    bool ok() const { return m_ok; }
    std::filesystem::path writeDir() const { return m_root / "xdg" / "velorix-gfx"; }

private:
    std::filesystem::path m_root;
    bool m_ok = false;
};
