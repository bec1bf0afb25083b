// Markup parsing against yaml-cpp parsing the same content (goal: at most 1.0 of yaml-cpp's time) and
// against a plain line split of the same text (the floor; goal: at most 8 times it), and node <-> Lua
// table conversions against a Lua table constructor building the same table.
#include <framework/markup/ZUMLDocument.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/scripting/LuaValueCasts.h>

#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <yaml-cpp/yaml.h>

#include <sstream>
#include <string>

namespace {

// About `bytes` of style-like markup: widget styles with properties, state blocks, lists and blocks.
std::string styleText(size_t bytes)
{
    std::string text;
    text.reserve(bytes + 1024);
    for (int i = 0; text.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        text += "// style " + n + "\n";
        text += "Button" + n + " < UIWidget\n";
        text += "  font: verdana-11px-antialised\n";
        text += "  color: #dfdfdf\n";
        text += "  size: 106 23\n";
        text += "  text-offset: 0 " + n + "\n";
        text += "  image-source: /images/ui/button\n";
        text += "  image-border: 5\n";
        text += "  anchors.top: parent.top\n";
        text += "  tooltip: \"press \\\"" + n + "\\\" to go\"\n";
        text += "  keys: [Ctrl+A, \"Shift+B, C\", F" + n + "]\n";
        text += "  $hover !disabled:\n";
        text += "    image-clip: 0 23 22 23\n";
        text += "  $pressed:\n";
        text += "    image-clip: 0 46 22 23\n";
        text += "    opacity: 0.5\n";
        text += "  $disabled:\n";
        text += "    color: #dfdfdf88\n";
        text += "  @onClick: |\n";
        text += "    modules.game.onButton(self, " + n + ")\n";
        text += "    return true\n";
        text += "  - first item\n";
        text += "  - second item\n";
        text += "\n";
    }
    return text;
}

const std::string& fiveMegabytes()
{
    static const std::string text = styleText(5 << 20);
    return text;
}

// The floor: the same text split into lines with std::getline, nothing else.
void getlineSplit(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    size_t lines = 0;
    while (std::getline(in, line))
        lines += line.size() > 0;
    benchmark::DoNotOptimize(lines);
}

// The whole of a parse as a caller has it: the tree made, then let go. Goal: at most 8 times the floor.
void BM_ParseStyleMarkup(benchmark::State& state)
{
    const std::string& text = fiveMegabytes();
    compare(
        state,
        [&] {
            ZUMLDocumentPtr doc = ZUMLDocument::parseString(text, "bench.zuml");
            benchmark::DoNotOptimize(doc.get());
        },
        [&] { getlineSplit(text); }, 8.0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseStyleMarkup)->Unit(benchmark::kMillisecond);

// Style-like content written so that both parsers read the same tree: nested blocks, plain and quoted
// values, inline and dashed lists, literal text blocks.
std::string commonText(size_t bytes)
{
    std::string text;
    text.reserve(bytes + 1024);
    for (int i = 0; text.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        text += "Button" + n + ":\n";
        text += "  font: verdana-11px-antialised\n";
        text += "  color: white\n";
        text += "  size: 106 23\n";
        text += "  text-offset: 0 " + n + "\n";
        text += "  image-source: /images/ui/button\n";
        text += "  image-border: 5\n";
        text += "  anchors.top: parent.top\n";
        text += "  tooltip: \"press " + n + " to go\"\n";
        text += "  keys: [Ctrl+A, Shift+B, F" + n + "]\n";
        text += "  hover:\n";
        text += "    image-clip: 0 23 22 23\n";
        text += "  pressed:\n";
        text += "    image-clip: 0 46 22 23\n";
        text += "    opacity: 0.5\n";
        text += "  onClick: |\n";
        text += "    modules.game.onButton(self, " + n + ")\n";
        text += "  hosts:\n    - a.example\n    - b.example\n";
    }
    return text;
}

void BM_ParseMarkupVsYamlCpp(benchmark::State& state)
{
    static const std::string text = commonText(1 << 20);
    try {
        ZUMLDocument::parseString(text, "bench.zuml");
        YAML::Load(text);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    compare(
        state,
        [&] {
            ZUMLDocumentPtr doc = ZUMLDocument::parseString(text, "bench.zuml");
            benchmark::DoNotOptimize(doc.get());
        },
        [&] {
            YAML::Node node = YAML::Load(text);
            benchmark::DoNotOptimize(node.size());
        },
        1.0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseMarkupVsYamlCpp)->Unit(benchmark::kMillisecond);

// A settings-like tree: 64 sections of 8 typed values and a list of 4 items.
const char* const settingsMarkup = [] {
    static std::string text;
    for (int i = 0; i < 64; ++i) {
        const std::string n = std::to_string(i);
        text += "section" + n + ":\n";
        text += "  volume: " + n + "\n  ratio: 0." + n + "5\n  name: player" + n + "\n  enabled: true\n";
        text += "  width: 800\n  height: 600\n  title: some longer title text\n  level: -" + n + "\n";
        text += "  hosts:\n    - a.example\n    - b.example\n    - c.example\n    - d.example\n";
    }
    return text.c_str();
}();

// The same content as a Lua table constructor.
std::string settingsConstructor()
{
    std::string code = "return {";
    for (int i = 0; i < 64; ++i) {
        const std::string n = std::to_string(i);
        code += "section" + n + " = {volume = " + n + ", ratio = 0." + n + "5, name = 'player" + n +
                "', enabled = true, width = 800, height = 600, title = 'some longer title text', level = -" + n +
                ", hosts = {'a.example', 'b.example', 'c.example', 'd.example'}},";
    }
    return code + "}";
}

struct LuaSetup
{
    LuaSetup()
    {
        g_lua.init();
        g_lua.compileChunk(settingsConstructor(), "=constructor");
        constructorRef = g_lua.ref();
    }
    int constructorRef = -1;
};

LuaSetup& lua()
{
    static LuaSetup setup;
    return setup;
}

void BM_NodeToTable(benchmark::State& state)
{
    lua();
    const ZUMLDocumentPtr doc = ZUMLDocument::parseString(settingsMarkup);
    for (auto _ : state) {
        luavalue_push(ZUMLNodePtr(doc));
        g_lua.pop();
    }
}
BENCHMARK(BM_NodeToTable)->Unit(benchmark::kMicrosecond);

void BM_TableToNode(benchmark::State& state)
{
    LuaSetup& setup = lua();
    g_lua.pushRef(setup.constructorRef);
    g_lua.call(0, 1);
    for (auto _ : state) {
        ZUMLNodePtr node;
        benchmark::DoNotOptimize(luavalue_cast(-1, node));
    }
    g_lua.pop();
}
BENCHMARK(BM_TableToNode)->Unit(benchmark::kMicrosecond);

// Baseline for both: the hand-written constructor building the same table in Lua.
void BM_LuaTableConstructor(benchmark::State& state)
{
    LuaSetup& setup = lua();
    for (auto _ : state) {
        g_lua.pushRef(setup.constructorRef);
        g_lua.call(0, 1);
        g_lua.pop();
    }
}
BENCHMARK(BM_LuaTableConstructor)->Unit(benchmark::kMicrosecond);

} // namespace
