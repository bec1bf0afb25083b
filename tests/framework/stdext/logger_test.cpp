#include <framework/core/EventDispatcher.h>
#include <framework/stdext/Logger.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const fs::path& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary);
    out << data;
}

class LoggerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("velorix-logger-" + std::to_string(::getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        g_dispatcher.poll();
    }
    void TearDown() override
    {
        // No "log" event may outlive the logger it was posted for.
        g_dispatcher.poll();
        fs::remove_all(dir);
    }

    // Plays the logic thread: runs the "log" events.
    static void run() { g_dispatcher.poll(); }
    static size_t queued() { return g_dispatcher.queuedCount(); }

    fs::path dir;
    Logger logger;
};

struct Received
{
    Fw::LogLevel level;
    std::string text;
    int64 when;
};

} // namespace

TEST_F(LoggerTest, LevelsPrefixLinesAndDropDebugEverywhere)
{
    const fs::path file = dir / "app.log";
    logger.setLogFile(file.string());
    std::vector<Received> received;
    logger.setOnLog([&](Fw::LogLevel level, const std::string& text, int64 when) { received.push_back({level, text, when}); });

    const int64 before = static_cast<int64>(std::time(nullptr));
    testing::internal::CaptureStdout();
    logger.debug("hidden");
    logger.info("plain");
    logger.warning("careful");
    logger.error("broken");
    logger.log(static_cast<Fw::LogLevel>(42), "odd level"); // scripts may pass any number
    const std::string out = testing::internal::GetCapturedStdout();
    run();

    const std::string expected = "plain\nWARNING: careful\nERROR: broken\nodd level\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(readFile(file), expected);

    const auto history = logger.getHistory();
    ASSERT_EQ(history.size(), 4u);
    EXPECT_EQ(history[1].level, Fw::LogWarning);
    EXPECT_EQ(history[1].message, "WARNING: careful");

    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[2].level, Fw::LogError);
    EXPECT_EQ(received[2].text, "ERROR: broken");
    EXPECT_EQ(received[3].level, Fw::LogInfo);
    EXPECT_GE(received[0].when, before);
    EXPECT_LE(received[0].when, static_cast<int64>(std::time(nullptr)));
}

TEST_F(LoggerTest, HistoryKeepsTheLastThousandMessages)
{
    testing::internal::CaptureStdout();
    for (int i = 0; i <= 1000; ++i)
        logger.info("message " + std::to_string(i));
    testing::internal::GetCapturedStdout();

    const auto history = logger.getHistory();
    ASSERT_EQ(history.size(), 1000u);
    EXPECT_EQ(history.front().message, "message 1");
    EXPECT_EQ(history.back().message, "message 1000");
}

TEST_F(LoggerTest, SetLogFileKeepsTheOldTailAndAppends)
{
    std::string old;
    for (int i = 0; old.size() < 150000; ++i)
        old += "old line " + std::to_string(i) + "\n";
    const fs::path big = dir / "big.log";
    writeFile(big, old);

    testing::internal::CaptureStdout();
    logger.setLogFile(big.string());
    logger.info("new line");
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(logger.getLastLog(), old.substr(old.size() - 100000));
    EXPECT_EQ(readFile(big), old + "new line\n");

    // A small file is kept whole; a missing one is created and leaves the last log as it was.
    const fs::path small = dir / "small.log";
    writeFile(small, "short\n");
    logger.setLogFile(small.string());
    EXPECT_EQ(logger.getLastLog(), "short\n");
    logger.setLogFile((dir / "fresh.log").string());
    EXPECT_EQ(logger.getLastLog(), "short\n");
    EXPECT_TRUE(fs::exists(dir / "fresh.log"));
}

TEST_F(LoggerTest, UnwritableLogFileIsReportedAndLoggingGoesOn)
{
    fs::create_directories(dir / "a-directory");
    for (const fs::path& bad : {dir / "missing" / "app.log", dir / "a-directory"}) {
        SCOPED_TRACE(bad.string());
        testing::internal::CaptureStdout();
        logger.setLogFile(bad.string());
        logger.info("still here");
        const std::string out = testing::internal::GetCapturedStdout();

        EXPECT_EQ(out, "ERROR: Unable to save log to '" + bad.string() + "'\nstill here\n");
        EXPECT_EQ(logger.getHistory().back().message, "still here");
    }
}

TEST_F(LoggerTest, ScriptCallbackRunsThroughEventsInOrderAndNeverFeedsItself)
{
    std::vector<std::string> received;
    logger.setOnLog([&](Fw::LogLevel, const std::string& text, int64) {
        received.push_back(text);
        // A failing callback reports its failure: that line must not come back to it.
        logger.error("callback failed for " + text);
    });

    testing::internal::CaptureStdout();
    logger.info("one");
    logger.warning("two");
    EXPECT_TRUE(received.empty()) << "the callback runs only when the event does";
    EXPECT_EQ(queued(), 1u) << "one event drains every waiting message";
    run();
    logger.info("three");
    run();
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(received, (std::vector<std::string>{"one", "WARNING: two", "three"}));
    EXPECT_EQ(queued(), 0u);
    EXPECT_THAT(out, HasSubstr("ERROR: callback failed for WARNING: two\n"));

    // Switched off before the event runs: nothing is delivered.
    testing::internal::CaptureStdout();
    logger.info("four");
    logger.setOnLog(nullptr);
    run();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(received.size(), 3u);
}

TEST_F(LoggerTest, FireOldMessagesReplaysTheHistoryOnTheCallingThread)
{
    testing::internal::CaptureStdout();
    logger.info("first");
    logger.error("second");
    testing::internal::GetCapturedStdout();
    logger.fireOldMessages(); // no callback yet: nothing to do

    std::vector<std::pair<Fw::LogLevel, std::string>> received;
    logger.setOnLog([&](Fw::LogLevel level, const std::string& text, int64) { received.emplace_back(level, text); });
    logger.fireOldMessages();

    EXPECT_EQ(received, (std::vector<std::pair<Fw::LogLevel, std::string>>{{Fw::LogInfo, "first"},
                                                                             {Fw::LogError, "ERROR: second"}}));
    EXPECT_EQ(queued(), 0u);
}

TEST(LoggerFunctionName, KeepsTheQualifiedName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"void Foo::bar(int, const std::string&)", "Foo::bar"},
        {"static std::string ns::Thing::name() const", "ns::Thing::name"},
        {"std::vector<int, std::allocator<int> > ns::f(int)", "ns::f"},
        {"plainname", "plainname"},
        {"int main()", "main"},
        {"", ""},
    };
    for (const auto& [signature, name] : cases)
        EXPECT_EQ(Logger::functionName(signature), name) << signature;
}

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

TEST_F(LoggerTest, ThreadsWriteWholeLines)
{
    const fs::path file = dir / "threads.log";
    logger.setLogFile(file.string());
    constexpr int Threads = 4;
    constexpr int Lines = 500;

    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < Lines; ++i)
                logger.info("thread " + std::to_string(t) + " line " + std::to_string(i) + std::string(40, 'x'));
        });
    for (auto& thread : threads)
        thread.join();
    const std::string out = testing::internal::GetCapturedStdout();

    for (const std::string& text : {out, readFile(file)}) {
        std::istringstream in(text);
        std::string line;
        int next[Threads] = {};
        int count = 0;
        while (std::getline(in, line)) {
            int t = -1, i = -1;
            ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
            ASSERT_TRUE(t >= 0 && t < Threads);
            EXPECT_EQ(i, next[t]++) << "lines of one thread stay in order";
            EXPECT_EQ(line, "thread " + std::to_string(t) + " line " + std::to_string(i) + std::string(40, 'x'));
            ++count;
        }
        EXPECT_EQ(count, Threads * Lines);
    }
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
