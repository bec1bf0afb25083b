// The proxy manager's relays as scripts configure them, against relay stand-ins on loopback: adding
// each host and port once (the host compared case for case), the keys and values of getProxies, the
// lowest round trip of getPing, the most relays a new session uses, the relay list that isActive
// reports, and the sessions it stops listing once they have ended. Relays measure their round trips on a clock that stands still until the test moves it, and
// check themselves only once, so a relay that loses its connection stays idle.
#include <boost/asio/error.hpp>
#include <framework/net/ProxyManager.h>
#include <framework/net/RelayFrame.h>
#include <gtest/gtest.h>
#include <support/AddressSpaceLimit.h>
#include <support/ApiTest.h>
#include <support/KeptStacksInUse.h>
#include <support/RelayClock.h>
#include <support/ProtocolTest.h>
#include <support/RelayStandIn.h>
#include <set>

namespace {

using namespace std::chrono_literals;
using standin::RelayStandIn;
using standin::waitUntil;

const RelaySessions::RecvCallback noFrames = [](const SharedBytes&) {};
const RelaySessions::DisconnectCallback noEnd = [](const boost::system::error_code&) {};

class ProxyManagerTest : public ::testing::Test
{
protected:
    ManualClock m_clock;
    RelayStandIn m_first, m_second{m_first.sharedNetwork()};
    std::unique_ptr<ProxyManager> m_proxy = std::make_unique<ProxyManager>(timing());

    void SetUp() override { m_proxy->init(); }

    RelayTiming timing()
    {
        RelayTiming timing;
        timing.proxy = {1h, m_clock.now()};
        timing.session.checkInterval = 2ms;
        return timing;
    }
    std::string key(const RelayStandIn& relay) { return "127.0.0.1:" + std::to_string(relay.port()); }
    bool opened(const RelayStandIn& relay, uint32 sessionId)
    {
        for (const auto& frame : relay.frames())
            if (frame.sessionId == sessionId && frame.packetNumber == 0) return true;
        return false;
    }
    bool bothReady()
    {
        return waitUntil([&] { return m_first.pings().size() == 1 && m_second.pings().size() == 1; }) && waitUntil([&] {
                   const auto info = m_proxy->getProxiesDebugInfo();
                   return info.size() == 2 && info.begin()->second.find(" In: 1 ") != std::string::npos &&
                          info.rbegin()->second.find(" In: 1 ") != std::string::npos;
               });
    }
};

TEST_F(ProxyManagerTest, EachHostAndPortIsAddedOnce)
{
    EXPECT_FALSE(m_proxy->isActive());
    m_proxy->addProxy("127.0.0.1", m_first.port(), 10);
    m_proxy->addProxy("127.0.0.1", m_first.port(), 99); // changes nothing, its priority included
    m_proxy->addProxy("relay.invalid", 7000, 0);
    m_proxy->addProxy("RELAY.invalid", 7000, 0);
    EXPECT_TRUE(m_proxy->isActive());
    const auto proxies = m_proxy->getProxies();
    EXPECT_EQ(proxies,
              (std::map<std::string, uint32>{{key(m_first), 0}, {"RELAY.invalid:7000", 0}, {"relay.invalid:7000", 0}}));
    EXPECT_TRUE(waitUntil([&] { return m_proxy->getProxiesDebugInfo()[key(m_first)].starts_with("P: 10 "); }));
    EXPECT_TRUE(waitUntil([&] { return m_first.clientOpen(); }));
    EXPECT_EQ(m_first.connections(), 1);

    m_proxy->removeProxy("relay.invalid", 7001);
    m_proxy->removeProxy("relay.invalid", 7000);
    EXPECT_EQ(m_proxy->getProxies().size(), 2u);
    m_proxy->clear();
    EXPECT_FALSE(m_proxy->isActive());
    EXPECT_TRUE(m_proxy->getProxies().empty());
    EXPECT_TRUE(waitUntil([&] { return !m_first.clientOpen(); }));

    m_proxy->addProxy("127.0.0.1", m_first.port(), 0);
    m_proxy->removeProxy("127.0.0.1", m_first.port());
    EXPECT_FALSE(m_proxy->isActive());
}

// The relay thread looks names up on a thread of the resolver's own, made at the first lookup. Without
// room for its stack the lookup fails as a failed one does: an address is then connected to as it is.
TEST_F(ProxyManagerTest, ARelayAddressIsConnectedToAlsoWhenNoThreadCanLookItUp)
{
    if (!kAddressSpaceLimitsTestable) GTEST_SKIP() << "the sanitizer ends the process where a thread cannot be made";
    const KeptStacksInUse held;
    const AddressSpaceLimit limit(1 << 20);
    ASSERT_TRUE(limit.set());
    m_proxy->addProxy("127.0.0.1", m_first.port(), 0);
    EXPECT_TRUE(waitUntil([&] { return m_first.clientOpen(); }));
}

TEST_F(ProxyManagerTest, PingIsTheLowestRoundTripAboveZero)
{
    EXPECT_EQ(m_proxy->getPing(), 0);
    m_first.holdPongs(true);
    m_proxy->addProxy("127.0.0.1", m_first.port(), 0);
    m_proxy->addProxy("127.0.0.1", m_second.port(), 0);
    ASSERT_TRUE(waitUntil([&] { return m_first.pings().size() == 1 && m_second.pings().size() == 1; }));
    // A frame is counted once its length is in, before the pong's round trip is taken; frames are read
    // one at a time, so a frame sent after the pong is counted only once the pong has been handled.
    m_second.endSession(1);
    ASSERT_TRUE(
        waitUntil([&] { return m_proxy->getProxiesDebugInfo()[key(m_second)].find(" In: 2 ") != std::string::npos; }));
    EXPECT_EQ(m_proxy->getPing(), 0) << "the second relay answered at once: 0 ms on a clock that stands still";

    m_clock.moveTo(35ms);
    m_first.releasePongs();
    ASSERT_TRUE(waitUntil([&] { return m_proxy->getPing() == 35; }));
    EXPECT_EQ(m_proxy->getProxies(), (std::map<std::string, uint32>{{key(m_first), 35}, {key(m_second), 0}}));

    // A lost connection reports 5000, which is the lowest then.
    m_second.closeClient();
    ASSERT_TRUE(waitUntil([&] { return m_proxy->getProxies()[key(m_second)] == 5000; }));
    EXPECT_EQ(m_proxy->getPing(), 35);
    m_first.closeClient();
    EXPECT_TRUE(waitUntil([&] { return m_proxy->getPing() == 5000; }));
}

TEST_F(ProxyManagerTest, NewSessionsUseAtMostTheMaximumOfRelays)
{
    m_proxy->addProxy("127.0.0.1", m_first.port(), 0);
    m_proxy->addProxy("127.0.0.1", m_second.port(), 0);
    ASSERT_TRUE(bothReady());
    const struct
    {
        int count;
        int used;
    } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {2, 2}, {3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        m_proxy->setMaxActiveProxies(c.count);
        const uint32 id = m_proxy->addSession(7171, noFrames, noEnd);
        ASSERT_TRUE(waitUntil([&] { return opened(m_first, id) || opened(m_second, id); }));
        if (c.used == 2) {
            EXPECT_TRUE(waitUntil([&] { return opened(m_first, id) && opened(m_second, id); }));
        }
        // A session opened afterwards on both relays: this one has had as many checks by then.
        m_proxy->setMaxActiveProxies(2);
        const uint32 marker = m_proxy->addSession(7171, noFrames, noEnd);
        ASSERT_TRUE(waitUntil([&] { return opened(m_first, marker) && opened(m_second, marker); }));
        EXPECT_EQ(int(opened(m_first, id)) + int(opened(m_second, id)), c.used);
        m_proxy->removeSession(id);
        m_proxy->removeSession(marker);
    }
}

TEST_F(ProxyManagerTest, TerminateEndsRelaysAndSessionsAndJoins)
{
    std::atomic<int> ends{0};
    m_proxy->addProxy("127.0.0.1", m_first.port(), 0);
    m_proxy->addSession(7171, noFrames, [&](const boost::system::error_code& error) {
        if (error == boost::asio::error::eof) ++ends;
    });
    ASSERT_TRUE(waitUntil([&] { return m_first.connections() == 1; }));
    m_proxy->terminate();
    EXPECT_FALSE(m_proxy->isThreadRunning());
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(m_proxy->isActive());
    EXPECT_TRUE(waitUntil([&] { return !m_first.clientOpen(); }));
    m_proxy->terminate();
}

// Every session on the relay gets its close-session frame before the relay's connection closes, whether
// scripts clear the relays or the program ends.
TEST_F(ProxyManagerTest, EverySessionIsClosedBeforeTheRelayGoes)
{
    for (const bool clear : {true, false}) {
        SCOPED_TRACE(clear ? "clear" : "terminate");
        RelayStandIn relay;
        auto proxy = std::make_unique<ProxyManager>(timing());
        proxy->init();
        proxy->addProxy("127.0.0.1", relay.port(), 0);
        ASSERT_TRUE(waitUntil([&] { return relay.pings().size() == 1; }));
        ASSERT_TRUE(waitUntil([&] { return proxy->getProxiesDebugInfo().begin()->second.find(" In: 1 ") !=
                                           std::string::npos; }));
        const uint32 first = proxy->addSession(7171, noFrames, noEnd);
        const uint32 second = proxy->addSession(7172, noFrames, noEnd);
        ASSERT_TRUE(waitUntil([&] { return opened(relay, first) && opened(relay, second); }));
        if (clear)
            proxy->clear();
        else
            proxy->terminate();
        ASSERT_TRUE(waitUntil([&] { return !relay.clientOpen(); }));
        std::set<uint32> closed;
        for (const auto& frame : relay.frames())
            if (frame.packetNumber == relay::EndOfSession) closed.insert(frame.sessionId);
        EXPECT_EQ(closed, (std::set<uint32>{first, second}));
        proxy->terminate();
    }
}

// A protocol that connects again from its error callback, as a script does when the relay ends its session:
// it is disconnected by then and does not remove the session, so the manager must let it go itself.
class ReconnectingProtocol : public RecordingProtocol
{
protected:
    void onError(const boost::system::error_code& error) override
    {
        errors.push_back(networkErrorValue(error));
        connect("proxy", 7171);
    }
};

TEST_F(ProxyManagerTest, SessionsEndedByTheRelayAreNotKeptAcrossReconnects)
{
    m_proxy->addProxy("127.0.0.1", m_first.port(), 0);
    ASSERT_TRUE(waitUntil([&] { return m_first.pings().size() == 1; }));
    ASSERT_TRUE(waitUntil(
        [&] { return m_proxy->getProxiesDebugInfo().begin()->second.find(" In: 1 ") != std::string::npos; }));
    stdext::shared_object_ptr<ReconnectingProtocol> protocol(new ReconnectingProtocol);
    protocol->setRelaySessions(*m_proxy);
    protocol->connect("proxy", 7171);
    // The session the relay was opened for last.
    const auto lastOpened = [&] {
        uint32 id = 0;
        for (const auto& frame : m_first.frames())
            if (frame.sessionId != 0 && frame.packetNumber == 0) id = frame.sessionId;
        return id;
    };
    const size_t rounds = 20;
    for (size_t round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(round);
        uint32 id = 0;
        ASSERT_TRUE(waitUntil([&] { return (id = lastOpened()) != 0; }));
        m_first.endSession(id);
        ASSERT_TRUE(pollLogicUntil([&] { return protocol->errors.size() == round; }));
        ASSERT_TRUE(waitUntil([&] { return lastOpened() != id; }));
        EXPECT_EQ(m_proxy->sessionEntries(), 1u) << "only the session the protocol uses now";
    }
    EXPECT_EQ(protocol->connects, int(rounds) + 1);
    protocol->disconnect();
    pollLogicUntil([] { return false; }, 5ms);
}

// The Lua names reach the manager: "host:port" keys and round trips come back as tables.
class ProxyManagerLua : public ApiTest
{
};

TEST_F(ProxyManagerLua, ScriptsConfigureRelaysThroughGProxy)
{
    g_lua.executeBuffer(R"(
        g_proxy.setMaxActiveProxies(-5)
        g_proxy.addProxy("relay.invalid", 7000, 3)
        g_proxy.addProxy("relay.invalid", 7000, 4)
        local proxies = g_proxy.getProxies()
        assert(proxies["relay.invalid:7000"] == 0)
        assert(g_proxy.getProxiesDebugInfo()["relay.invalid:7000"]:find("^P: 3 RP: 0 "))
        assert(g_proxy.getPing() == 0)
        g_proxy.removeProxy("relay.invalid", 7000)
        assert(next(g_proxy.getProxies()) == nil)
        g_proxy.clear()
    )",
                        "=test");
}

} // namespace
