// The logger's own behaviour: levels and prefixes, history, the log file and its old tail, function names
// and whole lines from many threads. The "log" events are the dispatcher's (tests/framework/core), the
// fatal box and the native locations the platform's (tests/framework/platform).
#include <support/Files.h>
#include <support/LoggerTest.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Sixteen bytes a line with its line end: six fit under a file size limit of 100.
std::string numberedLine(int i)
{
    const std::string text = "line " + std::to_string(i) + " ";
    return text + std::string(15 - text.size(), '.');
}

std::string numberedLines(int first, int last)
{
    std::string text;
    for (int i = first; i <= last; ++i)
        text += numberedLine(i) + "\n";
    return text;
}

} // namespace

TEST_F(LoggerTest, LevelsPrefixLinesAndDropDebugEverywhere)
{
    const fs::path file = dir / "app.log";
    logger.setLogFile(file.string());

    testing::internal::CaptureStdout();
    logger.debug("hidden");
    logger.info("plain");
    logger.warning("careful");
    logger.error("broken");
    logger.log(static_cast<Fw::LogLevel>(42), "odd level"); // scripts may pass any number
    const std::string out = testing::internal::GetCapturedStdout();

    const std::string expected = "plain\nWARNING: careful\nERROR: broken\nodd level\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(readFile(file), expected);

    const auto history = logger.getHistory();
    ASSERT_EQ(history.size(), 4u);
    EXPECT_EQ(history[1].level, Fw::LogWarning);
    EXPECT_EQ(history[1].message, "WARNING: careful");
    EXPECT_EQ(history[3].level, Fw::LogInfo);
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

// A script or a file name can put megabytes into one line: the history keeps each line's first 64 KiB
// (never half a UTF-8 character) and says it cut, the log file gets the line whole.
TEST_F(LoggerTest, HistoryKeepsTheStartOfALongLine)
{
    constexpr size_t limit = 64 * 1024;
    const fs::path file = dir / "long.log";
    logger.setLogFile(file.string());
    const std::string longText = std::string(limit - 1, 'a') + "\xc3\xa9" + std::string(10 << 20, 'b');
    const std::string exact(limit - 9, 'c'); // with "WARNING: ", exactly at the limit
    // Not UTF-8 at all (a binary file's bytes): no character to keep whole, so it is cut at the limit.
    const std::string binary(limit + 10, '\x80');
    testing::internal::CaptureStdout();
    logger.info(longText);
    logger.warning(exact);
    logger.info(binary);
    testing::internal::GetCapturedStdout();

    const auto history = logger.getHistory();
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].message, std::string(limit - 1, 'a') + "... (cut, " +
                                      std::to_string(longText.size()) + " bytes in all)");
    EXPECT_EQ(history[1].message, "WARNING: " + exact);
    EXPECT_EQ(history[2].message,
              binary.substr(0, limit) + "... (cut, " + std::to_string(binary.size()) + " bytes in all)");
    EXPECT_EQ(readFile(file), longText + "\nWARNING: " + exact + "\n" + binary + "\n");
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

// A script that logs every frame once filled the disk: past the limit the file starts anew and only one
// previous file stays.
TEST_F(LoggerTest, LogFilePastItsLimitStartsAnewAndKeepsOnePreviousFile)
{
    const fs::path file = dir / "app.log";
    writeFile(file, std::string(90, 'o') + "\n"); // an old file counts towards the limit
    logger.setFileSizeLimit(100);
    testing::internal::CaptureStdout();
    logger.setLogFile(file.string());
    for (int i = 1; i <= 14; ++i)
        logger.info(numberedLine(i));
    testing::internal::GetCapturedStdout();

    // The old file and then lines 1-6 each became ".1" in turn; lines 7-12 replaced them.
    EXPECT_EQ(readFile(dir / "app.log.1"), numberedLines(7, 12));
    EXPECT_EQ(readFile(file), numberedLines(13, 14));
    EXPECT_FALSE(fs::exists(dir / "app.log.2"));
    EXPECT_EQ(logger.getLastLog(), std::string(90, 'o') + "\n");
    EXPECT_EQ(logger.getHistory().size(), 14u) << "nothing else about logging changes";
}

// A file that cannot move aside (its ".1" name taken by a directory, a directory that takes no new
// names) grew past the limit for good, opened again for every line: it now starts anew in place.
TEST_F(LoggerTest, ALogFileThatCannotMoveAsideStillStartsAnewPastItsLimit)
{
    const std::string line(15, '.'); // sixteen bytes with its line end: six fit under the limit of 100
    fs::create_directories(dir / "app.log.1" / "kept");
    logger.setFileSizeLimit(100);
    testing::internal::CaptureStdout();
    logger.setLogFile((dir / "app.log").string());
    for (int i = 1; i <= 14; ++i)
        logger.info(line);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readFile(dir / "app.log"), line + "\n" + line + "\n");
    EXPECT_TRUE(fs::is_directory(dir / "app.log.1" / "kept"));
}

// The system reads a name up to its first zero byte: "app\0.log" and its previous file "app\0.log.1"
// were both "app", which so grew past the limit for good. The zero byte is dropped.
TEST_F(LoggerTest, ALogFileNameWithAZeroByteStillStartsAnewPastItsLimit)
{
    const std::string line(15, '.'); // sixteen bytes with its line end: six fit under the limit of 100
    logger.setFileSizeLimit(100);
    testing::internal::CaptureStdout();
    logger.setLogFile((dir / "app").string() + std::string("\0.log", 5));
    for (int i = 1; i <= 14; ++i)
        logger.info(line);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readFile(dir / "app.log"), line + "\n" + line + "\n");
    EXPECT_TRUE(fs::exists(dir / "app.log.1"));
    EXPECT_FALSE(fs::exists(dir / "app"));
}

// A named pipe (a log collector reading it) is no file that grows: past the size limit it was moved
// aside to "<name>.1" and a plain file took its name, so the reader got nothing more.
TEST_F(LoggerTest, ALogPipeKeepsGettingEveryLinePastTheSizeLimit)
{
    const fs::path pipe = dir / "app.log";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string line(15, '.'); // sixteen bytes with its line end: six fit under the limit of 100
    logger.setFileSizeLimit(100);
    testing::internal::CaptureStdout();
    logger.setLogFile(pipe.string());
    for (int i = 1; i <= 14; ++i)
        logger.info(line);
    testing::internal::GetCapturedStdout();

    std::string piped(4096, '\0');
    const ssize_t n = ::read(reader, piped.data(), piped.size());
    ::close(reader);
    piped.resize(n > 0 ? static_cast<size_t>(n) : 0);
    std::string expected;
    for (int i = 1; i <= 14; ++i)
        expected += line + "\n";
    EXPECT_EQ(piped, expected);
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_FALSE(fs::exists(dir / "app.log.1"));
}

// Two clients started from one folder write one log. Each counted only its own lines towards the limit,
// and once one had moved the full file aside, the other went on writing into the moved file and later
// moved the first one's new file onto it, so lines were lost. Together they now keep the file as one
// client would.
TEST_F(LoggerTest, TwoLoggersOfOneFileKeepItAsOneWould)
{
    const fs::path file = dir / "app.log";
    Logger other;
    other.setFileSizeLimit(100);
    logger.setFileSizeLimit(100);
    testing::internal::CaptureStdout();
    logger.setLogFile(file.string());
    other.setLogFile(file.string());
    for (int i = 1; i <= 14; ++i)
        (i % 2 ? logger : other).info(numberedLine(i));
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(readFile(dir / "app.log.1"), numberedLines(7, 12));
    EXPECT_EQ(readFile(file), numberedLines(13, 14));
}
