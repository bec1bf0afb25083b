// Script loading through the resource layer: files, relative paths, the byte-order mark,
// dofile / loadfile / dofiles / require, snippets, expressions and bytecode.
#include <support/LuaTest.h>
#include <filesystem>
#include <framework/resources/ResourceManager.h>
#include <framework/scripting/LuaException.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/stdext/Logger.h>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <physfs.h>

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

namespace fs = std::filesystem;

// Drives scripts from files or strings through the resource layer into the Lua state and checks
// what they leave behind. SetUp mounts an empty temporary directory as the root of the virtual
// file system, tests fill it with write(), and global() reads results back as text. Scripts report
// by setting globals or through the log. The Lua state and resource manager are process-wide
// objects, so TearDown closes both, and many tests check that the Lua stack is empty again.
class LuaScriptsTest : public LuaTest
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time apart. An earlier process
        // with the same id may have died before TearDown, hence the removal first.
        m_root = fs::temp_directory_path() / ("velorix_lua_scripts_" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        ASSERT_TRUE(g_resources.init(nullptr));
        // PhysFS must be initialised and the directory must exist before it can be mounted. A
        // fatal failure here skips the test body, but GoogleTest still calls TearDown.
        ASSERT_NE(PHYSFS_mount(m_root.c_str(), "/", 1), 0);
        g_lua.init();
    }
    void TearDown() override
    {
        g_lua.closeState();
        g_resources.terminate();
        fs::remove_all(m_root);
    }

    void write(const std::string& path, const std::string& content)
    {
        // The leading slash has to go: joining an absolute path would replace m_root and write to
        // the real root of the disk. "/modules/a.lua" becomes m_root/modules/a.lua.
        fs::path file = m_root / path.substr(1);
        fs::create_directories(file.parent_path());
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before a script asks for it.
        std::ofstream(file, std::ios::binary) << content;
    }
    std::string global(const std::string& name)
    {
        // Pushes one value and pops it again, leaving the stack as it was. An unset global reads
        // as an empty string and a number as its text.
        g_lua.getGlobal(name);
        return g_lua.popString();
    }

    fs::path m_root;
};

TEST_F(LuaScriptsTest, ByteOrderMarkIsSkippedOnlyWhenComplete)
{
    g_lua.compileChunk("\xEF\xBB\xBFreturn 7", "=bom");
    EXPECT_EQ(g_lua.protectedCall(0, 1), 1);
    EXPECT_EQ(g_lua.popInteger(), 7);

    // The mark alone leaves an empty chunk, which is valid Lua. With -1 the call keeps as many
    // results as there are, here 0, instead of padding with nil.
    g_lua.compileChunk("\xEF\xBB\xBF", "=only mark");
    EXPECT_EQ(g_lua.protectedCall(0, -1), 0);

    try {
        g_lua.compileChunk("\xEF\xBB", "=half mark");
        FAIL() << "two mark bytes must reach the compiler";
    } catch (const LuaException& e) {
        EXPECT_THAT(e.what(), StartsWith("LUA ERROR: half mark:1:"));
    }
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(LuaScriptsTest, EntryScriptIsCompiledUnderItsResourcePath)
{
    write("/init.lua", "source = debug.getinfo(1, 'S').source");
    EXPECT_TRUE(g_lua.tryExecuteScriptFile("init.lua"));
    EXPECT_EQ(global("source"), "@/init.lua");
}

TEST_F(LuaScriptsTest, TryExecuteLogsAndReturnsFalse)
{
    // The second "=" is a syntax error, so this file is found but does not compile, while the
    // other case fails at opening.
    write("/broken.lua", "x = = 1");
    const struct
    {
        const char* file;
        const char* logged;
    } cases[] = {
        {"missing", "ERROR: Failed to load script 'missing': unable to open file '/missing.lua': not found"},
        {"broken.lua", "ERROR: Failed to load script 'broken.lua': LUA ERROR: /broken.lua:1: unexpected symbol"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(g_lua.tryExecuteScriptFile(c.file));
        // The log quotes the name as it was passed, then the resolved path: "missing" was looked
        // up as "/missing.lua".
        EXPECT_THAT(g_logger.getHistory().back().message, StartsWith(c.logged));
        EXPECT_EQ(g_lua.stackSize(), 0);
    }
}

TEST_F(LuaScriptsTest, DofileResolvesAgainstTheCallingScript)
{
    write("/modules/game/utils.lua", "ran = (ran or '') .. 'local;' return 1, 2");
    write("/utils.lua", "ran = (ran or '') .. 'root;'");
    // 'utils' is taken from /modules/game, '/utils' from the root, and 'utils.lua' gets no second
    // extension. loadfile only compiles, so the four calls add three entries to ran.
    write("/modules/game/main.lua", "a, b = dofile('utils')\n"
                                    "dofile('/utils')\n"
                                    "dofile('utils.lua')\n"
                                    "chunk = loadfile('utils')\n");
    g_lua.executeScriptFile("/modules/game/main.lua");
    EXPECT_EQ(global("ran"), "local;root;local;");
    // Both values are strings, so "1" + "2" joins to "12"; it is not a sum. It shows that dofile
    // passes on both results of the script.
    EXPECT_EQ(global("a") + global("b"), "12");
    g_lua.getGlobal("chunk");
    EXPECT_TRUE(g_lua.isFunction());
    g_lua.pop();
}

TEST_F(LuaScriptsTest, LoadFailuresRaiseLuaErrors)
{
    write("/syntax.lua", "x = = 1");
    write("/runtime.lua", "error('at runtime')");
    // Here loadfile raises its error, where the standard one returns nil and a message, so pcall
    // is needed to see the text.
    run("ok1, err1 = pcall(loadfile, 'nope')\n"
        "ok2, err2 = pcall(dofile, 'syntax')\n"
        "ok3, err3 = pcall(dofile, 'runtime')\n"
        "ok4, err4 = pcall(require, 'no_such_module')");
    EXPECT_EQ(global("err1"), "unable to open file '/nope.lua': not found");
    EXPECT_THAT(global("err2"), StartsWith("LUA ERROR: /syntax.lua:1:"));
    // An error raised while the file runs keeps its own text; the compile error above carries the
    // "LUA ERROR:" prefix.
    EXPECT_THAT(global("err3"), StartsWith("/runtime.lua:1: at runtime"));
    EXPECT_THAT(global("err4"), HasSubstr("\n\tunable to open file '/no_such_module.lua': not found"));
}

TEST_F(LuaScriptsTest, LoadersWithoutAPathRaiseALuaError)
{
    // Counts its own runs, so that a missing name resolving to the entry script would show.
    write("/init.lua", "runs = (runs or 0) + 1");
    // The local keep lies below the loader's call on the Lua stack. Reading it afterwards shows
    // that a loader called without arguments did not disturb its caller's values.
    run("local function call(name) local keep = 'below' "
        "  local ok, err = pcall(_G[name]) return tostring(ok) .. ' ' .. err .. ' ' .. keep end "
        "seen = call('dofile') .. '|' .. call('loadfile') .. '|' .. call('dofiles')");
    EXPECT_EQ(global("seen"), "false bad argument #1 to 'dofile' (string expected, got no value) below|"
                              "false bad argument #1 to 'loadfile' (string expected, got no value) below|"
                              "false bad argument #1 to 'dofiles' (string expected, got no value) below");
    EXPECT_EQ(global("runs"), "");
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(LuaScriptsTest, RequireLoadsRelativeToTheCaller)
{
    write("/modules/game/helper.lua", "return { answer = 42 }");
    write("/modules/game/main.lua", "answer = require('helper').answer");
    g_lua.executeScriptFile("/modules/game/main.lua");
    EXPECT_EQ(global("answer"), "42");
}

TEST_F(LuaScriptsTest, DofilesRunsLuaFilesOfADirectory)
{
    write("/scripts/a.lua", "ran = ran .. 'a'");
    // Valid Lua under another extension: were it run, a 'b' would turn up in ran.
    write("/scripts/b.txt", "ran = ran .. 'b'");
    write("/scripts/sub/c.lua", "ran = ran .. 'c'");
    const struct
    {
        const char* call;
        const char* ran;
    } cases[] = {
        {"dofiles('/scripts')", "a"},
        {"dofiles('/scripts', true)", "ac"},
        {"dofiles('/scripts', true, 'c')", "c"},
    };
    // The filter looks at the file name, not the whole path: "/scripts/a.lua" has a 'c' in its
    // directory, yet filter 'c' runs only c.lua.
    for (const auto& c : cases) {
        run(std::string("ran = '' ") + c.call);
        EXPECT_EQ(global("ran"), c.ran) << c.call;
    }

    write("/bad/x.lua", "error('inside dofiles')");
    run("ok, err = pcall(dofiles, '/bad')");
    EXPECT_THAT(global("err"), StartsWith("/bad/x.lua:1: inside dofiles"));
}

// An empty directory name lists the calling script's directory; its files are run from there, not
// from the root where files of the same names may lie.
TEST_F(LuaScriptsTest, DofilesOfNoDirectoryNameRunsTheCallersDirectory)
{
    write("/one.lua", "ran = ran .. 'root one;'");
    write("/sub/two.lua", "ran = ran .. 'root two;'");
    write("/modules/game/one.lua", "ran = ran .. 'game one;'");
    write("/modules/game/sub/two.lua", "ran = ran .. 'game two;'");
    // The name filters also keep main.lua, which lies in the listed directory, from running itself
    // again.
    write("/modules/game/main.lua", "ran = '' dofiles('', true, 'one') dofiles(nil, true, 'two')");
    g_lua.executeScriptFile("/modules/game/main.lua");
    EXPECT_EQ(global("ran"), "game one;game two;");
}

TEST_F(LuaScriptsTest, SnippetsBecomeFunctionsAndValues)
{
    run("hidden = '' widget = { hide = function(self) hidden = hidden .. 'x' end }");
    // A snippet can be bare statements that reach the argument as self, or a function expression
    // that names its own parameter. Each call adds one 'x'.
    for (const char* code : {"self:hide()", "function(w) w:hide() end"}) {
        g_lua.compileFunction(code, "=style");
        ASSERT_TRUE(g_lua.isFunction()) << code;
        g_lua.getGlobal("widget");
        g_lua.protectedCall(1, 0);
    }
    EXPECT_EQ(global("hidden"), "xx");

    g_lua.compileFunction("", "=style");
    EXPECT_TRUE(g_lua.isNil());
    g_lua.computeExpression("1 + 2");
    EXPECT_EQ(g_lua.toInteger(), 3);
    g_lua.computeExpression("{1, 2}");
    EXPECT_TRUE(g_lua.isTable());
    g_lua.computeExpression("");
    EXPECT_TRUE(g_lua.isNil());
    // Four values were left on purpose: nil, 3, the table and nil.
    g_lua.pop(4);

    EXPECT_THROW(g_lua.computeExpression("1 +"), LuaException);
    // This text compiles, but joining a function to a string fails when it is evaluated, so it
    // covers the runtime path, not the syntax one.
    EXPECT_THROW(g_lua.compileFunction("function() end .. 'runtime error'"), LuaException);
    EXPECT_EQ(g_lua.stackSize(), 0);
    run("leftovers = tostring(__func) .. tostring(__exp)");
    EXPECT_EQ(global("leftovers"), "nilnil");
}

// Style code is evaluated from native code with no protected call around it: a script's globals that
// refuse to give or take the scratch global must fail the snippet, not end the program.
TEST_F(LuaScriptsTest, SnippetsSurviveGlobalsThatRefuseTheScratchGlobal)
{
    struct Case
    {
        const char* metatable;
        const char* code;
    };
    // In the first case the expression gives nil, so the scratch global stays absent and reading
    // it back calls __index. In the second the code does not compile, so clearing the scratch
    // global stores nil under a missing key and calls __newindex.
    const Case cases[] = {
        {"{__index = function(_, k) error('no global ' .. k) end}", "nil"},
        {"{__newindex = function(t, k, v) if v == nil then error('keep ' .. k) end rawset(t, k, v) end}", "1 +"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metatable);
        run(std::string("setmetatable(_G, ") + c.metatable + ")");
        EXPECT_THROW(g_lua.computeExpression(c.code, "=style"), LuaException);
        EXPECT_EQ(g_lua.stackSize(), 0);
        run("setmetatable(_G, nil)");
    }
}

TEST_F(LuaScriptsTest, BytecodeLoadsBackUnderItsPath)
{
    std::string bytecode = g_lua.compileToBytecode("return debug.getinfo(1, 'S').source", "mods\\x.lua");
    ASSERT_THAT(bytecode, StartsWith("\x1bLua"));
    EXPECT_EQ(g_lua.stackSize(), 0);
    // Bytecode carries the name it was compiled under, so the one given here has no effect. The
    // backslash in "mods\x.lua" had become a slash and a leading "/" was added.
    g_lua.compileChunk(bytecode, "=ignored");
    g_lua.protectedCall(0, 1);
    EXPECT_EQ(g_lua.popString(), "@/mods/x.lua");

    // A compile failure gives an empty string here rather than an exception.
    EXPECT_EQ(g_lua.compileToBytecode("x = = 1", "bad.lua"), "");
    EXPECT_EQ(g_lua.stackSize(), 0);
}

} // namespace
