// Relay connections against relay stand-ins on loopback: the first ping and the pong that makes a
// relay ready, the round trip and the statistics text, the limits of an unanswered ping, connecting
// again for ever after a loss or a bad frame, the frames handed to sessions, and termination.
// Ages are measured on a clock that stands still until the test moves it; one test runs with the real
// clock and the checks' own timing.
#include <boost/asio/error.hpp>
#include <framework/net/Proxy.h>
#include <framework/net/RelayFrame.h>
#include <framework/net/RelayLoop.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>
#include <support/GameServer.h>
#include <support/LoopbackPeer.h>
#include <support/RelayClock.h>
#include <support/RelayStandIn.h>
#include <support/RelayThread.h>

namespace {

using namespace std::chrono_literals;
using standin::relayFrame;
using standin::RelayStandIn;
using standin::unhex;
using standin::waitUntil;

// A relay's timing on a clock that stands still until the test moves it.
Proxy::Timing timingOn(ManualClock& clock, std::chrono::milliseconds checkInterval)
{
    return {checkInterval, clock.now()};
}

// What a relay hands one session.
class RecordingSession final : public RelayedSession
{
public:
    struct Packet
    {
        uint32 number, acknowledgement;
        std::string gameFrame;
        bool operator==(const Packet&) const = default;
    };

    void onProxyPacket(uint32 number, uint32 acknowledgement, const SharedBytes& gameFrame) override
    {
        std::lock_guard lock(m_mutex);
        m_packets.push_back({number, acknowledgement, std::string(gameFrame->begin(), gameFrame->end())});
    }
    void terminate(const boost::system::error_code& error) override
    {
        std::lock_guard lock(m_mutex);
        m_ends.push_back(error);
    }

    std::vector<Packet> packets()
    {
        std::lock_guard lock(m_mutex);
        return m_packets;
    }
    std::vector<uint32> numbers()
    {
        std::vector<uint32> numbers;
        for (const Packet& packet : packets())
            numbers.push_back(packet.number);
        return numbers;
    }
    std::vector<boost::system::error_code> ends()
    {
        std::lock_guard lock(m_mutex);
        return m_ends;
    }

private:
    std::mutex m_mutex;
    std::vector<Packet> m_packets;
    std::vector<boost::system::error_code> m_ends;
};

std::string u32(uint32 value)
{
    std::string out;
    standin::putLE(out, value, 4);
    return out;
}

class RelayConnectionTest : public ::testing::Test
{
protected:
    RelayThread m_thread;
    ManualClock m_clock;
    RelayStandIn m_relay;

    ProxyPtr startProxy(Proxy::Timing timing, uint16 port, const std::string& host = "127.0.0.1", int priority = 0)
    {
        auto proxy = std::make_shared<Proxy>(m_thread.loop(), host, port, priority, std::move(timing));
        proxy->start();
        return proxy;
    }
    // Checked every millisecond on the clock that stands still: a ready relay pings again at once.
    ProxyPtr readyProxy()
    {
        auto proxy = startProxy(timingOn(m_clock, 1ms), m_relay.port());
        EXPECT_TRUE(waitUntil([&] { return proxy->isReady(); }));
        return proxy;
    }
    void addSession(uint32 id, const std::shared_ptr<RelayedSession>& session)
    {
        m_thread.run([&] { m_thread.loop().sessions[id] = session; });
    }
    // Waits for the relay's client `connection` to ping, and returns that ping's round-trip field.
    std::string firstPingOf(RelayStandIn& relay, int connection)
    {
        std::string payload = "(no ping)";
        waitUntil([&] {
            for (const auto& ping : relay.pings()) {
                if (ping.connection == connection) {
                    payload = ping.payload;
                    return true;
                }
            }
            return false;
        });
        return payload;
    }
};

TEST_F(RelayConnectionTest, ThePongMakesItReadyAndMeasuresTheRoundTrip)
{
    m_relay.holdPongs(true);
    // No check after the first, which connects.
    auto proxy = startProxy(timingOn(m_clock, 1h), m_relay.port(), "127.0.0.1", 10);
    ASSERT_TRUE(waitUntil([&] { return m_relay.pings().size() == 1; }));
    const auto ping = m_relay.pings()[0];
    EXPECT_EQ(ping.third, g_clientId);
    EXPECT_EQ(ping.payload, u32(0));
    EXPECT_EQ(proxy->getState(), Proxy::Connected);

    m_clock.moveTo(35ms + 999999ns);
    m_relay.releasePongs();
    ASSERT_TRUE(waitUntil([&] { return proxy->isReady(); }));
    EXPECT_EQ(proxy->getRoundTrip(), 35u);
    EXPECT_EQ(proxy->getScore(), 45u);

    m_thread.run([&] { proxy->addSession(0x0A0B0C0D, 7171); });
    const std::string expected = "P: 45 RP: 35 In: 1 (14)  Out: 2 (32) Conns: 1 Sess: 1 R: 127.0.0.1";
    EXPECT_TRUE(waitUntil([&] { return proxy->getDebugInfo() == expected; })) << proxy->getDebugInfo();
    ASSERT_TRUE(waitUntil([&] { return m_relay.frames().size() == 2; }));
    const auto open = m_relay.frames().back();
    EXPECT_EQ(std::tie(open.sessionId, open.packetNumber, open.third), std::make_tuple(0x0A0B0C0Du, 0u, 7171u));

    // A pong with no ping pending still counts, from the last ping.
    m_clock.moveTo(80ms);
    m_relay.send(relayFrame(0, 0, 0));
    EXPECT_TRUE(waitUntil([&] { return proxy->getRoundTrip() == 80u; }));
}

TEST_F(RelayConnectionTest, AnUnansweredPingEndsTheConnectionPastItsLimit)
{
    const struct
    {
        Proxy::State state;
        std::chrono::milliseconds survives, ends;
    } cases[] = {{Proxy::Connected, 12450ms, 12451ms}, {Proxy::Ready, 7450ms, 7451ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        ManualClock clock;
        RelayStandIn relay;
        relay.holdPongs(true);
        auto proxy = startProxy(timingOn(clock, 1ms), relay.port());
        ASSERT_TRUE(waitUntil([&] { return relay.pings().size() == 1; }));
        if (c.state == Proxy::Ready) {
            relay.releasePongs();
            // The next check pings at once, stamped at the start like the first: the clock stands still.
            ASSERT_TRUE(waitUntil([&] { return relay.pings().size() == 2; }));
        }

        clock.moveTo(c.survives);
        ASSERT_TRUE(clock.awaitReads());
        EXPECT_EQ(proxy->getState(), c.state);
        EXPECT_TRUE(relay.clientOpen());

        clock.moveTo(c.ends);
        // The stand-in may take the new connection before it notices the old one close, so the
        // loss shows as the second connection rather than as a moment with none open.
        EXPECT_TRUE(waitUntil([&] { return relay.connections() == 2; }));
        // It connects again, and pings with the round trip of a lost connection.
        EXPECT_EQ(firstPingOf(relay, 2), u32(Proxy::LostRoundTrip));
        EXPECT_EQ(proxy->getConnections(), 2u);

        proxy->terminate();
    }
}

TEST_F(RelayConnectionTest, BadFramesAndLossesEndTheConnectionUntilTheNextAttempt)
{
    const struct
    {
        const char* what;
        std::string bytes;
        bool relayCloses;
    } cases[] = {
        {"a length of 11", unhex("0b00") + std::string(11, '\0'), false},
        {"a length of 0", unhex("0000"), false},
        {"a body cut short", unhex("1400") + std::string(10, '\0'), true},
        {"the relay closing", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RelayStandIn relay;
        auto proxy = startProxy(timingOn(m_clock, 1ms), relay.port());
        ASSERT_TRUE(waitUntil([&] { return proxy->isReady(); }));
        relay.send(c.bytes);
        if (c.relayCloses) relay.closeClient();
        EXPECT_EQ(firstPingOf(relay, 2), u32(Proxy::LostRoundTrip));
        proxy->terminate();
    }
}

// A data frame's payload is its game frame, taken whole: the protocol reads the game frame's size
// field, whose width (2 or 4 bytes) the relay does not know. Only an empty payload carries nothing.
TEST_F(RelayConnectionTest, FramesForNoLiveSessionOrWithoutPayloadAreConsumed)
{
    auto session = std::make_shared<RecordingSession>();
    addSession(42, session);
    addSession(43, std::make_shared<RecordingSession>()); // gone before its frames arrive
    auto proxy = readyProxy();

    const uint32 end = relay::EndOfSession;
    m_relay.send(relayFrame(7, end, 0) + relayFrame(43, end, 0) + relayFrame(7, 1, 0, unhex("0100aa")) +
                 relayFrame(42, 1, 0) +                           // no payload
                 relayFrame(42, 2, 0, unhex("05")) +              // a body of 13 bytes
                 relayFrame(42, 3, 1, unhex("0200abcd") + "tail") // bytes after a 2-byte size's frame
                 + relayFrame(42, end, 0));
    ASSERT_TRUE(waitUntil([&] { return !session->ends().empty(); }));
    EXPECT_EQ(session->packets(),
              (std::vector<RecordingSession::Packet>{{2, 0, unhex("05")}, {3, 1, unhex("0200abcd") + "tail"}}));
    EXPECT_EQ(session->ends(), std::vector<boost::system::error_code>{boost::asio::error::eof});
    EXPECT_TRUE(proxy->isReady());
    EXPECT_EQ(m_relay.connections(), 1);
}

TEST_F(RelayConnectionTest, UnreachableRelaysAreTriedAgainForEver)
{
    const ClosedPort closed;
    const struct
    {
        const char* host;
        uint16 port;
        const char* address;
    } cases[] = {{"no such host", m_relay.port(), ""}, {"127.0.0.1", closed.port(), "127.0.0.1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        auto proxy = startProxy(Proxy::Timing{1ms, {}}, c.port, c.host, 7);
        EXPECT_TRUE(waitUntil([&] { return proxy->getConnections() >= 3; }));
        EXPECT_THAT(proxy->getDebugInfo(), ::testing::MatchesRegex(std::string("P: 7 RP: 0 In: 0 \\(0\\)  Out: 0 "
                                                                               "\\(0\\) Conns: [0-9]+ Sess: 0 R: ") +
                                                                   c.address));
        proxy->terminate();
    }
}

TEST_F(RelayConnectionTest, TerminateClosesTheConnectionAndLetsTheRelayGo)
{
    auto proxy = readyProxy();
    EXPECT_EQ(m_thread.run([&] { return m_thread.loop().proxies.count(proxy); }), 1u);
    proxy->terminate();
    proxy->terminate();
    EXPECT_TRUE(waitUntil([&] { return !m_relay.clientOpen(); }));
    std::weak_ptr<Proxy> gone = proxy;
    proxy.reset();
    EXPECT_TRUE(waitUntil([&] { return gone.expired(); }));
    EXPECT_TRUE(m_thread.run([&] { return m_thread.loop().proxies.empty(); }));
    EXPECT_EQ(m_relay.connections(), 1);
}

// The stand-ins' relay side as the next layer uses it: frames written in order reach the game server
// each once, and the server's frames come back numbered by the relay.
TEST_F(RelayConnectionTest, SessionFramesTravelToTheGameServerAndBack)
{
    std::vector<std::string> gameFrames;
    std::string all;
    for (int i = 1; i <= 100; ++i) {
        gameFrames.push_back(standin::gameFrame(std::string(size_t(i) * 37, char('a' + i % 26))));
        all += gameFrames.back();
    }
    const std::string reply = standin::gameFrame("welcome");
    standin::GameServerStandIn server;
    server.expect(all).send(reply).start();
    m_relay.network().forwardToServers(true);
    auto session = std::make_shared<RecordingSession>();
    addSession(0x51, session);
    auto proxy = readyProxy();

    m_thread.run([&] {
        proxy->addSession(0x51, server.port());
        uint32 number = 0;
        for (const std::string& frame : gameFrames)
            proxy->send(
                relay::dataFrame(0x51, ++number, 0, reinterpret_cast<const uint8*>(frame.data()), frame.size()));
    });
    EXPECT_EQ(server.finish(), "");
    // The server closes after its reply, which ends the session.
    ASSERT_TRUE(waitUntil([&] { return !session->ends().empty(); }));
    EXPECT_EQ(session->packets(), (std::vector<RecordingSession::Packet>{{1, 100, reply}}));
    EXPECT_EQ(m_relay.network().delivered(0x51), gameFrames);
}

TEST_F(RelayConnectionTest, StandInRelaysDropDuplicateAndSwapFrames)
{
    const auto faults = [](std::set<uint32_t> drop, bool duplicate, bool reorder) {
        standin::RelayFaults faults;
        faults.drop = std::move(drop);
        faults.duplicate = duplicate;
        faults.reorder = reorder;
        return faults;
    };
    const struct
    {
        standin::RelayFaults faults;
        std::vector<uint32> numbers;
    } cases[] = {
        {faults({}, false, false), {1, 2, 3, 4}},
        {faults({3}, false, false), {1, 2, 4}},
        {faults({}, true, false), {1, 1, 2, 2, 3, 3, 4, 4}},
        {faults({}, false, true), {2, 1, 4, 3}},
    };
    auto proxy = readyProxy();
    uint32 sessionId = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(sessionId);
        auto session = std::make_shared<RecordingSession>();
        addSession(++sessionId, session);
        m_relay.setFaults(c.faults);
        m_thread.run([&] { proxy->addSession(sessionId, 7171); });
        ASSERT_TRUE(waitUntil([&] {
            const auto frames = m_relay.frames();
            return std::any_of(frames.begin(), frames.end(), [&](const auto& frame) {
                return frame.sessionId == sessionId && frame.packetNumber == 0;
            });
        }));
        for (int i = 0; i < 4; ++i)
            m_relay.network().serverSends(sessionId, standin::gameFrame("frame"));
        EXPECT_TRUE(waitUntil([&] { return session->numbers().size() >= c.numbers.size(); }));
        EXPECT_EQ(session->numbers(), c.numbers);
    }
}

// The checks' own timing on the real clock: a ready relay whose pong stays away is dropped at a
// check 7.5 s or more after its ping (about 10 s), then connects again.
TEST(RelayConnectionRealTime, RealTimeUnansweredPingDropsAReadyRelay)
{
    RelayThread thread;
    RelayStandIn relay;
    relay.holdPongs(true);
    auto proxy = std::make_shared<Proxy>(thread.loop(), "127.0.0.1", relay.port(), 0);
    proxy->start();
    ASSERT_TRUE(waitUntil([&] { return relay.pings().size() == 1; }));
    relay.releasePongs();
    ASSERT_TRUE(waitUntil([&] { return proxy->isReady(); }));
    ASSERT_TRUE(waitUntil([&] { return relay.pings().size() == 2; }, 5s));
    EXPECT_TRUE(proxy->isReady());
    // Seen as the second connection: the stand-in may take it before it notices the first close.
    EXPECT_TRUE(waitUntil([&] { return relay.connections() == 2; }, 15s));
    EXPECT_EQ(proxy->getRoundTrip(), Proxy::LostRoundTrip);
    proxy->terminate();
}

} // namespace
