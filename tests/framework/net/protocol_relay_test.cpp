// A protocol over a relay session: which hosts go through the relay, frames pushed from the relay's
// thread (checked like direct ones, delivered in the next network poll), and the session's end.
#include <atomic>
#include <boost/asio/error.hpp>
#include <framework/core/EventDispatcher.h>
#include <framework/core/WakeSignal.h>
#include <framework/net/OutputMessage.h>
#include <framework/net/ProxyManager.h>
#include <framework/stdext/timing.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/FakeRelay.h>
#include <support/GameServer.h>
#include <support/LogLines.h>
#include <support/ProtocolTest.h>
#include <thread>

namespace {

using ::testing::ElementsAre;

class ProtocolRelayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_protocol = new RecordingProtocol;
        m_protocol->setRelaySessions(m_relay);
    }
    void TearDown() override
    {
        m_protocol->disconnect();
        pollLogicUntil([] { return false; }, std::chrono::milliseconds(5));
    }
    void pollBriefly()
    {
        pollLogicUntil([] { return false; }, std::chrono::milliseconds(5));
    }

    FakeRelay m_relay;
    RecordingProtocolPtr m_protocol;
};

TEST_F(ProtocolRelayTest, TheseHostsOpenARelaySessionAndConnectAtOnce)
{
    LoopbackListener listener;
    struct Case
    {
        std::string host;
        bool active;
        bool relayed;
    };
    const Case cases[] = {
        {"proxy", false, true},      {"0.0.0.0", false, true},   {"127.0.0.1", true, true},
        {"127.0.0.1", false, false}, {"localhost", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host + (c.active ? " (relay active)" : ""));
        m_relay.active = c.active;
        const uint32 sessionsBefore = m_relay.lastSessionId();
        RecordingProtocolPtr protocol(new RecordingProtocol);
        protocol->setRelaySessions(m_relay);
        protocol->connect(c.host, listener.port());
        if (c.relayed) {
            EXPECT_EQ(protocol->connects, 1); // before connect returned
            EXPECT_EQ(m_relay.lastSessionId(), sessionsBefore + 1);
            EXPECT_EQ(m_relay.session(m_relay.lastSessionId()).port, listener.port());
            EXPECT_TRUE(protocol->isConnected());
            EXPECT_FALSE(protocol->isConnecting());
            EXPECT_EQ(protocol->getConnection(), nullptr); // recv read nothing
        } else {
            EXPECT_EQ(protocol->connects, 0);
            EXPECT_EQ(m_relay.lastSessionId(), sessionsBefore);
            EXPECT_NE(protocol->getConnection(), nullptr);
            EXPECT_TRUE(protocol->isConnecting());
        }
        protocol->disconnect();
        EXPECT_FALSE(protocol->isConnected());
        if (c.relayed) {
            EXPECT_TRUE(m_relay.session(m_relay.lastSessionId()).ended);
        }
        pollBriefly();
        EXPECT_TRUE(protocol->errors.empty()); // the session's own end is ignored once disconnected
    }
}

TEST_F(ProtocolRelayTest, RelayedFramesAreCheckedOneByOneAndArriveInTheNextPoll)
{
    const standin::XteaKey key{1, 2, 3, 4};
    m_protocol->setFlags({.checksum = true, .xtea = true});
    m_protocol->setXteaKey(key[0], key[1], key[2], key[3]);
    m_protocol->connect("proxy", 7172);
    const uint32 session = m_relay.lastSessionId();

    m_relay.deliver(session, standin::gameFrame("first", {.checksum = true, .xtea = key}));
    EXPECT_TRUE(m_protocol->received.empty()); // handed to the logic thread's network loop
    Connection::poll();
    EXPECT_THAT(m_protocol->received, ElementsAre("first"));

    LogLines log;
    std::string tampered = standin::gameFrame("second", {.checksum = true, .xtea = key});
    tampered.back() ^= 1;
    m_relay.deliver(session, tampered);
    m_relay.deliver(session, standin::gameFrame("third", {.checksum = true, .xtea = key}));
    pollBriefly();
    EXPECT_THAT(m_protocol->received, ElementsAre("first", "third"));
    EXPECT_EQ(log.firstLines(),
              std::vector<std::string>{"ERROR: got a network message with invalid checksum, size: 14"});
    EXPECT_TRUE(m_protocol->errors.empty());

    // A frame too short for its fields cannot be trusted: the session ends.
    m_relay.deliver(session, std::string("\x02\x00\x01\x02", 4));
    pollBriefly();
    EXPECT_THAT(m_protocol->errors, ElementsAre(int(NetworkError::InvalidMessage)));
    EXPECT_TRUE(m_relay.session(session).ended);
}

// The relay hands over its payload whole; the protocol's own size field, 2 or 4 bytes wide, says how
// much of it is the frame.
TEST_F(ProtocolRelayTest, RelayedFramesAreReadByTheProtocolsSizeField)
{
    const std::string payload(300, 'p');
    for (const bool big : {false, true}) {
        for (const bool checksum : {false, true}) {
            SCOPED_TRACE(std::string(big ? "big" : "small") + (checksum ? ", checksum" : ""));
            RecordingProtocolPtr protocol(new RecordingProtocol);
            protocol->setRelaySessions(m_relay);
            protocol->setFlags({.checksum = checksum, .big = big});
            protocol->connect("proxy", 7172);
            const uint32 session = m_relay.lastSessionId();
            m_relay.deliver(session, standin::gameFrame(payload, {.checksum = checksum, .big = big}));
            // Bytes after the frame are not part of it.
            m_relay.deliver(session, standin::gameFrame("next", {.checksum = checksum, .big = big}) + "trailing");
            pollBriefly();
            EXPECT_THAT(protocol->received, ElementsAre(payload, "next"));

            // A size field counting more than the relay carried ends the session.
            LogLines log;
            std::string cut = standin::gameFrame("whole", {.checksum = checksum, .big = big});
            cut.pop_back();
            m_relay.deliver(session, cut);
            pollBriefly();
            EXPECT_THAT(protocol->errors, ElementsAre(int(NetworkError::InvalidMessage)));
            const size_t held = cut.size() - (big ? 4 : 2);
            EXPECT_THAT(log.firstLines(), ElementsAre("ERROR: invalid network message: frame of " +
                                                      std::to_string(held + 1) + " bytes holds " +
                                                      std::to_string(held)));
            protocol->disconnect();
        }
    }
}

TEST_F(ProtocolRelayTest, AnInflateFailureEndsTheSession)
{
    m_protocol->setFlags({.checksum = true});
    m_protocol->connect("proxy", 7172);
    m_relay.deliver(m_relay.lastSessionId(),
                    standin::gameFrame("\xff\xff", {.checksum = true, .compressedMark = true}));
    pollBriefly();
    EXPECT_THAT(m_protocol->errors, ElementsAre(int(NetworkError::InvalidMessage)));
    EXPECT_TRUE(m_relay.session(m_relay.lastSessionId()).ended);
}

TEST_F(ProtocolRelayTest, TheSessionsEndReachesOnErrorWithItsError)
{
    const std::pair<boost::system::error_code, int> cases[] = {
        {boost::asio::error::eof, 2},
        {boost::asio::error::timed_out, 10060},
    };
    for (const auto& [error, value] : cases) {
        RecordingProtocolPtr protocol(new RecordingProtocol);
        protocol->setRelaySessions(m_relay);
        protocol->connect("proxy", 7171);
        m_relay.end(m_relay.lastSessionId(), error);
        EXPECT_TRUE(protocol->isConnected()); // until the logic thread takes the end
        pollBriefly();
        EXPECT_THAT(protocol->errors, ElementsAre(value));
        EXPECT_FALSE(protocol->isConnected());
    }
}

// The logic thread sleeps while its network loop has nothing pending, which is the case over a relay:
// what the relay hands over must wake it, or a frame waits for the sleep to run out.
TEST_F(ProtocolRelayTest, WhatTheRelayHandsOverWakesTheSleepingLogicThread)
{
    WakeSignal signal;
    g_dispatcher.setWakeSignal(&signal);
    struct Unset
    {
        ~Unset() { g_dispatcher.setWakeSignal(nullptr); }
    } unset;
    m_protocol->connect("proxy", 7171);
    const uint32 session = m_relay.lastSessionId();
    Connection::poll();
    ASSERT_TRUE(Connection::isIdle());
    const auto wokenBeforeFarDeadline = [&] {
        const ticks_t deadline = stdext::micros() + 60 * 1000000;
        signal.waitUntil(deadline);
        return stdext::micros() < deadline;
    };

    signal.waitUntil(stdext::micros()); // a notification of the set-up, if any, is taken
    m_relay.deliver(session, standin::gameFrame("frame", {}));
    EXPECT_TRUE(wokenBeforeFarDeadline());
    Connection::poll();
    EXPECT_THAT(m_protocol->received, ElementsAre("frame"));

    m_relay.end(session, boost::asio::error::timed_out);
    EXPECT_TRUE(wokenBeforeFarDeadline());
    Connection::poll();
    EXPECT_THAT(m_protocol->errors, ElementsAre(10060));
}

TEST_F(ProtocolRelayTest, SendHandsTheWholeFrameToTheSession)
{
    m_protocol->setFlags({.checksum = true});
    m_protocol->connect("proxy", 7171);
    OutputMessagePtr message(new OutputMessage);
    message->addRawString("login");
    m_protocol->send(message);
    EXPECT_THAT(m_relay.session(m_relay.lastSessionId()).sent,
                ElementsAre(standin::gameFrame("login", {.checksum = true})));
}

TEST_F(ProtocolRelayTest, DeliveriesOfAnEarlierTransportAreIgnored)
{
    m_protocol->connect("proxy", 7171);
    const uint32 first = m_relay.lastSessionId();
    // Already handed over when the protocol disconnects: found disconnected on arrival.
    m_relay.deliver(first, standin::gameFrame("late", {}));
    m_protocol->disconnect();
    pollBriefly();
    EXPECT_TRUE(m_protocol->received.empty());

    m_protocol->connect("proxy", 7171);
    const uint32 second = m_relay.lastSessionId();
    EXPECT_NE(second, first);
    FakeRelay other;
    m_protocol->setRelaySessions(other);
    m_protocol->connect("proxy", 7171);
    // The second session ends after the protocol moved on: its end must not end the third.
    m_relay.end(second, boost::asio::error::eof);
    pollBriefly();
    EXPECT_TRUE(m_protocol->errors.empty());
    EXPECT_TRUE(m_protocol->isConnected());
    m_protocol->disconnect();
    m_protocol->setRelaySessions(m_relay);
}

// Connecting again, here from the protocol's own onConnect, ends the relay session it leaves.
TEST_F(ProtocolRelayTest, ConnectingAgainEndsTheRelaySessionLeftBehind)
{
    LoopbackListener listener;
    for (const std::string host : {"proxy", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        struct Reconnecting : RecordingProtocol
        {
            std::string host;
            uint16 port = 0;
            void onConnect() override
            {
                RecordingProtocol::onConnect();
                if (connects == 1) connect(host, port);
            }
        };
        const auto protocol = stdext::make_shared_object<Reconnecting>();
        protocol->host = host;
        protocol->port = listener.port();
        protocol->setRelaySessions(m_relay);
        const uint32 first = m_relay.lastSessionId() + 1;
        protocol->connect("proxy", 7171);
        EXPECT_TRUE(m_relay.session(first).ended);
        if (host == "proxy") EXPECT_FALSE(m_relay.session(first + 1).ended);
        pollBriefly();
        EXPECT_TRUE(protocol->errors.empty());
        protocol->disconnect();
    }
}

TEST(ProtocolOverProxyManager, ConnectsThroughTheProxyManagerByDefault)
{
    g_proxy.init();
    RecordingProtocolPtr protocol(new RecordingProtocol);
    protocol->connect("proxy", 7171);
    EXPECT_EQ(protocol->connects, 1);
    EXPECT_TRUE(protocol->isConnected());
    OutputMessagePtr message(new OutputMessage);
    message->addU8(1);
    protocol->send(message);
    protocol->disconnect();
    g_proxy.terminate(); // the removed session has reported its end on the relay thread
    pollLogicUntil([] { return false; }, std::chrono::milliseconds(5));
    EXPECT_TRUE(protocol->errors.empty());
    EXPECT_FALSE(protocol->isConnected());
}

TEST(ProtocolOverProxyManager, AProtocolLetGoOfWhileRelayedEndsOnTheLogicThread)
{
    // The relay thread lets the session go, and with it the session's callbacks; the protocol they
    // held must still end on the logic thread, where everything it touches lives.
    struct EndingProtocol : RecordingProtocol
    {
        std::atomic<std::thread::id>* endedOn = nullptr;
        ~EndingProtocol() override { *endedOn = std::this_thread::get_id(); }
    };
    std::atomic<std::thread::id> endedOn{};
    g_proxy.init();
    {
        const auto protocol = stdext::make_shared_object<EndingProtocol>();
        protocol->endedOn = &endedOn;
        protocol->connect("proxy", 7171);
        protocol->disconnect();
    }
    EXPECT_TRUE(pollLogicUntil([&] { return endedOn.load() != std::thread::id(); }, std::chrono::seconds(5)));
    EXPECT_EQ(endedOn.load(), std::this_thread::get_id());
    g_proxy.terminate();
}

} // namespace
