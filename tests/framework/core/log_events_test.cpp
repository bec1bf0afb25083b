// The logger's script callback runs on the logic thread: the dispatcher carries it as "log" events.
#include <support/LoggerTest.h>

#include <framework/core/EventDispatcher.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;

namespace {

class LogEventsTest : public LoggerTest
{
protected:
    void SetUp() override
    {
        LoggerTest::SetUp();
        g_dispatcher.poll();
    }
    void TearDown() override
    {
        // No "log" event may outlive the logger it was posted for.
        g_dispatcher.poll();
        LoggerTest::TearDown();
    }

    // Plays the logic thread: runs the "log" events.
    static void run() { g_dispatcher.poll(); }
    static size_t queued() { return g_dispatcher.queuedCount(); }
};

struct Received
{
    Fw::LogLevel level;
    std::string text;
    int64 when;
};

} // namespace

TEST_F(LogEventsTest, EveryShownMessageReachesTheCallbackWithItsLevelAndTime)
{
    std::vector<Received> received;
    logger.setOnLog([&](Fw::LogLevel level, const std::string& text, int64 when) { received.push_back({level, text, when}); });

    const int64 before = static_cast<int64>(std::time(nullptr));
    testing::internal::CaptureStdout();
    logger.debug("hidden");
    logger.info("plain");
    logger.warning("careful");
    logger.error("broken");
    logger.log(static_cast<Fw::LogLevel>(42), "odd level");
    testing::internal::GetCapturedStdout();
    run();

    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[2].level, Fw::LogError);
    EXPECT_EQ(received[2].text, "ERROR: broken");
    EXPECT_EQ(received[3].level, Fw::LogInfo);
    EXPECT_GE(received[0].when, before);
    EXPECT_LE(received[0].when, static_cast<int64>(std::time(nullptr)));
}

TEST_F(LogEventsTest, ScriptCallbackRunsThroughEventsInOrderAndNeverFeedsItself)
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

TEST_F(LogEventsTest, FireOldMessagesReplaysTheHistoryOnTheCallingThread)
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

// A console that replays the history from inside its own callback once recursed until the C stack ran out.
TEST_F(LogEventsTest, CallbackThatFiresOldMessagesIsNeverReentered)
{
    int calls = 0;
    int depth = 0, deepest = 0;
    logger.setOnLog([&](Fw::LogLevel, const std::string&, int64) {
        ++calls;
        deepest = std::max(deepest, ++depth);
        logger.fireOldMessages();
        --depth;
    });
    testing::internal::CaptureStdout();
    logger.info("one");
    logger.info("two");
    run();
    EXPECT_EQ(calls, 2) << "each delivered message once";
    logger.fireOldMessages();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(calls, 4) << "the replay calls it once per entry";
    EXPECT_EQ(deepest, 1);
}
