// Widget creation from files, each beside parsing the same files alone (the "ratio" counter).
// BM_DisplayUI: displayUI of a 300-widget UI file (window, 20 rows of 14 cells and their labels),
// destroying the window again in each run.
// BM_ImportStyles: importStyle of 50 style files of 10 styles each (500 styles, each deriving from
// the one before it in its file).
// BM_ModuleStart: a module's whole UI start, both of the above in one run; goal: under 200 ms.
#include <bench/support/Compare.h>
#include <bench/support/UiFiles.h>
#include <benchmark/benchmark.h>
#include <framework/markup/ZUMLDocument.h>
#include <string>

namespace {

constexpr int kRows = 20, kCells = 14, kStyleFiles = 50, kStylesPerFile = 10;
constexpr double kStartGoalMs = 200;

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

void writeStyleFiles(UiFiles& files)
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
    UiFiles files;
    files.write("window.zuui", windowFile());
    compare(state, displayWindow, parseWindow);
}
BENCHMARK(BM_DisplayUI)->Unit(benchmark::kMillisecond);

void BM_ImportStyles(benchmark::State& state)
{
    UiFiles files;
    writeStyleFiles(files);
    compare(state, importStyles, parseStyles);
}
BENCHMARK(BM_ImportStyles)->Unit(benchmark::kMillisecond);

void BM_ModuleStart(benchmark::State& state)
{
    UiFiles files;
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
