#pragma once

// Operating-system services (g_platform). Stateless: any thread may call, in practice the logic thread.
// Paths use "/" and text is UTF-8 on both sides. Sizes are bytes, file times are 100 ns units since
// 1 January 1601 UTC. No operation throws or logs: a failed query gives "", 0, false or an empty list.
// The message boxes (Dialogs.cpp) block the calling thread unless VELORIX_NO_DIALOGS=1 is set.
#include <framework/stdext/types.h>

#include <string>
#include <vector>

class Platform
{
public:
    // Arguments arrive as UTF-8 on this platform: the list is kept as it is.
    void init(std::vector<std::string>& args);

    int getProcessId();
    // A running process whose program name equals `name` (the counterpart of a window class lookup).
    bool isProcessRunning(const std::string& name);
    bool killProcess(const std::string& name);

    // Hand the URL / directory to the desktop's opener (xdg-open) now, or after 50 ms on g_dispatcher
    // (then the answer is always true).
    bool openUrl(std::string url, bool now = false);
    bool openDir(std::string path, bool now = false);
    // Starts the program at `process` (a path, no PATH search, no shell) with `args` after it.
    bool spawnProcess(std::string process, const std::vector<std::string>& args);

    std::string getTempPath();
    std::string getCurrentDir();
    std::string getCPUName();
    double getTotalSystemMemory();
    double getMemoryUsage();
    std::string getOSName();
    int64 getFileModificationTime(std::string file);
    std::vector<std::string> getMacAddresses();
    std::string getUserName();

    bool removeFile(std::string file);
    bool fileExists(std::string file);
    bool copyFile(std::string from, std::string to);

    // The native location appended to traced log messages: "\nat:\n\t[C++]: " + where.
    std::string traceback(const std::string& where);

    // Pure helpers behind the queries, exposed for tests.
    static std::string parseCpuName(const std::string& cpuinfo);
    static std::vector<std::string> readMacAddresses(const std::string& netClassDir);
    static std::string formatMacAddress(const std::string& sysfsAddress);

    // Message boxes (Dialogs.cpp).
    static bool dialogsSuppressed();
    static void showFatalError(const std::string& text);
    static void showMessageBox(const std::string& caption, const std::string& text);
};

extern Platform g_platform;
