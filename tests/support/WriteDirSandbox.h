#pragma once

// The resource layer on a write directory of our own under /tmp (HOME and XDG_DATA_HOME point
// there while it lives); files written into writeDir() are found by absolute resource paths. Sandboxes
// alive at once share one directory, which ends with the last of them in whatever order they go: a
// benchmark's own sandbox may end first while a data set made inside it keeps the directory.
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
        if (s_users++ > 0) return;
        s_root = fs::temp_directory_path() / ("velorix-gfx-" + tag + "-" + std::to_string(::getpid()));
        fs::remove_all(s_root);
        fs::create_directories(s_root / "xdg");
        setenv("XDG_DATA_HOME", (s_root / "xdg").c_str(), 1);
        setenv("HOME", s_root.c_str(), 1);
        s_ok = g_resources.init(nullptr) && g_resources.setupUserWriteDir("Velorix", "velorix-gfx");
    }
    ~WriteDirSandbox()
    {
        if (--s_users > 0) return;
        g_resources.terminate();
        std::filesystem::remove_all(s_root);
    }
    WriteDirSandbox(const WriteDirSandbox&) = delete;
    WriteDirSandbox& operator=(const WriteDirSandbox&) = delete;

    bool ok() const { return s_ok; }
    std::filesystem::path writeDir() const { return s_root / "xdg" / "velorix-gfx"; }

private:
    static inline int s_users = 0;
    static inline std::filesystem::path s_root;
    static inline bool s_ok = false;
};
