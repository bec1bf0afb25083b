// Script modules driven from Lua, as init.lua drives them: discovery under /modules and /mods,
// priorities, dependencies and their failure texts, sandboxes, unload and reload order.
#include <support/ApiTest.h>
#include <support/LogLines.h>
#include <filesystem>
#include <framework/core/ModuleManager.h>
#include <framework/resources/ResourceManager.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/stdext/Logger.h>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <physfs.h>
#include <unistd.h>

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

class ModuleManagerTest : public ApiTest
{
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        // Module code reports what it does through note(); the notes read back as one text.
        run("notes = {} function note(text) notes[#notes + 1] = text end");
        m_log = LogLines();
    }
    void TearDown() override
    {
        g_modules.clear();
        ApiTest::TearDown();
    }

    void write(const std::string& path, const std::string& content)
    {
        const fs::path file = m_root / path.substr(1);
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }
    // A description at `path` for module `name`; `body` holds further indented lines. Loading and
    // unloading leave notes "+name" and "-name".
    void describe(const std::string& path, const std::string& name, const std::string& body = "")
    {
        write(path, "Module\n  name: " + name + "\n" + body + "  @onLoad: note('+" + name + "')\n  @onUnload: note('-" +
                        name + "')\n");
    }
    void run(const std::string& code) { g_lua.executeBuffer(code, "=test"); }
    std::string eval(const std::string& expression) { return textOf(expression); }
    std::string notes() { return eval("table.concat(notes, ' ')"); }

    LogLines m_log;
};

TEST_F(ModuleManagerTest, AutoLoadFollowsPriorityThenDiscoveryOrder)
{
    describe("/modules/a/a.zumod", "p100", "  autoload: true\n  autoload-priority: 100\n");
    describe("/modules/b/b.zumod", "p5first", "  autoload: true\n  autoload-priority: 5\n");
    describe("/mods/c/c.zumod", "p5second", "  autoload: true\n  autoload-priority: 5\n");
    describe("/modules/d/d.zumod", "p1000", "  autoload: true\n  autoload-priority: 1000\n");
    describe("/modules/e/e.zumod", "unset");
    describe("/modules/f/f.zumod", "null", "  autoload-priority: ~\n");
    // Only files exactly one directory below a root count, and only of the module type.
    describe("/modules/top.zumod", "tooHigh", "  autoload: true\n");
    describe("/modules/g/deep/deep.zumod", "tooDeep", "  autoload: true\n");
    describe("/modules/h/h.modx", "otherType", "  autoload: true\n");

    run("g_modules.discoverModules() g_modules.autoLoadModules(999)");

    EXPECT_EQ(notes(), "+p5first +p5second +p100");
    EXPECT_EQ(eval("tostring(g_modules.getModule('p1000'):isLoaded())"), "false");
    EXPECT_EQ(eval("g_modules.getModule('unset'):getAutoLoadPriority()"), "9999");
    EXPECT_EQ(eval("g_modules.getModule('null'):getAutoLoadPriority()"), "9999");
    for (const char* unknown : {"tooHigh", "tooDeep", "otherType"})
        EXPECT_EQ(eval(std::string("tostring(g_modules.getModule('") + unknown + "'))"), "nil") << unknown;
    // Loaded modules stand at the front, the last loaded first.
    EXPECT_EQ(eval("g_modules.getModules()[1]:getName() .. ' ' .. g_modules.getModules()[3]:getName()"),
              "p100 p5first");
}

// A description under /mods with the name of one under /modules is read over it: what it says about
// automatic loading is what counts, not the entry the earlier description made.
TEST_F(ModuleManagerTest, TheLastDescriptionOfANameDecidesItsAutoLoad)
{
    struct Case
    {
        const char* what;
        const char* first;  // under /modules
        const char* second; // under /mods, same name
        const char* notes;  // after autoLoadModules(999)
    };
    const Case cases[] = {
        {"no longer autoload", "  autoload: true\n  autoload-priority: 5\n", "  autoload: false\n", ""},
        {"priority raised past the limit", "  autoload: true\n  autoload-priority: 5\n",
         "  autoload: true\n  autoload-priority: 1000\n", ""},
        {"priority lowered", "  autoload: true\n  autoload-priority: 1000\n",
         "  autoload: true\n  autoload-priority: 5\n", "+twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        describe("/modules/a/twice.zumod", "twice", c.first);
        describe("/mods/b/twice.zumod", "twice", c.second);
        run("notes = {} g_modules.discoverModules() g_modules.autoLoadModules(999)");
        EXPECT_EQ(notes(), c.notes);
        EXPECT_EQ(eval("#g_modules.getModules()"), "1");
        run("g_modules.unloadModules()");
        g_modules.clear();
    }
}

TEST_F(ModuleManagerTest, DescriptionFieldsAndDefaults)
{
    write("/modules/full/full.zumod", "Module\n  name: full\n  description: Full one\n  author: someone\n"
                                      "  website: example.org\n  version: 1.2\n  reloadable: false\n"
                                      "  sandboxed: true\n  autoload: true\n");
    write("/modules/bare/bare.zumod", "Module\n  name: bare\n");
    run("g_modules.discoverModules()");

    const std::string fields = "m:getName(), m:getDescription(), m:getAuthor(), m:getWebsite(), m:getVersion(), "
                               "tostring(m:isReloadble()), tostring(m:isSandboxed()), tostring(m:isAutoLoad())";
    EXPECT_EQ(eval("(function(m) return table.concat({" + fields + "}, '|') end)(g_modules.getModule('full'))"),
              "full|Full one|someone|example.org|1.2|false|true|true");
    EXPECT_EQ(eval("(function(m) return table.concat({" + fields + "}, '|') end)(g_modules.getModule('bare'))"),
              "bare|none|none|none|none|true|false|false");
}

TEST_F(ModuleManagerTest, MissingNameReachesTheCallerAsMarkupError)
{
    write("/modules/broken/broken.zumod", "Module\n  description: nameless\n");
    run("ok, err = pcall(g_modules.discoverModules)");
    EXPECT_EQ(eval("tostring(ok)"), "false");
    EXPECT_THAT(eval("err"), HasSubstr("child node with tag 'name' not found"));
}

TEST_F(ModuleManagerTest, ScriptsResolveBesideTheDescriptionAndRunOnceAfterRediscovery)
{
    write("/modules/counter/counter.zumod", "Module\n  name: counter\n  scripts: [ first, sub/second.lua ]\n");
    write("/modules/counter/first.lua", "runs = (runs or 0) + 1");
    write("/modules/counter/sub/second.lua", "order = (order or '') .. 'second'");

    // Discovering again replaces the lists; appending them would run every script twice.
    run("g_modules.discoverModules() g_modules.discoverModules() g_modules.getModule('counter'):load()");
    EXPECT_EQ(eval("runs"), "1");
    EXPECT_EQ(eval("order"), "second");
    EXPECT_EQ(eval("#g_modules.getModules()"), "1");
}

// A description that no longer reads (a bad value anywhere) leaves a known module as it was: not its
// text and flags from the new description with its lists from the old one (the old scripts, sandboxed,
// would no longer set their globals).
TEST_F(ModuleManagerTest, ADescriptionThatFailsToReadAgainLeavesTheModuleAsItWas)
{
    write("/modules/m/old.lua", "shown = 'old'");
    write("/modules/m/new.lua", "shown = 'new'");
    write("/modules/m/m.zumod", "Module\n  name: m\n  description: old\n  scripts: [ old ]\n");
    run("g_modules.discoverModules()");
    for (const char* bad : {"autoload-priority: soon", "reloadable: maybe"}) {
        SCOPED_TRACE(bad);
        write("/modules/m/m.zumod", std::string("Module\n  name: m\n  description: new\n  sandboxed: true\n"
                                                "  scripts: [ new ]\n  ") +
                                        bad + "\n");
        run("ok = pcall(g_modules.discoverModules)");
        EXPECT_EQ(eval("tostring(ok)"), "false");
        EXPECT_EQ(eval("g_modules.getModule('m'):getDescription() .. ' ' .. "
                       "tostring(g_modules.getModule('m'):isSandboxed())"),
                  "old false");
    }
    run("g_modules.getModule('m'):load()");
    EXPECT_EQ(eval("tostring(shown)"), "old");
}

TEST_F(ModuleManagerTest, SandboxHoldsTheModuleGlobalsUntilUnload)
{
    write("/modules/box/box.zumod", "Module\n  name: box\n  sandboxed: true\n  scripts: [ box ]\n"
                                    "  @onLoad: fromOnLoad = inside\n");
    write("/modules/box/box.lua", "inside = 'kept in the sandbox' function reach() return notes end");
    write("/modules/open/open.zumod", "Module\n  name: open\n  scripts: [ open ]\n");
    write("/modules/open/open.lua", "outside = 'global'");

    run("g_modules.discoverModules() box = g_modules.getModule('box') box:load() g_modules.getModule('open'):load()");
    // A chunk compiled after the load sees the global environment again.
    run("afterLoad = 'back in the globals'");

    EXPECT_EQ(eval("tostring(inside)"), "nil");
    EXPECT_EQ(eval("box:getSandbox().inside"), "kept in the sandbox");
    EXPECT_EQ(eval("box:getSandbox().fromOnLoad"), "kept in the sandbox");
    // Missing names fall through to the globals; require finds the sandbox.
    EXPECT_EQ(eval("tostring(box:getSandbox().reach() == notes)"), "true");
    EXPECT_EQ(eval("tostring(require('box') == box:getSandbox())"), "true");
    EXPECT_EQ(eval("outside"), "global");
    EXPECT_EQ(eval("afterLoad"), "back in the globals");
    EXPECT_EQ(eval("tostring(rawget(box:getSandbox(), 'afterLoad'))"), "nil");

    run("box:unload()");
    EXPECT_EQ(eval("tostring(next(box:getSandbox()))"), "nil");
    EXPECT_EQ(eval("tostring(package.loaded.box)"), "nil");

    // Loaded again from a coroutine, whose globals are not the main thread's: still sandboxed.
    run("coroutine.wrap(function() box:load() end)()");
    EXPECT_EQ(eval("tostring(inside)"), "nil");
    EXPECT_EQ(eval("box:getSandbox().inside"), "kept in the sandbox");
}

// What a sandboxed module's scripts compile while they run (dofile, loadstring) belongs to the sandbox
// too, also when a coroutine loads the module: a coroutine has globals of its own.
TEST_F(ModuleManagerTest, ChunksCompiledByASandboxedModuleStayInItsSandbox)
{
    write("/modules/box/box.zumod", "Module\n  name: box\n  sandboxed: true\n  scripts: [ box ]\n");
    write("/modules/box/box.lua", "dofile('part.lua') loadstring('compiled = true')()");
    write("/modules/box/part.lua", "fromPart = true");
    run("g_modules.discoverModules() box = g_modules.getModule('box')");
    for (const char* load : {"box:load()", "coroutine.wrap(function() box:load() end)()"}) {
        SCOPED_TRACE(load);
        run(load);
        EXPECT_EQ(eval("tostring(rawget(_G, 'fromPart')) .. tostring(rawget(_G, 'compiled'))"), "nilnil");
        EXPECT_EQ(eval("tostring(box:getSandbox().fromPart) .. tostring(box:getSandbox().compiled)"), "truetrue");
        run("box:unload() fromPart, compiled = nil");
    }
}

// A sandboxed module's script that loads or unloads another sandboxed module goes on in its own
// sandbox: what it compiles afterwards (loadstring, dofile, require) must not write to the globals.
TEST_F(ModuleManagerTest, SandboxedCodeKeepsItsSandboxAfterLoadingOrUnloadingAnother)
{
    write("/modules/inner/inner.zumod", "Module\n  name: inner\n  sandboxed: true\n  @onLoad: value = 1\n"
                                        "  @onUnload: value = nil\n");
    for (const char* call : {"load", "unload"}) {
        SCOPED_TRACE(call);
        write("/modules/outer/outer.zumod", "Module\n  name: outer\n  sandboxed: true\n  scripts: [ outer ]\n");
        write("/modules/outer/outer.lua",
              std::string("g_modules.getModule('inner'):") + call + "() loadstring('compiled = true')()");
        run("g_modules.discoverModules()");
        if (std::string(call) == "unload") run("g_modules.getModule('inner'):load()");
        run("g_modules.getModule('outer'):load()");

        EXPECT_EQ(eval("tostring(rawget(_G, 'compiled'))"), "nil");
        EXPECT_EQ(eval("tostring(g_modules.getModule('outer'):getSandbox().compiled)"), "true");
        run("g_modules.unloadModules()");
    }
}

// A module that is not sandboxed writes the globals, also when another module's sandboxed code loads
// or unloads it: its functions must not end up in that sandbox, to be wiped with it.
TEST_F(ModuleManagerTest, PlainModuleDrivenFromSandboxedCodeWritesTheGlobals)
{
    write("/modules/plain/plain.zumod", "Module\n  name: plain\n  scripts: [ plain ]\n"
                                        "  @onUnload: unloadedPlain = true\n");
    write("/modules/plain/plain.lua", "loadedPlain = true");
    // Also from a coroutine started in the sandbox, whose globals are that sandbox.
    const std::pair<std::string, std::string> wraps[] = {{"", ""}, {"coroutine.wrap(function() ", " end)()"}};
    for (const auto& [before, after] : wraps) {
        SCOPED_TRACE(before);
        const auto call = [&](const std::string& what) {
            return before + "g_modules.getModule('plain'):" + what + "()" + after;
        };
        write("/modules/box/box.zumod", "Module\n  name: box\n  sandboxed: true\n  @onLoad: " + call("load") +
                                            "\n  @onUnload: " + call("unload") + "\n");
        run("loadedPlain, unloadedPlain = nil g_modules.discoverModules() box = g_modules.getModule('box') "
            "box:load() box:unload()");

        EXPECT_EQ(eval("tostring(rawget(_G, 'loadedPlain'))"), "true");
        EXPECT_EQ(eval("tostring(rawget(_G, 'unloadedPlain'))"), "true");
        EXPECT_EQ(eval("tostring(next(box:getSandbox()))"), "nil");
    }
}

// Modules are unloaded from native code at shut-down, outside any protected call: a script's
// package.loaded, package or globals that refuse the change must be reported, not end the program
// before the settings are saved.
TEST_F(ModuleManagerTest, UnloadAtShutDownSurvivesPackageTablesThatRefuseChanges)
{
    const char* sabotages[] = {
        "package.loaded = setmetatable({}, {__newindex = function(_, k) error('read-only ' .. k) end})",
        "package = nil setmetatable(_G, {__index = function(_, k) error('read-only ' .. k) end})",
    };
    for (const char* sabotage : sabotages) {
        SCOPED_TRACE(sabotage);
        describe("/modules/box/box.zumod", "box", "  sandboxed: true\n");
        run("saved = {package, getmetatable(_G)} g_modules.discoverModules() g_modules.getModule('box'):load()");
        run(sabotage);
        m_log.newLines();

        g_modules.unloadModules(); // as the application's shut-down does

        run("package = saved[1] setmetatable(_G, saved[2])");
        EXPECT_EQ(eval("tostring(g_modules.getModule('box'):isLoaded())"), "false");
        const auto log = m_log.newLines();
        EXPECT_THAT(log, ::testing::Contains(::testing::AllOf(
                             HasSubstr("Unable to record module 'box' in package.loaded: "), HasSubstr("read-only "))));
    }
}

// The descriptions are read again (discoverModules) while a module is loaded, and "sandboxed" changed
// meanwhile: its onUnload code still runs where its scripts put their names, so it finds them and
// clears them there.
TEST_F(ModuleManagerTest, OnUnloadRunsWhereTheModuleLoadedAfterItsDescriptionChanged)
{
    for (const bool sandboxedAtLoad : {true, false}) {
        SCOPED_TRACE(sandboxedAtLoad ? "sandboxed, then not" : "plain, then sandboxed");
        const auto description = [&](bool sandboxed) {
            write("/modules/m/m.zumod", std::string("Module\n  name: m\n  scripts: [ m ]\n  sandboxed: ") +
                                            (sandboxed ? "true" : "false") +
                                            "\n  @onUnload: State.stop() State = nil\n");
        };
        write("/modules/m/m.lua", "State = {stop = function() note('-m') end}");
        description(sandboxedAtLoad);
        run("notes = {} g_modules.discoverModules() m = g_modules.getModule('m') m:load()");
        description(!sandboxedAtLoad);
        run("g_modules.discoverModules()");
        m_log.newLines();

        run("m:unload()");
        EXPECT_EQ(notes(), "-m");
        EXPECT_EQ(eval("tostring(rawget(_G, 'State'))"), "nil");
        EXPECT_THAT(m_log.newLines(), ::testing::Not(::testing::Contains(HasSubstr("Unable to unload"))));
        g_modules.clear();
    }
}

// A script can reach the registry and put a number where a module's sandbox or the saved globals are
// kept: loading and unloading must go on with a new sandbox, never make the number the globals.
TEST_F(ModuleManagerTest, SandboxReplacedInTheRegistryIsMadeAnew)
{
    write("/modules/box/box.zumod", "Module\n  name: box\n  sandboxed: true\n  scripts: [ box ]\n");
    write("/modules/box/box.lua", "inside = 'kept in the sandbox'");
    write("/modules/open/open.zumod", "Module\n  name: open\n  scripts: [ open ]\n");
    write("/modules/open/open.lua", "outside = 'global'");
    run("g_modules.discoverModules() box = g_modules.getModule('box') box:load()");
    run("local r, s = debug.getregistry(), box:getSandbox() "
        "for k, v in pairs(r) do if v == s or v == _G then r[k] = 1 end end");

    run("box:unload() box:load() g_modules.getModule('open'):load()");

    EXPECT_EQ(eval("box:getSandbox().inside"), "kept in the sandbox");
    EXPECT_EQ(eval("tostring(rawget(_G, 'inside'))"), "nil");
    EXPECT_EQ(eval("outside"), "global");
    EXPECT_EQ(eval("tostring(require('box') == box:getSandbox())"), "true");
}

TEST_F(ModuleManagerTest, UnloadGoesInReverseLoadOrderAndRespectsDependents)
{
    describe("/modules/a/a.zumod", "a");
    describe("/modules/b/b.zumod", "b", "  dependencies: [ a ]\n");
    run("g_modules.discoverModules() g_modules.getModule('b'):load()");
    EXPECT_EQ(notes(), "+a +b");
    EXPECT_EQ(eval("tostring(g_modules.getModule('a'):canUnload())"), "false");
    EXPECT_EQ(eval("tostring(g_modules.getModule('b'):canUnload())"), "true");

    run("g_modules.unloadModules()");
    EXPECT_EQ(notes(), "+a +b -b -a");
    EXPECT_EQ(eval("tostring(g_modules.getModule('a'):isLoaded())"), "false");
    EXPECT_EQ(eval("tostring(g_modules.getModule('a'):canReload())"), "true");
}

TEST_F(ModuleManagerTest, ReloadUnloadsLeavesFirstAndSkipsFixedModules)
{
    describe("/modules/a/a.zumod", "a");
    describe("/modules/b/b.zumod", "b", "  dependencies: [ a ]\n");
    describe("/modules/c/c.zumod", "c", "  dependencies: [ b ]\n");
    describe("/modules/fixed/fixed.zumod", "fixed", "  reloadable: false\n");
    run("g_modules.discoverModules() g_modules.getModule('c'):load() g_modules.getModule('fixed'):load() notes = {}");

    run("g_modules.reloadModules()");
    EXPECT_EQ(notes(), "-c -b -a +a +b +c");
    EXPECT_EQ(eval("tostring(g_modules.getModule('fixed'):isLoaded())"), "true");
}

// onUnload code that unloads again (itself, or every module) finds its own module already going.
TEST_F(ModuleManagerTest, UnloadingAgainFromOnUnloadRunsItOnce)
{
    for (const char* again : {"g_modules.getModule('self'):unload()", "g_modules.unloadModules()"}) {
        SCOPED_TRACE(again);
        write("/modules/self/self.zumod",
              std::string("Module\n  name: self\n  @onLoad: note('+self')\n  @onUnload: note('-self') ") + again +
                  "\n");
        run("notes = {} g_modules.discoverModules() g_modules.getModule('self'):load()");
        run("g_modules.getModule('self'):unload()");
        EXPECT_EQ(notes(), "+self -self");
        EXPECT_EQ(eval("tostring(g_modules.getModule('self'):isLoaded())"), "false");
    }
}

// A module on its way out cannot be loaded from its own onUnload code: reloading it there, or loading a
// module that depends on it, fails instead of answering true for a module that is gone right after.
TEST_F(ModuleManagerTest, LoadingFromOnUnloadFailsForTheModuleGoing)
{
    write("/modules/a/a.zumod", "Module\n  name: a\n  @onLoad: note('+a')\n  @onUnload: note('-a') "
                                "reloaded = g_modules.getModule('a'):reload() "
                                "dependentLoaded = g_modules.getModule('b'):load()\n");
    describe("/modules/b/b.zumod", "b", "  dependencies: [ a ]\n");
    run("g_modules.discoverModules() a, b = g_modules.getModule('a'), g_modules.getModule('b') b:load() b:unload()");
    run("notes = {} a:unload()");

    EXPECT_EQ(notes(), "-a");
    EXPECT_EQ(eval("tostring(reloaded) .. ' ' .. tostring(dependentLoaded)"), "false false");
    EXPECT_EQ(eval("tostring(a:isLoaded()) .. ' ' .. tostring(b:isLoaded())"), "false false");
}

TEST_F(ModuleManagerTest, LoadLaterModulesFollowAndUnknownOnesAreReported)
{
    describe("/modules/first/first.zumod", "first", "  load-later: [ second, ghost ]\n");
    describe("/modules/second/second.zumod", "second");
    run("g_modules.discoverModules() g_modules.getModule('first'):load()");

    EXPECT_EQ(notes(), "+first +second");
    EXPECT_THAT(m_log.newLines(), ::testing::Contains("ERROR: Unable to find module 'ghost' required by 'first'"));
}

// A load-later module may depend on the module whose load pulled its parent in as a dependency: it loads
// once that load is done, not refused as a cycle there is none of.
TEST_F(ModuleManagerTest, LoadLaterModuleWaitsForADependencyStillLoading)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, const char*>> descriptions; // module -> extra lines
        const char* notes;
    };
    const std::vector<Case> cases = {
        {"directly",
         {{"a", "  dependencies: [ x ]\n"}, {"x", "  load-later: [ b ]\n"}, {"b", "  dependencies: [ a ]\n"}},
         "+x +a +b"},
        {"further down",
         {{"a", "  dependencies: [ x ]\n"},
          {"x", "  load-later: [ b ]\n"},
          {"b", "  dependencies: [ c ]\n"},
          {"c", "  dependencies: [ a ]\n"}},
         "+x +a +c +b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each loads once on its own first, so a refused load is an error here rather than the end.
        for (const auto& [name, lines] : c.descriptions)
            describe(std::string("/modules/") + name + "/" + name + ".zumod", name);
        run("g_modules.discoverModules() for _, m in ipairs(g_modules.getModules()) do m:load() end "
            "g_modules.unloadModules()");
        for (const auto& [name, lines] : c.descriptions)
            describe(std::string("/modules/") + name + "/" + name + ".zumod", name, lines);
        m_log.newLines();

        run("notes = {} g_modules.discoverModules() g_modules.getModule('a'):load()");
        EXPECT_EQ(notes(), c.notes);
        EXPECT_EQ(eval("tostring(g_modules.getModule('b'):isLoaded())"), "true");
        EXPECT_THAT(m_log.newLines(), ::testing::Not(::testing::Contains(HasSubstr("Unable to load"))));
        run("notes = {} g_modules.unloadModules()");
        EXPECT_EQ(notes().substr(0, 3), "-b ");

        g_modules.clear();
        fs::remove_all(m_root / "modules");
    }
}

TEST_F(ModuleManagerTest, FailingOnUnloadStillUnloads)
{
    write("/modules/bad/bad.zumod", "Module\n  name: bad\n  sandboxed: true\n  @onLoad: value = 1\n"
                                    "  @onUnload: error('refuses to go')\n");
    run("g_modules.discoverModules() bad = g_modules.getModule('bad') bad:load() bad:unload()");

    EXPECT_EQ(eval("tostring(bad:isLoaded())"), "false");
    EXPECT_EQ(eval("tostring(bad:getSandbox().value)"), "nil");
    const auto log = m_log.newLines();
    ASSERT_FALSE(log.empty());
    EXPECT_THAT(log.back(), HasSubstr("Unable to unload module 'bad': "));
    EXPECT_THAT(log.back(), HasSubstr("/modules/bad/bad.zumod:5:[@onUnload]:1: refuses to go"));
    // The global environment was restored after the failure.
    run("afterwards = true");
    EXPECT_EQ(eval("tostring(rawget(_G, 'afterwards'))"), "true");
}

// After a first successful load a failing load is an error, not fatal, so every dependency text can be
// seen in one process: the modules load once, then their descriptions change and they load again.
TEST_F(ModuleManagerTest, DependencyFailuresAfterAFirstLoad)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, const char*>> dependencies; // module -> dependency list
        const char* brokenScript;                                      // module whose script breaks
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"itself", {{"a", "[ a ]"}}, nullptr, {"ERROR: Unable to load module 'a': cannot depend on itself"}},
        {"unknown", {{"a", "[ z ]"}}, nullptr, {"ERROR: Unable to load module 'a': dependency 'z' was not found"}},
        {"mutual",
         {{"a", "[ b ]"}, {"b", "[ a ]"}},
         nullptr,
         {"ERROR: Unable to load module 'a': dependency 'b' is recursively depending on itself"}},
        // A cycle further down must end too, never recurse without bound.
        {"cycle below",
         {{"a", "[ b ]"}, {"b", "[ d ]"}, {"d", "[ b ]"}},
         nullptr,
         {"ERROR: Unable to load module 'b': dependency 'd' is recursively depending on itself",
          "ERROR: Unable to load module 'a': dependency 'b' has failed to load"}},
        {"broken dependency",
         {{"a", "[ b ]"}},
         "b",
         {"ERROR: Unable to load module 'a': dependency 'b' has failed to load"}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"a", "b", "d"}) {
            describe(std::string("/modules/") + name + "/" + name + ".zumod", name, "  scripts: [ script ]\n");
            write(std::string("/modules/") + name + "/script.lua", "");
        }
        run("g_modules.discoverModules() for _, name in ipairs({'a', 'b', 'd'}) do g_modules.getModule(name):load() "
            "end g_modules.unloadModules()");

        for (const auto& [name, list] : c.dependencies)
            describe(std::string("/modules/") + name + "/" + name + ".zumod", name,
                     std::string("  scripts: [ script ]\n  dependencies: ") + list + "\n");
        if (c.brokenScript) write(std::string("/modules/") + c.brokenScript + "/script.lua", "this is not lua");
        m_log.newLines();
        run("g_modules.discoverModules() result = g_modules.getModule('a'):load()");

        EXPECT_EQ(eval("tostring(result)"), "false");
        EXPECT_EQ(eval("tostring(g_modules.getModule('a'):isLoaded())"), "false");
        EXPECT_EQ(eval("tostring(package.loaded.a)"), "nil");
        const auto log = m_log.newLines();
        for (const std::string& line : c.expected)
            EXPECT_THAT(log, ::testing::Contains(line));
        if (c.brokenScript) {
            EXPECT_THAT(log, ::testing::Contains(HasSubstr("Unable to load module 'b': LUA ERROR")));
        }

        // Back to a module set without dependencies for the next case.
        g_modules.unloadModules();
        g_modules.clear();
        write("/modules/b/script.lua", "");
    }
}


using ModuleManagerDeathTest = ModuleManagerTest;

TEST_F(ModuleManagerDeathTest, FirstLoadFailuresAreFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    describe("/modules/self/self.zumod", "self", "  dependencies: [ self ]\n");
    write("/modules/syntax/syntax.zumod", "Module\n  name: syntax\n  @onLoad: this is not lua\n");
    run("g_modules.discoverModules()");

    EXPECT_EXIT((logToStderr(), run("g_modules.getModule('self'):load()")), ::testing::ExitedWithCode(255),
                "Unable to load module 'self': cannot depend on itself");
    EXPECT_EXIT((logToStderr(), run("g_modules.getModule('syntax'):load()")), ::testing::ExitedWithCode(255),
                "Unable to load module 'syntax': .*syntax.zumod:3:\\[@onLoad\\]:1:");
    EXPECT_EXIT((logToStderr(), run("g_modules.ensureModuleLoaded('nowhere')")),
                ::testing::ExitedWithCode(255), "Unable to load 'nowhere' module");
}

// A module's script may discover the modules again, which rebuilds the module's own list of scripts:
// the scripts after it still run, each once.
TEST_F(ModuleManagerTest, AScriptThatDiscoversTheModulesAgainLeavesTheNextScriptsToRun)
{
    write("/modules/counter/counter.zumod", "Module\n  name: counter\n  scripts: [ first, second ]\n");
    write("/modules/counter/first.lua", "g_modules.discoverModules()");
    write("/modules/counter/second.lua", "runs = (runs or 0) + 1");
    run("g_modules.discoverModules() g_modules.getModule('counter'):load()");
    EXPECT_EQ(eval("tostring(runs)"), "1");
}

} // namespace
