#include <framework/app/Application.h>

#include <framework/core/AsyncDispatcher.h>
#include <framework/core/ConfigManager.h>
#include <framework/core/EventDispatcher.h>
#include <framework/core/ModuleManager.h>
#include <framework/net/Connection.h>
#include <framework/net/ProxyManager.h>
#include <framework/platform/Platform.h>
#include <framework/resources/Crypt.h>
#include <framework/resources/FileStream.h>
#include <framework/resources/ResourceManager.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>
#include <framework/stdext/spawn.h>
#include <framework/stdext/timing.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <semaphore.h>
#include <thread>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>


namespace {

// The one application object (g_app); signals and the FileStream check reach it through here.
Application* s_instance = nullptr;

// Written by the signal handler, read by the main thread: a lock-free atomic is async-signal-safe.
std::atomic<int> s_pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The first SIGINT or SIGTERM also wakes the watchdog: a program still running a grace period later
// ends there without running any script. The loops take the signal only between their turns, so a
// script that keeps the logic thread busy would otherwise hold it off for good.
constexpr int kSignalGraceSeconds = 4;
sem_t s_signalSemaphore;
std::atomic<bool> s_watchdogReady{false};
std::atomic<int> s_watchedSignal{0};
// Cleared when the handlers go back to the defaults, at the very end of the program's shut-down.
std::atomic<bool> s_watching{false};

extern "C" void recordExitSignal(int signal)
{
    s_pendingSignal.store(signal, std::memory_order_relaxed);
    int none = 0;
    if (s_watchdogReady.load() && s_watchedSignal.compare_exchange_strong(none, signal)) sem_post(&s_signalSemaphore);
}

void startWatchdog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sem_init(&s_signalSemaphore, 0, 0);
        std::thread([] {
            for (;;) {
                while (sem_wait(&s_signalSemaphore) != 0) {
                }
                std::this_thread::sleep_for(std::chrono::seconds(kSignalGraceSeconds));
                const int signal = s_watchedSignal.exchange(0);
                if (!s_watching) continue; // shut down in time
                const std::string line = stdext::format(
                    "The program did not stop within %d seconds of signal %d: it ends now, without its scripts",
                    kSignalGraceSeconds, signal);
                Logger::writeFromSignalHandler(line.data(), line.size());
                _exit(128 + signal);
            }
        }).detach();
        s_watchdogReady = true;
    });
}

bool applicationTerminated() { return s_instance && s_instance->isTerminated(); }

// The machine key names the program's application: two applications never share a key.
[[maybe_unused]] const bool s_appNameInstalled = [] {
    Crypt::setAppNameSource([] { return s_instance ? s_instance->getCompactName() : std::string(); });
    return true;
}();

} // namespace

Application::Application()
{
    // The first is the program's g_app; others (tests) never take its place.
    if (!s_instance)
        s_instance = this;
}

Application::~Application()
{
    if (s_instance == this)
        s_instance = nullptr;
}

void Application::installSignalHandlers()
{
    startWatchdog();
    s_watching = true;
    struct sigaction action = {};
    action.sa_handler = recordExitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // Past the file-size limit (ulimit -f) a write fails with EFBIG and the saver reports it; the
    // signal's default would end the program at a log line or a save.
    std::signal(SIGXFSZ, SIG_IGN);
    // Likewise a log line to a standard output whose reader is gone fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}

void Application::restoreSignalHandlers()
{
    s_watching = false;
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

void Application::raisePendingSignal(int signal) { s_pendingSignal.store(signal, std::memory_order_relaxed); }

void Application::processPendingSignal()
{
    const int signal = s_pendingSignal.exchange(0, std::memory_order_relaxed);
    if (signal != 0)
        exitSignalHandler(signal);
}

void Application::exitSignalHandler(int signal)
{
    static bool signaled = false;
    if (signal != SIGINT && signal != SIGTERM)
        return;
    Application* app = s_instance;
    if (signaled || !app || app->isStopping() || app->isTerminated())
        return;
    signaled = true;
    g_dispatcher.addEvent("exitSignalHandler", [app] { app->close(); });
}

std::string Application::joinStartupOptions(const std::vector<std::string>& args)
{
    std::string options;
    for (size_t i = 1; i < args.size(); ++i)
        options += " " + args[i];
    return options;
}

std::string Application::startupOptionsForLog(const std::vector<std::string>& args)
{
    const std::string line = joinStartupOptions(args);
    std::vector<bool> masked(line.size(), false);
    // The argument after "--password", whole.
    for (size_t i = 1, offset = 0; i < args.size(); offset += 1 + args[i].size(), ++i)
        if (i + 1 < args.size() && args[i] == "--password")
            std::fill_n(masked.begin() + offset + 2 + args[i].size(), args[i + 1].size(), true);
    // The scripts take their options from the words of the joined line (Lua's whitespace), so the
    // word after a "--password" word too, also where that shares an argument with other words.
    static constexpr const char* kBlanks = " \t\n\v\f\r";
    bool afterPassword = false;
    for (size_t start = line.find_first_not_of(kBlanks); start != std::string::npos;
         start = line.find_first_not_of(kBlanks, start)) {
        const size_t end = std::min(line.find_first_of(kBlanks, start), line.size());
        if (afterPassword) std::fill(masked.begin() + start, masked.begin() + end, true);
        afterPassword = line.compare(start, end - start, "--password") == 0;
        start = end;
    }
    // Each masked stretch shows as "***", so the log tells nothing of its length either.
    std::string shown;
    for (size_t i = 0; i < line.size(); ++i) {
        if (!masked[i])
            shown += line[i];
        else if (i == 0 || !masked[i - 1])
            shown += "***";
    }
    return shown;
}

void Application::init(std::vector<std::string>& args, LuaApiRegistration registerLuaApi)
{
    installSignalHandlers();
    g_platform.init(args);
    g_asyncDispatcher.init();

    const std::string options = joinStartupOptions(args);
    if (!options.empty())
        g_logger.info(stdext::format("Startup options: %s", startupOptionsForLog(args)));
    m_startupOptions = options;
    if (m_startupOptions.find("-mobile") != std::string::npos)
        m_mobile = true;

    FileStream::setTerminatedCheck(&applicationTerminated);

    g_configs.init();
    g_lua.init();
    if (registerLuaApi)
        registerLuaApi();
    g_proxy.init();
}

void Application::deinit()
{
    callLuaField("onTerminate");
    g_modules.unloadModules();
    g_modules.clear();
    if (g_lua.isOpen())
        g_lua.fullGarbageCollect();
    poll();
    g_dispatcher.shutdown();
}

void Application::terminate()
{
    Connection::terminate();
    g_configs.terminate();
    g_resources.terminate();
    g_lua.closeState();
    g_proxy.terminate();
    restoreSignalHandlers();
}

void Application::poll()
{
    Connection::poll();
    g_dispatcher.poll();
    Connection::poll();
}

void Application::exit()
{
    callLuaField("onExit");
    m_stopping = true;
}

void Application::quick_exit()
{
    // The other threads are still running on the globals that static destructors would tear down, so
    // the process ends without them; every stream is flushed first.
    std::fflush(nullptr);
    std::quick_exit(0);
}

void Application::close()
{
    if (!callLuaField("onClose", true))
        exit();
}

bool Application::callLuaField(const std::string& field, bool wantResult)
{
    if (!g_lua.isOpen())
        return false;
    const int results = g_lua.callGlobalField("g_app", field);
    // "onClose" reads the first answer; every result is popped.
    const bool answer = wantResult && results > 0 && g_lua.toBoolean(-results);
    if (results > 0)
        g_lua.pop(results);
    return answer;
}

std::string Application::getBuildCompiler() { return "gcc " __VERSION__; }
std::string Application::getBuildDate() { return __DATE__; }
std::string Application::getBuildRevision() { return "0"; }
std::string Application::getBuildCommit() { return "devel"; }
std::string Application::getBuildType() { return "FULL"; }
std::string Application::getAuthor() { return "velorix.dev"; }
std::string Application::getOs() { return "linux"; }

std::string Application::getBuildArch()
{
#if defined(__x86_64__)
    return "x64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__i386__)
    return "x86";
#elif defined(__arm__)
    return "arm";
#else
    return "unknown";
#endif
}

void Application::restart() { restartArgs({}); }

void Application::restartArgs(const std::vector<std::string>& args)
{
    // The running program by its full path, the arguments as a vector: nothing passes a shell.
    const std::string program = g_resources.getProgramPath().string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t child = -1;
    bool stillRunning = false;
    if (!program.empty() && stdext::spawnProgram(&child, program.c_str(), argv.data()) == 0) {
        const ticks_t start = stdext::millis();
        stillRunning = true;
        while (stdext::millis() - start < 1000) {
            int status = 0;
            const pid_t done = waitpid(child, &status, WNOHANG);
            if (done == child || (done < 0 && errno != EINTR)) {
                stillRunning = false;
                break;
            }
            stdext::millisleep(10);
        }
    }
    if (stillRunning)
        quick_exit();
    g_logger.fatal("Updater restart error. Please restart application");
}
