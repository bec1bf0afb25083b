#pragma once

// The abstract application: identity, start-up options, life-cycle flags and the ordered bring-up and
// tear-down of the framework singletons. init/deinit/terminate run on the main thread; the Lua-facing
// operations run on the logic thread (the thread polling g_dispatcher). The flags are atomics because the
// render loop and the logic thread both read them. The object is the static global g_app (a
// GraphicalApplication), alive for the whole process.
#include <atomic>
#include <string>
#include <vector>

class Application
{
public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The framework's Lua API sits above the application: `registerLuaApi` fills the state once it is
    // open (the program passes luaapi::registerFramework; null registers nothing).
    using LuaApiRegistration = void (*)();
    virtual void init(std::vector<std::string>& args, LuaApiRegistration registerLuaApi);
    virtual void deinit();
    virtual void terminate();
    virtual void run() = 0;
    // Network, logic dispatcher, network.
    virtual void poll();
    // Tells the scripts ("onExit") and lets both loops end at their next check.
    virtual void exit();
    // Ends the process at once with status 0; nothing is de-initialised.
    virtual void quick_exit();
    // Asks the scripts ("onClose"); exits unless they answered true.
    virtual void close();

    void setName(const std::string& name) { m_name = name; }
    void setCompactName(const std::string& compactName) { m_compactName = compactName; }
    void setVersion(const std::string& version) { m_version = version; }
    std::string getName() { return m_name; }
    std::string getCompactName() { return m_compactName; }
    std::string getVersion() { return m_version; }
    std::string getStartupOptions() { return m_startupOptions; }

    bool isRunning() const { return m_running.load(); }
    bool isStopping() const { return m_stopping.load(); }
    bool isTerminated() const { return m_terminated.load(); }
    bool isMobile() const { return m_mobile; }

    std::string getBuildCompiler();
    std::string getBuildDate();
    std::string getBuildRevision();
    std::string getBuildCommit();
    std::string getBuildType();
    std::string getBuildArch();
    std::string getAuthor();
    std::string getOs();

    // Starts the running program file again (by its full path, arguments as a vector, no shell) and
    // ends this process once the new one has survived a second; a new process that ends sooner is fatal.
    void restart();
    void restartArgs(const std::vector<std::string>& args);

    // The rule applied to a SIGINT or SIGTERM: once per process, not while stopping or terminated, a
    // close is posted to the logic thread as "exitSignalHandler". Runs on a normal thread, never inside
    // the signal handler itself (which only records the signal).
    static void exitSignalHandler(int signal);
    // Applies the rule to a signal that arrived since the last call. Main thread, once per loop turn.
    static void processPendingSignal();
    // Records a signal as the handler does (for callers that simulate one).
    static void raisePendingSignal(int signal);
    // SIGINT and SIGTERM to the recording handler, and back to the defaults. The first signal also
    // starts a grace period: a process still running at its end is ended without its scripts.
    // SIGXFSZ and SIGPIPE are ignored for good: a write they would answer fails with an error instead.
    static void installSignalHandlers();
    static void restoreSignalHandlers();

    // " arg1 arg2 ..." of everything after the program path.
    static std::string joinStartupOptions(const std::vector<std::string>& args);
    // The same line for the log: what follows "--password", as an argument and as a word of the line
    // (the scripts read words), shows as "***", since logs get shared.
    static std::string startupOptionsForLog(const std::vector<std::string>& args);

protected:
    // Calls the field of the global table g_app through the handler convention, timed as a statistics
    // sample "g_app:<field>" of type 4. Returns the first result as a boolean (false when the field is
    // nil, the Lua state is closed, or the handlers answered nothing).
    bool callLuaField(const std::string& field, bool wantResult = false);

    std::string m_name = "application";
    std::string m_compactName = "app";
    std::string m_version = "none";
    std::string m_startupOptions;

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_terminated{false};
    bool m_mobile = false;
};
