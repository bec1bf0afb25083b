// The frame loop measured for real (needs an X display; skipped without one):
// - achieved frame rate and frame-interval jitter at maxFps 60 and 100, beside the ideal interval;
// - CPU time per second of an idle client at maxFps 60 and 100, empty and with 36 styled widgets
//   (background, border and a text each) shown and unchanged, beside a plain frame-limited SDL2 +
//   OpenGL loop at the same frame rate and window size (bench/yardsticks/sdl_gl_loop.cpp); goal <= 1.2;
// - input latency at maxFps 60: time from a key press sent through the X server's test extension to the
//   script's "onKeyDown" handler, median and 95th percentile over 50 presses, beside the time until
//   the plain loop at the same frame rate gets the press from SDL; goal: median <= 1.5x;
// - time from process start to "onRun" of the built client with the UI styled and 50 modules loaded
//   (each showing a widget), beside a minimal SDL2 + OpenGL program that opens a window of the same
//   size, shows one frame and quits; goal <= 1.5.
// Each benchmark runs once (manual time) and reports its figures and the ratio, with the goal in the
// label.
#include <framework/app/GraphicalApplication.h>
#include <framework/core/Clock.h>
#include <framework/core/EventDispatcher.h>
#include <framework/graphics/FontManager.h>
#include <framework/graphics/Graph.h>
#include <framework/graphics/PngCodec.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/platform/PlatformWindow.h>
#include <framework/platform/sdl/SDLWindow.h>
#include <framework/resources/ResourceManager.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/scripting/LuaRegistration.h>
#include <framework/stdext/timing.h>
#include <framework/ui/UIManager.h>
#include <framework/ui/UIWidget.h>
#include <physfs.h>

#include <bench/framework/app/x_key_presses.h>
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The application in this process, brought up once.
bool bringUpApplication()
{
    static bool ready = [] {
        if (!std::getenv("DISPLAY"))
            return false;
        setenv("VELORIX_NO_DIALOGS", "1", 0);
        g_resources.init(nullptr);
        std::vector<std::string> args{"app_bench"};
        g_app.setCompactName("appbench");
        g_app.init(args, luaapi::registerFramework);
        return true;
    }();
    return ready;
}

// Runs the frame loop for `millis`; `during` runs on the logic thread at `at` ms.
void runLoopFor(int maxFps, int millis, int at = -1, std::function<void()> during = {})
{
    g_app.setMaxFps(maxFps);
    g_clock.update();
    g_graphs[GRAPH_TOTAL_FRAME_TIME].clear();
    if (during)
        g_dispatcher.scheduleEvent("measure", during, at);
    g_dispatcher.scheduleEvent("stop", [] { g_app.exit(); }, millis);
    g_app.run();
}

void BM_FramePacing(benchmark::State& state)
{
    if (!bringUpApplication()) {
        state.SkipWithError("needs an X display");
        return;
    }
    const int maxFps = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::atomic<int> fps{0};
        const auto start = std::chrono::steady_clock::now();
        runLoopFor(maxFps, 3000, 2990, [&] { fps = g_app.getGraphicsFps(); });
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

        // Intervals between frame ends in ms, the newest 100 frames.
        const std::vector<int> intervals = g_graphs[GRAPH_TOTAL_FRAME_TIME].values();
        double mean = 0;
        for (int v : intervals)
            mean += v;
        mean /= std::max<size_t>(intervals.size(), 1);
        double variance = 0;
        for (int v : intervals)
            variance += (v - mean) * (v - mean);
        const double jitter = std::sqrt(variance / std::max<size_t>(intervals.size(), 1));
        const double ideal = 1000.0 / maxFps;

        state.counters["fps"] = fps.load();
        state.counters["fps_ideal"] = maxFps;
        state.counters["fps_ratio"] = fps.load() / double(maxFps);
        state.counters["interval_ms"] = mean;
        state.counters["interval_ideal_ms"] = ideal;
        state.counters["interval_ratio"] = mean / ideal;
        state.counters["jitter_ms"] = jitter;
    }
}
BENCHMARK(BM_FramePacing)->Arg(60)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The plain loop beside this benchmark program.
fs::path yardstickProgram()
{
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path() / "sdl_gl_loop";
}

// The standard output of a command.
std::string outputOf(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        pclose(pipe);
    }
    return output;
}

// The application up and the plain loop built, else the benchmark is skipped with the reason.
bool readyBesideThePlainLoop(benchmark::State& state)
{
    if (!bringUpApplication()) {
        state.SkipWithError("needs an X display");
        return false;
    }
    if (!fs::exists(yardstickProgram())) {
        state.SkipWithError("the plain SDL loop is not built");
        return false;
    }
    return true;
}

// A font of 8 x 8 cells (a lit bar in each) and `count` buttons on the root widget, each with a
// background, a border and a centred text; an empty list takes them away again.
std::vector<UIWidgetPtr> showWidgets(int count)
{
    static const bool fontReady = [] {
        const fs::path dir = fs::temp_directory_path() / ("velorix-app-bench-font-" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::vector<uint8> rgba(128 * 112 * 4, 0);
        for (int y = 0; y < 112; ++y)
            for (int x = 0; x < 128; ++x)
                if (x % 8 < 5 && y % 8 < 6)
                    std::fill_n(rgba.begin() + (y * 128 + x) * 4, 4, uint8(255));
        std::ofstream png(dir / "bench.png", std::ios::binary);
        PngCodec::encode(png, 128, 112, 4, rgba.data());
        png.close();
        std::ofstream(dir / "bench.zufont") << "Font\n  name: bench\n  texture: bench.png\n  glyph-size: 8 8\n"
                                               "  height: 8\n  first-glyph: 32\n";
        PHYSFS_mount(dir.c_str(), "/benchfont", 1);
        g_fonts.importFont("/benchfont/bench");
        g_ui.importStyleFromString("BenchButton < UIWidget\n  size: 120 24\n  background-color: #336699\n"
                                   "  border-width: 1\n  border-color: #ffffff\n  color: #ffff00\n  font: bench\n"
                                   "  text-align: center\n");
        return true;
    }();
    (void)fontReady;
    std::vector<UIWidgetPtr> widgets;
    for (int i = 0; i < count; ++i) {
        UIWidgetPtr widget = g_ui.createWidget("BenchButton", g_ui.getRootWidget());
        widget->setRect(Rect(10 + (i % 6) * 130, 10 + (i / 6) * 30, 120, 24));
        widget->setText("Button " + std::to_string(i));
        widgets.push_back(widget);
    }
    return widgets;
}

void BM_IdleCpuPerSecond(benchmark::State& state)
{
    if (!readyBesideThePlainLoop(state))
        return;
    const int maxFps = static_cast<int>(state.range(0));
    const std::vector<UIWidgetPtr> widgets = showWidgets(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        // The client: the middle two seconds of a three-second idle run.
        double cpuStart = 0, cpuEnd = 0;
        ticks_t wallStart = 0, wallEnd = 0;
        g_clock.update();
        g_dispatcher.scheduleEvent("from", [&] { cpuStart = cpuSeconds(), wallStart = stdext::micros(); }, 500);
        runLoopFor(maxFps, 3000, 2500, [&] { cpuEnd = cpuSeconds(), wallEnd = stdext::micros(); });
        const double client = (cpuEnd - cpuStart) / ((wallEnd - wallStart) / 1e6);

        // The plain loop: same window size and frame rate, 2.5 s of which the last 2 s count.
        const Size size = g_window.getSize();
        const std::string output = outputOf(yardstickProgram().string() + " idle " + std::to_string(size.width()) + " " +
                                            std::to_string(size.height()) + " " + std::to_string(maxFps) + " 2.5");
        const size_t at = output.find("cpu_s_per_s ");
        if (at == std::string::npos) {
            state.SkipWithError("the plain SDL loop did not run");
            return;
        }
        const double plain = std::atof(output.c_str() + at + 12);

        state.SetIterationTime(2.0);
        state.counters["widgets"] = static_cast<double>(widgets.size());
        state.counters["client_cpu_s_per_s"] = client;
        state.counters["plain_loop_cpu_s_per_s"] = plain;
        reportRatio(state, client / plain, 1.2);
    }
    for (const UIWidgetPtr& widget : widgets)
        widget->destroy();
}
BENCHMARK(BM_IdleCpuPerSecond)
    ->ArgNames({"fps", "widgets"})
    ->Args({60, 0})
    ->Args({100, 0})
    ->Args({60, 36})
    ->Args({100, 36})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The newest key press a script's handler reported, for the thread that sent it.
class SeenPresses
{
public:
    void see()
    {
        const std::lock_guard lock(m_mutex);
        m_last = monotonicMicros();
        m_changed.notify_all();
    }
    // When a press at or after `sent` was seen, or -1 when none within a second.
    long long from(long long sent)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(1), [&] { return m_last >= sent; }) ? m_last : -1;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    long long m_last = -1;
};

// Key-press latencies of the client in this process: its window focused, `count` presses sent while the
// frame loop runs at `maxFps`, each timed until the root widget's "onKeyDown" script handler runs.
std::vector<double> clientKeyLatencies(XKeyPresses& presses, int maxFps, int count)
{
    static SeenPresses seen;
    static const bool handlerSet = [] {
        g_lua.bindGlobalFunction("benchKeySeen", [] { seen.see(); });
        g_lua.executeBuffer("g_ui.getRootWidget().onKeyDown = function() benchKeySeen() return true end",
                            "app_bench");
        return true;
    }();
    (void)handlerSet;
    const unsigned long window = xWindowOf(static_cast<SDLWindow&>(g_window).sdlWindow());
    std::vector<double> latencies;
    // The loop shows the window as it starts; the presses begin once it is viewable.
    std::thread sender([&] {
        if (presses.focus(window))
            latencies = presses.latenciesMs(count, [](long long sent) { return seen.from(sent); });
        g_dispatcher.addEvent("stop", [] { g_app.exit(); });
    });
    g_app.setMaxFps(maxFps);
    g_clock.update();
    g_app.run();
    sender.join();
    return latencies;
}

// The same for the plain loop as a child process, timed until SDL hands it the press.
std::vector<double> plainKeyLatencies(XKeyPresses& presses, const Size& size, int maxFps, int count)
{
    std::vector<double> latencies;
    FILE* pipe = popen((yardstickProgram().string() + " keys " + std::to_string(size.width()) + " " +
                        std::to_string(size.height()) + " " + std::to_string(maxFps) + " " + std::to_string(count))
                           .c_str(),
                       "r");
    if (!pipe)
        return latencies;
    char line[128];
    unsigned long window = 0;
    if (std::fgets(line, sizeof line, pipe) && std::sscanf(line, "window %lu", &window) == 1 &&
        presses.focus(window)) {
        latencies = presses.latenciesMs(count, [&](long long sent) {
            long long at = -1;
            while (at < sent && std::fgets(line, sizeof line, pipe))
                if (std::sscanf(line, "key %lld", &at) != 1)
                    at = -1;
            return at >= sent ? at : -1;
        });
    }
    pclose(pipe);
    return latencies;
}

void BM_InputLatency(benchmark::State& state)
{
    if (!readyBesideThePlainLoop(state))
        return;
    XKeyPresses presses;
    if (!presses.usable()) {
        state.SkipWithError("the X server has no test extension");
        return;
    }
    const int maxFps = static_cast<int>(state.range(0));
    constexpr int kPresses = 50;
    for (auto _ : state) {
        // Two alternating rounds a side, so that a change in the machine's load falls on both.
        std::vector<double> client, plain;
        for (int round = 0; round < 2; ++round) {
            const std::vector<double> c = clientKeyLatencies(presses, maxFps, kPresses / 2);
            client.insert(client.end(), c.begin(), c.end());
            const std::vector<double> p = plainKeyLatencies(presses, g_window.getSize(), maxFps, kPresses / 2);
            plain.insert(plain.end(), p.begin(), p.end());
        }
        if (client.empty() || plain.empty()) {
            state.SkipWithError("no key press arrived");
            return;
        }
        const Percentiles ofClient = percentilesOf(client);
        const Percentiles ofPlain = percentilesOf(plain);
        state.SetIterationTime(ofClient.median / 1000);
        state.counters["client_median_ms"] = ofClient.median;
        state.counters["client_p95_ms"] = ofClient.p95;
        state.counters["plain_median_ms"] = ofPlain.median;
        state.counters["plain_p95_ms"] = ofPlain.p95;
        state.counters["frame_ms"] = 1000.0 / maxFps;
        state.counters["p95_ratio"] = ofClient.p95 / ofPlain.p95;
        state.counters["client_lost"] = kPresses - static_cast<double>(client.size());
        state.counters["plain_lost"] = kPresses - static_cast<double>(plain.size());
        reportRatio(state, ofClient.median / ofPlain.median, 1.5);
    }
}
BENCHMARK(BM_InputLatency)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Starts the client in `dir` and returns the seconds until its output holds `marker` (or it ended).
double secondsUntil(const fs::path& program, const fs::path& dir, const std::vector<std::string>& args,
                    const std::string& marker)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        std::vector<std::string> argv{program.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (auto& arg : argv)
            raw.push_back(arg.data());
        raw.push_back(nullptr);
        execv(program.c_str(), raw.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    double seconds = -1;
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(n));
        if (seconds < 0 && output.find(marker) != std::string::npos)
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    close(pipeFds[0]);
    waitpid(pid, nullptr, 0);
    if (seconds < 0)
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return seconds;
}

constexpr int kModules = 50;

void BM_StartToOnRun(benchmark::State& state)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display");
        return;
    }
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "velorix";
    if (!fs::exists(program)) {
        state.SkipWithError("the client is not built");
        return;
    }
    if (!fs::exists(yardstickProgram()) || !bringUpApplication()) {
        state.SkipWithError("the plain SDL program is not built");
        return;
    }
    // The size the client's window opens with.
    const Size size = g_window.getSize();
    const std::vector<std::string> yardstickArgs{"start", std::to_string(size.width()), std::to_string(size.height())};
    const fs::path root = fs::temp_directory_path() / ("velorix-app-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "run");
    // The UI styled and 50 modules loaded, each showing a widget, before "onRun".
    std::ofstream(root / "run" / "init.lua")
        << "APP_NAME = \"appbench\"\n"
           "g_ui.importStyleFromString('BenchButton < UIWidget\\n  size: 120 24\\n  background-color: #336699\\n"
           "  border-width: 1\\n  border-color: #ffffff\\n  text-align: center\\n')\n"
           "g_modules.discoverModules()\ng_modules.autoLoadModules(9999)\n"
           "g_app.onRun = function() g_logger.info('onRun reached') g_app.exit() end\n";
    for (int i = 0; i < kModules; ++i) {
        const std::string name = "bench" + std::to_string(i);
        fs::create_directories(root / "run" / "modules" / name);
        std::ofstream(root / "run" / "modules" / name / (name + ".zumod"))
            << "Module\n  name: " << name << "\n  autoload: true\n  scripts: [ " << name << " ]\n";
        std::ofstream(root / "run" / "modules" / name / (name + ".lua"))
            << "local widget = g_ui.createWidget('BenchButton', g_ui.getRootWidget())\n"
               "widget:setText('" << name << "')\n";
    }
    setenv("VELORIX_NO_DIALOGS", "1", 0);

    for (auto _ : state) {
        double onRun = 0, baseline = 0;
        constexpr int kRuns = 5;
        for (int i = 0; i < kRuns; ++i) {
            onRun += secondsUntil(program, root / "run", {}, "onRun reached");
            baseline += secondsUntil(yardstickProgram(), root, yardstickArgs, "window up");
        }
        onRun /= kRuns;
        baseline /= kRuns;
        state.SetIterationTime(onRun);
        state.counters["modules"] = kModules;
        state.counters["onRun_ms"] = onRun * 1000;
        state.counters["plain_window_ms"] = baseline * 1000;
        reportRatio(state, onRun / baseline, 1.5);
    }
    fs::remove_all(root, ec);
}
BENCHMARK(BM_StartToOnRun)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
