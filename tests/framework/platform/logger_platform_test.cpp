// What the platform adds to every log message: the native location of a traced message and the
// fatal-error box (its text goes to standard error, as VELORIX_NO_DIALOGS is set for tests).
#include <support/Files.h>
#include <support/LoggerTest.h>

#include <framework/platform/Platform.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace fs = std::filesystem;
using testing::HasSubstr;

TEST_F(LoggerTest, LogFuncAppendsTheScriptAndNativeLocations)
{
    logger.setScriptTraceback([] { return std::string("\nstack traceback:\n\tinit.lua:3"); });
    testing::internal::CaptureStdout();
    logger.logFunc(Fw::LogWarning, "bad value", "void Foo::bar(int)");
    logger.logFunc(Fw::LogWarning, "no name", "(anonymous)");
    // Another thread must not touch the Lua state.
    std::thread([&] { logger.logFunc(Fw::LogError, "worker", "void Worker::run()"); }).join();
    testing::internal::GetCapturedStdout();

    const auto history = logger.getHistory();
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].message, "WARNING: bad value\nstack traceback:\n\tinit.lua:3\nat:\n\t[C++]: Foo::bar");
    EXPECT_EQ(history[1].message, "WARNING: no name");
    EXPECT_EQ(history[2].message, "ERROR: worker\nat:\n\t[C++]: Worker::run");
}

// Ending the process: exit code -1 is status 255 on this platform.
class LoggerDeathTest : public LoggerTest
{};

TEST_F(LoggerDeathTest, FatalShowsTheBoxFlushesTheLogAndExits)
{
    const fs::path file = dir / "fatal.log";
    // VELORIX_NO_DIALOGS is set for tests: the box text goes to standard error instead.
    EXPECT_EXIT(
        {
            logger.setLogFile(file.string());
            logger.fatalError("boom", "Engine.cpp", 12);
        },
        testing::ExitedWithCode(255), HasSubstr("FATAL ERROR: Fatal error: boom\nIn: Engine.cpp:12"));
    EXPECT_EQ(readFile(file), "FATAL ERROR: Fatal error: boom\nIn: Engine.cpp:12\n");
}

TEST_F(LoggerDeathTest, TestModeEndsOnErrorsWithoutTheBox)
{
    const std::pair<Fw::LogLevel, const char*> ending[] = {{Fw::LogError, "ERROR: "}, {Fw::LogFatal, "FATAL ERROR: "}};
    for (const auto& [level, prefix] : ending) {
        const fs::path file = dir / "test-mode.log";
        EXPECT_EXIT(
            {
                logger.setLogFile(file.string());
                logger.setTestMode(true);
                logger.log(level, "stop");
            },
            testing::ExitedWithCode(255), testing::Not(HasSubstr("FATAL ERROR")));
        EXPECT_EQ(readFile(file), std::string(prefix) + "stop\n");
        fs::remove(file);
    }

    EXPECT_EXIT(
        {
            logger.setTestMode(true);
            logger.warning("only a warning");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
