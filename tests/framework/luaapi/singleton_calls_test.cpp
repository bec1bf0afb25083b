// Calls on the framework's singleton tables and core classes as scripts make them: dot and colon
// calls, the functions without a native method, class inheritance and the names kept for scripts.
#include <support/ApiTest.h>
#include <filesystem>
#include <framework/app/GraphicalApplication.h>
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

class SingletonCallsTest : public ApiTest
{
protected:
    std::string eval(const std::string& expression) { return textOf("tostring(" + expression + ")"); }
    std::string errorOf(const std::string& call) { return eval("select(2, pcall(function() " + call + " end)) or ''"); }
};

TEST_F(SingletonCallsTest, ColonCallsShiftTheArguments)
{
    g_app.setVersion("3.2");
    // No arguments: the table passed by the colon is dropped.
    EXPECT_EQ(eval("g_app:getVersion()"), "3.2");
    // One argument: the table takes its place and the real argument is dropped.
    EXPECT_THAT(errorOf("g_app:setMaxFps(30)"), HasSubstr("attempt to cast a 'table' lua value to 'int'"));
    EXPECT_EQ(errorOf("g_app.setMaxFps(30)"), "");
    EXPECT_EQ(eval("g_app.getMaxFps()"), "30");
}

TEST_F(SingletonCallsTest, FunctionsWithoutNativeMethodsAnswerEmpty)
{
    std::ofstream(m_root / "keep.txt") << "data";
    EXPECT_EQ(eval("g_resources.readCrashLog() == ''"), "true");
    EXPECT_EQ(eval("g_resources.deleteCrashLog() == ''"), "true");
    EXPECT_EQ(eval("next(g_resources.listUpdateableFiles())"), "nil");
    EXPECT_EQ(eval("select('#', g_window.poll())"), "0");
    EXPECT_EQ(eval("select('#', g_particles.importParticle('sparks'))"), "0");
    EXPECT_TRUE(fs::exists(m_root / "keep.txt"));
}

TEST_F(SingletonCallsTest, ArchivesRoundTripThroughTheScriptNames)
{
    // decompressArchive is the script name of the native unpackArchive (names come back rooted).
    EXPECT_EQ(eval("g_resources.decompressArchive(g_resources.createArchive({['a.txt'] = 'alpha'}))['/a.txt']"),
              "alpha");
    EXPECT_EQ(eval("rawget(g_resources, 'unpackArchive')"), "nil");
}

// A script's name with a zero byte reaches the engine whole, but the file system would read it only up
// to that byte: "setx.txt\0" must not find, read or run "setx.txt".
TEST_F(SingletonCallsTest, ANameWithAZeroByteReachesNoScriptOrFile)
{
    std::ofstream(m_root / "setx.txt") << "x = 1";
    fs::create_directories(m_root / "dir");
    EXPECT_EQ(eval("g_resources.fileExists('/setx.txt\\0')"), "false");
    EXPECT_THAT(errorOf("g_resources.readFileContents('/setx.txt\\0')"), HasSubstr("a zero byte in the name"));
    EXPECT_THAT(errorOf("dofile('/setx.txt\\0')"), HasSubstr("a zero byte in the name"));
    EXPECT_EQ(eval("x"), "nil");
    EXPECT_EQ(eval("#g_resources.listDirectoryFiles('/\\0dir')"), "0");
    EXPECT_EQ(eval("g_resources.fileExists('/setx.txt')"), "true");
}

TEST_F(SingletonCallsTest, ScheduledEventsAnswerTheNamesOfEvent)
{
    g_lua.executeBuffer("scheduled = g_dispatcher.scheduleEvent('test', function() end, 100000)", "=test");
    EXPECT_EQ(eval("scheduled:isCanceled()"), "false");
    EXPECT_EQ(eval("scheduled:delay()"), "100000");
    g_lua.executeBuffer("scheduled:cancel()", "=test");
    EXPECT_EQ(eval("scheduled:isCanceled()"), "true");
    EXPECT_EQ(eval("rawget(ScheduledEvent, 'cancel')"), "nil"); // found through the base
}

TEST_F(SingletonCallsTest, ExitWithAGAppThatRaisesOnEveryMissingField)
{
    // The "onExit" lookup fails in the script; exit still returns normally to the caller.
    g_lua.executeBuffer("setmetatable(g_app, {__index = function(t, k) error('no field ' .. k) end})", "=test");
    EXPECT_EQ(eval("select('#', pcall(g_app.exit))") + " " + errorOf("g_app.exit()"), "1 ");
    EXPECT_THAT(g_logger.getHistory().back().message, HasSubstr("test:1: no field onExit"));
    EXPECT_TRUE(g_app.isStopping());
}

TEST_F(SingletonCallsTest, LogLevelsCrossAsNumbers)
{
    g_lua.executeBuffer("g_logger.log(2, 'from a script')", "=test");
    EXPECT_EQ(g_logger.getHistory().back().message, "WARNING: from a script");
    // A listener that is no function names the listener's type with its time as long long.
    EXPECT_THAT(
        errorOf("g_logger.setOnLog(5)"),
        ::testing::AllOf(HasSubstr("attempt to cast a 'number' lua value to 'std::function<void (Fw::LogLevel, "),
                         HasSubstr(" const&, long long)>'")));
}

} // namespace
