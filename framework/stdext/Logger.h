#pragma once

// The one sink for diagnostic text (g_logger). Any thread may log: one recursive mutex serialises whole
// messages, so lines never interleave and a logging callback on the same thread cannot deadlock.
// The script callback (setOnLog) always runs on the logic thread through a "log" event, except in
// fireOldMessages, which calls it on the caller's thread. Times are seconds since 1970.
// A fatal message (or an error in test mode) never returns: the process ends with exit code -1.
// The logger sits in the ground layer; what it needs of the layers above arrives through seams they
// fill during static initialisation: the "log" event through the logic thread's poster
// (program_threads.h), the fatal-error box and the native location of a traced message from the
// platform, the script traceback from the Lua state.
#include <framework/stdext/const.h>
#include <framework/stdext/types.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct LogMessage
{
    Fw::LogLevel level;
    std::string message; // prefix + text
    int64 when;
};

class Logger
{
public:
    using OnLogCallback = std::function<void(Fw::LogLevel, const std::string&, long long)>;

    static constexpr size_t HistoryLimit = 1000;
    static constexpr int64 LastLogLimit = 100000; // bytes of the old log file kept by setLogFile
    // Past this size a log file that is a regular file moves to "<file>.1" (replacing an older one) and a
    // new file starts; a pipe or a device is written on.
    static constexpr int64 FileSizeLimit = int64(64) << 20;

    Logger() = default;
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void log(Fw::LogLevel level, const std::string& message);
    // `signature` is the compiler's pretty function name; the qualified name and the traces are appended.
    void logFunc(Fw::LogLevel level, const std::string& message, std::string signature);
    void fatalError(const std::string& message, const char* file, int line);

    void debug(const std::string& what) { log(Fw::LogDebug, what); }
    void info(const std::string& what) { log(Fw::LogInfo, what); }
    void warning(const std::string& what) { log(Fw::LogWarning, what); }
    void error(const std::string& what) { log(Fw::LogError, what); }
    void fatal(const std::string& what) { log(Fw::LogFatal, what); }

    void setLogFile(const std::string& file);
    void setOnLog(const OnLogCallback& onLog);
    void fireOldMessages();
    std::string getLastLog();
    std::vector<LogMessage> getHistory();

    void setFileSizeLimit(int64 bytes);
    void setTestMode(bool testMode);
    bool isTestMode();
    // Set just before the process ends from a fatal message; every later message is ignored.
    static bool isExiting();

    // Returns the Lua traceback of the calling thread, "" when no script is running on it.
    void setScriptTraceback(std::function<std::string()> traceback);

    // For every logger: the box a fatal message shows (outside test mode) before the process ends, and
    // the native location appended to a traced message. Without them there is no box and no location.
    using FatalBox = void (*)(const std::string& message);
    using NativeTraceback = std::string (*)(const std::string& where);
    static void setFatalBox(FatalBox box);
    static void setNativeTraceback(NativeTraceback traceback);

    // Async-signal-safe: `length` bytes and a line end straight to standard output and the log file,
    // past the lock, the history and the script callback (the crash reporter; the process is ending).
    static void writeFromSignalHandler(const char* text, size_t length);

    // The qualified function name inside a pretty function signature.
    static std::string functionName(const std::string& signature);

private:
    void postLog();
    void deliverPending();
    [[noreturn]] void endProcess();
    void writeToFile(const std::string& line);
    void followFile();
    void openFile(const char* mode = "abe");
    void closeFile();

    std::recursive_mutex m_mutex;
    std::deque<LogMessage> m_history;
    OnLogCallback m_onLog;
    std::FILE* m_outFile = nullptr;
    std::string m_fileName;
    int64 m_fileSize = 0;
    bool m_fileIsRegular = false; // only a regular file moves aside past the size limit
    int64 m_fileSizeLimit = FileSizeLimit;
    std::string m_lastLog;
    bool m_testMode = false;

    std::function<std::string()> m_scriptTraceback;
    // Messages waiting for the "log" event, in logging order; one event drains them all.
    std::deque<LogMessage> m_pending;
    bool m_deliveryPosted = false;
};

extern Logger g_logger;
