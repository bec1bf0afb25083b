#pragma once

// The resource layer on a write directory of our own under /tmp (HOME and XDG_DATA_HOME point
// there while it lives); files written into writeDir() are found by absolute resource paths. A sandbox
// made while another lives (a benchmark run after one that keeps its sandbox) shares the outer one.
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
        if (s_active) {
            m_root = s_active->m_root;
            m_ok = s_active->m_ok;
            return;
        }
        s_active = this;
        m_root = fs::temp_directory_path() / ("velorix-gfx-" + tag + "-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "xdg");
        setenv("XDG_DATA_HOME", (m_root / "xdg").c_str(), 1);
        setenv("HOME", m_root.c_str(), 1);
        m_ok = g_resources.init(nullptr) && g_resources.setupUserWriteDir("Velorix", "velorix-gfx");
    }
    ~WriteDirSandbox()
    {
        if (s_active != this) return;
        s_active = nullptr;
        g_resources.terminate();
        std::filesystem::remove_all(m_root);
    }
    WriteDirSandbox(const WriteDirSandbox&) = delete;
    WriteDirSandbox& operator=(const WriteDirSandbox&) = delete;

    bool ok() const { return m_ok; }
    std::filesystem::path writeDir() const { return m_root / "xdg" / "velorix-gfx"; }

private:
    static inline WriteDirSandbox* s_active = nullptr;
    std::filesystem::path m_root;
    bool m_ok = false;
};
