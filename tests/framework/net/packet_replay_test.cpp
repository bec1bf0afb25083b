// Record files: what a protocol with a recorder writes, how a player reads a record and replays it on
// the cached clock (50 ms start, the 2 ms threshold, the end of file, the logout), and a protocol
// replaying one.
#include <boost/asio/error.hpp>
#include <filesystem>
#include <framework/core/Clock.h>
#include <framework/net/OutputMessage.h>
#include <framework/net/PacketPlayer.h>
#include <framework/net/PacketRecorder.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/FakeRelay.h>
#include <support/FileSizeLimit.h>
#include <support/Files.h>
#include <support/GameServer.h>
#include <support/LogLines.h>
#include <support/ProtocolTest.h>
#include <unistd.h>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

std::string bytesOf(const SharedBytes& bytes)
{
    return std::string(bytes->begin(), bytes->end());
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs in a scratch current directory (records live under it) on a clock the test moves.
class ReplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_previous = fs::current_path();
        m_dir = fs::temp_directory_path() / ("velorix_records_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        fs::current_path(m_dir);
        setMillis(1000);
    }
    void TearDown() override
    {
        pollLogicUntil([] { return false; }, std::chrono::milliseconds(5));
        fs::current_path(m_previous);
        fs::remove_all(m_dir);
    }

    static void setMillis(int64 millis) { g_clock.updateTo(millis * 1000); }
    // Moves the clock to start + millis and runs what is due then.
    void at(int64 millis)
    {
        setMillis(1000 + millis);
        g_dispatcher.poll();
    }
    void record(const std::string& name, const std::string& text) { writeFile(m_dir / "records" / name, text); }

    // A player started on the record, its deliveries and ends kept as text.
    PacketPlayerPtr play(const std::string& name)
    {
        PacketPlayerPtr player(new PacketPlayer(name));
        player->start([this](const SharedBytes& bytes) { delivered.push_back(standin::hex(bytesOf(bytes))); },
                      [this](const boost::system::error_code& error) { ends.push_back(error.value()); });
        return player;
    }

    std::vector<std::string> delivered;
    std::vector<int> ends;
    fs::path m_previous, m_dir;
};

TEST_F(ReplayTest, ARecorderWritesPayloadsAsReceivedAndSentMessagesAfterTheFirst)
{
    FakeRelay relay;
    RecordingProtocolPtr protocol(new RecordingProtocol);
    protocol->setRelaySessions(relay);
    protocol->setFlags({.checksum = true, .xtea = true});
    protocol->setXteaKey(5, 6, 7, 8);
    protocol->setRecorder(PacketRecorderPtr(new PacketRecorder("session")));
    protocol->connect("proxy", 7171);
    const auto send = [&](const std::string& bytes) {
        OutputMessagePtr message(new OutputMessage);
        message->addRawString(bytes);
        protocol->send(message);
    };

    send("login"); // not written
    at(230);
    relay.deliver(relay.lastSessionId(),
                  standin::gameFrame("\x0a\x01\xff", {.checksum = true, .xtea = {{5, 6, 7, 8}}}));
    Connection::poll();
    at(231);
    send(std::string("\x14\x00", 2));
    standin::Deflater deflater;
    relay.deliver(relay.lastSessionId(),
                  standin::gameFrame(deflater.compress("inflated"),
                                     {.checksum = true, .xtea = {{5, 6, 7, 8}}, .compressedMark = true}));
    Connection::poll();
    protocol->disconnect();

    EXPECT_EQ(readText(m_dir / "records" / "session"),
              "< 230 0a01ff\n> 231 1400\n< 231 " + standin::hex("inflated") + "\n");
}

TEST_F(ReplayTest, ARecordThatCannotBeWrittenOnSaysSoOnce)
{
    const PacketRecorderPtr recorder(new PacketRecorder("full"));
    InputMessagePtr message(new InputMessage);
    message->setBuffer(std::string(20, 'x'));
    LogLines log;
    {
        const FileSizeLimit fullDisk(30);
        for (int i = 0; i < 3; ++i)
            recorder->addInputPacket(message);
    }
    EXPECT_THAT(log.lines(), ElementsAre("ERROR: unable to write record file 'records/full': the record ends here"));
}

TEST_F(ReplayTest, APlayerDeliversOnTheRecordedTimes)
{
    record("timed", "< 0 01\n> 10 ffff\n< 51 02\n< 52 03\n< 52 04\n< 100 05\n");
    auto player = play("timed");
    at(49);
    EXPECT_TRUE(delivered.empty()); // the first delivery waits 50 ms
    at(50);
    EXPECT_THAT(delivered, ElementsAre("01", "02")); // 1 ms away goes at once, 2 ms waits
    at(51);
    EXPECT_EQ(delivered.size(), 2u);
    at(52);
    EXPECT_THAT(delivered, ElementsAre("01", "02", "03", "04"));
    EXPECT_TRUE(ends.empty());
    at(100);
    EXPECT_THAT(delivered, ElementsAre("01", "02", "03", "04", "05"));
    EXPECT_THAT(ends, ElementsAre(int(boost::asio::error::eof)));
    at(500);
    EXPECT_EQ(ends.size(), 1u);
}

// Times at the ends of the 64-bit range: the delay is worked out without overflow, so a time far in
// the past goes at once and one far in the future waits, and neither keeps the replay from ending.
TEST_F(ReplayTest, TimesAtTheEndsOfTheRangeStillPlay)
{
    record("extremes", "< -9223372036854775808 01\n< 9223372036854775807 02\n");
    auto player = play("extremes");
    at(50);
    EXPECT_THAT(delivered, ElementsAre("01"));
    EXPECT_TRUE(ends.empty());
    player->stop();

    delivered.clear();
    setMillis(1000);
    record("past", "< 0 01\n< -9223372036854775808 02\n");
    player = play("past");
    at(50);
    EXPECT_THAT(delivered, ElementsAre("01", "02"));
    EXPECT_THAT(ends, ElementsAre(int(boost::asio::error::eof)));
}

TEST_F(ReplayTest, APlayerEndsWithTheEndOfFile)
{
    struct Case
    {
        const char* name;
        const char* record; // nullptr: no file
        bool stopFirst;
        bool logout;
        std::vector<int> ends;
    };
    const std::vector<int> endOfFile{int(boost::asio::error::eof)};
    const Case cases[] = {
        {"only sent lines", "> 0 0a\n> 20 0b\n", false, false, endOfFile},
        {"no file", nullptr, false, false, endOfFile},
        {"stopped before the start", "< 0 01\n", true, false, {}},
        {"logout", "< 0 01\n", false, true, endOfFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delivered.clear();
        ends.clear();
        setMillis(1000);
        if (c.record) record(c.name, c.record);
        auto player = play(c.name);
        if (c.stopFirst) player->stop();
        if (c.logout) {
            OutputMessagePtr message(new OutputMessage);
            message->addU8(0x15);
            player->onOutputPacket(message);
            EXPECT_TRUE(ends.empty()); // any other message is ignored
            message->setBuffer(std::string("\x14\x01", 2));
            player->onOutputPacket(message);
            EXPECT_EQ(ends, c.ends);
        }
        at(49);
        at(50);
        EXPECT_TRUE(delivered.empty());
        EXPECT_EQ(ends, c.ends);
    }
}

// A record that is not there to read says so, instead of passing for a record with nothing in it; it
// still ends like one. An empty record is a record.
TEST_F(ReplayTest, ARecordThatCannotBeReadIsNamed)
{
    fs::create_directories(m_dir / "records" / "folder");
    record("empty", "");
    const struct
    {
        const char* name;
        std::vector<std::string> errors;
    } cases[] = {
        {"missing", {"ERROR: unable to play record file 'records/missing': No such file or directory"}},
        {"folder", {"ERROR: unable to play record file 'records/folder': it is not a file"}},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ends.clear();
        setMillis(1000);
        LogLines log;
        auto player = play(c.name);
        EXPECT_EQ(log.lines(), c.errors);
        at(50);
        EXPECT_TRUE(delivered.empty());
        EXPECT_THAT(ends, ElementsAre(int(boost::asio::error::eof)));
    }
}

TEST_F(ReplayTest, RecordsAreReadLineByLine)
{
    struct Case
    {
        const char* text;
        std::vector<std::pair<int64, std::string>> entries; // (millis, hex)
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"< 5 0A01fF\n<  7\t  beef  \r\n", {{5, "0a01ff"}, {7, "beef"}}, {}},
        {"< 1\n< 2 00\n", {{1, ""}, {2, "00"}}, {}}, // an empty third field is an empty message
        {"< 1 0g\n< 2 abc\n< 3 ab cd\n< 4 01\n",
         {{4, "01"}},
         {"WARNING: record 'r' line 1 skipped: bad hexadecimal text",
          "WARNING: record 'r' line 2 skipped: bad hexadecimal text",
          "WARNING: record 'r' line 3 skipped: bad hexadecimal text"}},
        {"< 1 01\n< soon 02\n< 99999999999999999999 04\n< 3 03\n",
         {{1, "01"}, {3, "03"}},
         {"WARNING: record 'r' line 2 skipped: no readable time",
          "WARNING: record 'r' line 3 skipped: no readable time"}},
        {"\n= 1 01\n> 2 zz\n< -3 03", {{-3, "03"}}, {}},
    };
    for (const auto& c : cases) {
        LogLines log;
        std::vector<std::pair<int64, std::string>> entries;
        for (const auto& entry : PacketPlayer::parseRecord(c.text, "r"))
            entries.emplace_back(entry.millis, standin::hex(bytesOf(entry.bytes)));
        EXPECT_EQ(entries, c.entries) << c.text;
        EXPECT_EQ(log.firstLines(), c.warnings) << c.text;
    }
}

TEST_F(ReplayTest, AReplayingProtocolGetsThePayloadsAsRecorded)
{
    record("game", "< 0 0a01ff\n< 0 0b\n< 60 0c\n");
    RecordingProtocolPtr protocol(new RecordingProtocol);
    protocol->setFlags({.checksum = true, .xtea = true}); // a replay skips every check
    protocol->setRecorder(PacketRecorderPtr(new PacketRecorder("copy")));
    protocol->playRecord(PacketPlayerPtr(new PacketPlayer("game")));
    EXPECT_EQ(protocol->connects, 1);
    EXPECT_TRUE(protocol->isConnected());
    EXPECT_FALSE(protocol->isConnecting());
    EXPECT_EQ(protocol->getConnection(), nullptr);

    at(50);
    EXPECT_TRUE(protocol->received.empty()); // handed to the network loop
    Connection::poll();
    EXPECT_THAT(protocol->received, ElementsAre("\x0a\x01\xff", "\x0b"));

    // Sending only reaches the player: not recorded, framed or reset.
    OutputMessagePtr message(new OutputMessage);
    message->addU8(0x33);
    protocol->send(message);
    EXPECT_EQ(message->getMessageSize(), 1u);

    at(60);
    Connection::poll();
    EXPECT_EQ(protocol->received.size(), 3u);
    EXPECT_THAT(protocol->errors, ElementsAre(int(boost::asio::error::eof)));
    EXPECT_FALSE(protocol->isConnected());
    EXPECT_EQ(readText(m_dir / "records" / "copy"), "");
}

TEST_F(ReplayTest, DisconnectOrLogoutEndsAReplayEarly)
{
    record("game", "< 0 01\n< 0 02\n< 500 03\n");
    for (bool logout : {false, true}) {
        SCOPED_TRACE(logout ? "logout" : "disconnect");
        setMillis(1000);
        RecordingProtocolPtr protocol(new RecordingProtocol);
        protocol->playRecord(PacketPlayerPtr(new PacketPlayer("game")));
        at(50);
        if (logout) {
            OutputMessagePtr message(new OutputMessage);
            message->addU8(0x14);
            protocol->send(message);
        } else {
            protocol->disconnect();
        }
        Connection::poll(); // the two delivered before are found disconnected, or the end follows them
        at(500);
        Connection::poll();
        if (logout) {
            EXPECT_THAT(protocol->received, ElementsAre("\x01", "\x02"));
            EXPECT_THAT(protocol->errors, ElementsAre(int(boost::asio::error::eof)));
        } else {
            EXPECT_TRUE(protocol->received.empty());
            EXPECT_TRUE(protocol->errors.empty());
        }
        EXPECT_FALSE(protocol->isConnected());
    }
}

// A protocol told to connect while it replays leaves the replay for good: the player stops, so it
// neither plays on into nothing nor keeps the protocol alive until the record's end.
TEST_F(ReplayTest, AConnectEndsTheReplayItReplaces)
{
    record("game", "< 0 01\n< 100 02\n< 100000 03\n");
    FakeRelay relay;
    RecordingProtocolPtr protocol(new RecordingProtocol);
    protocol->setRelaySessions(relay);
    const PacketPlayerPtr player(new PacketPlayer("game"));
    protocol->playRecord(player);
    at(50);
    Connection::poll();
    protocol->connect("proxy", 7171);
    EXPECT_FALSE(protocol->isReplaying());
    at(200);
    Connection::poll();
    EXPECT_EQ(player->queuedCount(), 2u);
    EXPECT_THAT(protocol->received, ElementsAre("\x01"));
    EXPECT_TRUE(protocol->errors.empty());
    protocol->disconnect();
    Connection::poll();
    EXPECT_EQ(protocol->getUseCount(), 1); // held by nothing but the test
}

TEST_F(ReplayTest, AReplayedMessageLargerThanAMessageEndsTheReplay)
{
    record("huge", "< 0 " + std::string(2 * 0x50000, 'a') + "\n< 0 01\n");
    LogLines log;
    RecordingProtocolPtr protocol(new RecordingProtocol);
    protocol->playRecord(PacketPlayerPtr(new PacketPlayer("huge")));
    at(50);
    Connection::poll();
    EXPECT_TRUE(protocol->received.empty());
    EXPECT_THAT(protocol->errors, ElementsAre(int(NetworkError::InvalidMessage)));
    EXPECT_EQ(log.firstLines(),
              std::vector<std::string>{"ERROR: invalid replayed message: InputMessage max buffer size reached"});
}

} // namespace
