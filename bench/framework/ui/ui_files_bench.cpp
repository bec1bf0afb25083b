// Widget creation from files, each beside parsing the same files alone (the "ratio" counter).
// BM_DisplayUI: displayUI of a 300-widget UI file (window, 20 rows of 14 cells and their labels),
// destroying the window again in each run.
// BM_ImportStyles: importStyle of 50 style files of 10 styles each (500 styles, each deriving from
// the one before it in its file).
// BM_ModuleStart: a module's whole UI start, both of the above in one run; goal: under 200 ms.
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <framework/core/EventDispatcher.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/markup/ZUMLDocument.h>
#include <framework/resources/ResourceManager.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/ui/UIManager.h>
#include <fstream>
#include <physfs.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int kRows = 20, kCells = 14, kStyleFiles = 50, kStylesPerFile = 10;
constexpr double kStartGoalMs = 200;

class Files
{
public:
    Files() : m_root(std::filesystem::temp_directory_path() / ("velorix_bench_ui_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_root);
        g_resources.init(nullptr);
        PHYSFS_mount(m_root.c_str(), "/", 1);
        g_lua.init();
        luaapi::registerFramework();
        g_ui.init(false);
        g_ui.resize(Size(1280, 1024));
    }
    ~Files()
    {
        g_ui.terminate();
        g_dispatcher.poll();
        g_lua.closeState();
        g_resources.terminate();
        std::filesystem::remove_all(m_root);
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(m_root / name) << text; }

private:
    std::filesystem::path m_root;
};

// 1 window + 20 rows + 20 * 14 cells - 1 = 300 widgets; every widget carries a few property lines.
std::string windowFile()
{
    std::string text = "Cell < UIWidget\n  width: 20\n  height: 20\n"
                       "Row < UIWidget\n  height: 24\n"
                       "Window < UIWidget\n  width: 400\n  height: 600\n";
    text += "Window\n  id: window\n";
    int made = 1;
    for (int row = 0; row < kRows; ++row) {
        text += "  Row\n    id: row" + std::to_string(row) + "\n";
        ++made;
        for (int cell = 0; cell < kCells && made < 300; ++cell, ++made)
            text += "    Cell\n      id: cell" + std::to_string(cell) + "\n      opacity: 0.5\n";
    }
    return text;
}

std::string styleFile(int file)
{
    std::string text;
    std::string base = "UIWidget";
    for (int style = 0; style < kStylesPerFile; ++style) {
        const std::string name = "Style" + std::to_string(file) + "_" + std::to_string(style);
        text += name + " < " + base + "\n  width: " + std::to_string(style) + "\n  color: #ff0000\n";
        base = name;
    }
    return text;
}

void writeStyleFiles(Files& files)
{
    for (int file = 0; file < kStyleFiles; ++file)
        files.write("styles" + std::to_string(file) + ".zuui", styleFile(file));
}

void displayWindow()
{
    const UIWidgetPtr window = g_ui.displayUI("/window");
    window->destroy();
    g_dispatcher.poll();
}
void parseWindow()
{
    benchmark::DoNotOptimize(ZUMLDocument::parseFile("/window.zuui"));
}
void importStyles()
{
    for (int file = 0; file < kStyleFiles; ++file)
        g_ui.importStyle("/styles" + std::to_string(file));
}
void parseStyles()
{
    for (int file = 0; file < kStyleFiles; ++file)
        benchmark::DoNotOptimize(ZUMLDocument::parseFile("/styles" + std::to_string(file) + ".zuui"));
}

void BM_DisplayUI(benchmark::State& state)
{
    Files files;
    files.write("window.zuui", windowFile());
    compare(state, displayWindow, parseWindow);
}
BENCHMARK(BM_DisplayUI)->Unit(benchmark::kMillisecond);

void BM_ImportStyles(benchmark::State& state)
{
    Files files;
    writeStyleFiles(files);
    compare(state, importStyles, parseStyles);
}
BENCHMARK(BM_ImportStyles)->Unit(benchmark::kMillisecond);

void BM_ModuleStart(benchmark::State& state)
{
    Files files;
    writeStyleFiles(files);
    files.write("window.zuui", windowFile());
    const double seconds = compare(
        state,
        [] {
            importStyles();
            displayWindow();
        },
        [] {
            parseStyles();
            parseWindow();
        });
    reportTimeGoal(state, "start_ms", seconds * 1e3, kStartGoalMs, "ms");
}
BENCHMARK(BM_ModuleStart)->Unit(benchmark::kMillisecond);

} // namespace
