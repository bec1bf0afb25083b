// Relay sessions over relay connections to relay stand-ins on loopback: which relays a session uses
// and when it swaps one, frames put in order and copies dropped, unacknowledged frames sent again to a
// relay taken on later, the silence that ends a session, the end a relay sends, the messages a session
// cannot carry and the caps on what it holds.
// Relays measure their round trips on a clock that stands still, so each relay's score is its
// priority; sessions check every few milliseconds, their ages on a clock of their own.
#include <atomic>
#include <boost/asio/error.hpp>
#include <framework/net/NetworkError.h>
#include <framework/net/Proxy.h>
#include <framework/net/RelayFrame.h>
#include <framework/net/Session.h>
#include <gtest/gtest.h>
#include <mutex>
#include <support/GameServer.h>
#include <support/RelayClock.h>
#include <support/RelayStandIn.h>
#include <support/RelayThread.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using standin::RelayFrame;
using standin::relayFrame;
using standin::RelayStandIn;
using standin::waitUntil;

constexpr uint32 EndOfSession = relay::EndOfSession;

// What reached a session's callbacks.
struct Deliveries
{
    std::mutex mutex;
    std::vector<std::string> frames;
    std::vector<int> ends;

    std::vector<std::string> received()
    {
        std::lock_guard lock(mutex);
        return frames;
    }
    std::vector<int> ended()
    {
        std::lock_guard lock(mutex);
        return ends;
    }
};

SharedBytes bytesOf(const std::string& text)
{
    return std::make_shared<const std::vector<uint8>>(text.begin(), text.end());
}

class RelaySessionTest : public ::testing::Test
{
protected:
    RelayThread m_thread;
    ManualClock m_proxyClock, m_sessionClock;
    std::shared_ptr<standin::RelayNetwork> m_network = std::make_shared<standin::RelayNetwork>();
    std::vector<std::unique_ptr<RelayStandIn>> m_relays;
    std::vector<ProxyPtr> m_proxies;
    std::shared_ptr<Deliveries> m_deliveries = std::make_shared<Deliveries>();

    void TearDown() override
    {
        for (const ProxyPtr& proxy : m_proxies)
            proxy->terminate();
    }

    // A ready relay whose score is its priority. It checks itself only once, so it never pings again
    // and, once its connection is lost, stays idle.
    ProxyPtr readyRelay(int priority)
    {
        m_relays.push_back(std::make_unique<RelayStandIn>(m_network));
        auto proxy = std::make_shared<Proxy>(m_thread.loop(), "127.0.0.1", m_relays.back()->port(), priority,
                                             ProxyTiming{1h, m_proxyClock.now()});
        proxy->start();
        EXPECT_TRUE(waitUntil([&] { return proxy->isReady(); }));
        m_proxies.push_back(proxy);
        return proxy;
    }
    SessionPtr startSession(int maxActive, std::chrono::milliseconds checkInterval = 2ms)
    {
        auto deliveries = m_deliveries;
        auto session = std::make_shared<Session>(
            m_thread.loop(), 7171,
            [deliveries](const SharedBytes& frame) {
                std::lock_guard lock(deliveries->mutex);
                deliveries->frames.emplace_back(frame->begin(), frame->end());
            },
            [deliveries](const boost::system::error_code& error) {
                std::lock_guard lock(deliveries->mutex);
                deliveries->ends.push_back(networkErrorValue(error));
            },
            SessionTiming{checkInterval, 30s, m_sessionClock.now()});
        session->start(maxActive);
        return session;
    }
    // Frames of the session that relay `index` got, of one packet number.
    std::vector<RelayFrame> framesOf(size_t index, uint32 sessionId, uint32 packetNumber)
    {
        std::vector<RelayFrame> found;
        for (const RelayFrame& frame : m_relays[index]->frames())
            if (frame.sessionId == sessionId && frame.packetNumber == packetNumber) found.push_back(frame);
        return found;
    }
    bool opened(size_t index, uint32 sessionId) { return !framesOf(index, sessionId, 0).empty(); }
    bool closed(size_t index, uint32 sessionId) { return !framesOf(index, sessionId, EndOfSession).empty(); }
    // Everything a relay was handed so far has reached its stand-in: a marker written after it has.
    void flush(size_t index)
    {
        const uint32 marker = 0x7EAD0000 + uint32(index);
        const std::string one = "x";
        m_thread.run([&] {
            m_proxies[index]->send(relay::dataFrame(marker, 1, 0, reinterpret_cast<const uint8*>(one.data()), 1));
        });
        EXPECT_TRUE(waitUntil([&] { return !framesOf(index, marker, 1).empty(); }));
    }
    // A few more checks of every running session.
    void awaitChecks() { ASSERT_TRUE(m_sessionClock.awaitReads(3)); }
    // A short look for anything more (an ended session checks no more, so there is nothing to await).
    void lookForMore() { std::this_thread::sleep_for(50ms); }
};

TEST_F(RelaySessionTest, RelaysAreChosenAndSwappedByScore)
{
    const struct
    {
        const char* what;
        int maxActive;
        std::vector<int> attached; // priorities of the relays attached first, in that order
        int candidate;             // priority of a relay made ready afterwards
        bool swapped;              // the candidate replaces the last attached relay
    } cases[] = {
        {"59 + 20 < 80", 2, {50, 80}, 59, true},
        {"60 + 20 is not below 80", 2, {50, 80}, 60, false},
        {"one relay at most never swaps", 1, {80}, 0, false},
        {"equal scores: the best is the worst", 2, {50, 50}, 0, false},
        {"a negative priority wraps to the largest score", 2, {50, 80}, -1, false},
        {"near the top the margin must not wrap", 2, {50, 80}, -16, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        m_relays.clear();
        m_proxies.clear();
        const SessionPtr session = startSession(c.maxActive);
        const uint32 id = session->getId();
        for (size_t i = 0; i < c.attached.size(); ++i) {
            readyRelay(c.attached[i]);
            // Fewer relays than the most: each is taken on, worse than the others or not.
            EXPECT_TRUE(waitUntil([&] { return opened(i, id); }));
        }
        const size_t last = c.attached.size() - 1, candidate = c.attached.size();
        readyRelay(c.candidate);
        if (c.swapped) {
            EXPECT_TRUE(waitUntil([&] { return opened(candidate, id) && closed(last, id); }));
        } else {
            awaitChecks();
            flush(candidate);
            flush(last);
            EXPECT_FALSE(opened(candidate, id));
            EXPECT_FALSE(closed(last, id));
        }
        flush(0);
        EXPECT_FALSE(closed(0, id));
        session->terminate(boost::asio::error::eof);
    }
}

TEST_F(RelaySessionTest, FramesAreDeliveredInOrderAndEachOnce)
{
    readyRelay(0);
    readyRelay(0);
    const uint32 id = startSession(2)->getId();
    ASSERT_TRUE(waitUntil([&] { return opened(0, id) && opened(1, id); }));
    const std::string one = standin::gameFrame("one"), two = standin::gameFrame("two"),
                      three = standin::gameFrame("three");
    m_relays[0]->send(relayFrame(id, 1, 0, one) + relayFrame(id, 3, 0, three) + relayFrame(id, 2, 0, two) +
                      relayFrame(id, 0, 0, standin::gameFrame("numbers start at 1")));
    ASSERT_TRUE(waitUntil([&] { return m_deliveries->received().size() == 3; }));
    // Late copies of 2 and 3, each ahead of a new frame over the same relay.
    const std::string four = standin::gameFrame("four"), five = standin::gameFrame("five");
    m_relays[1]->send(relayFrame(id, 2, 0, standin::gameFrame("copy")) + relayFrame(id, 4, 0, four));
    m_relays[0]->send(relayFrame(id, 3, 0, standin::gameFrame("copy")) + relayFrame(id, 5, 0, five));
    ASSERT_TRUE(waitUntil([&] { return m_deliveries->received().size() >= 5; }));
    EXPECT_EQ(m_deliveries->received(), (std::vector<std::string>{one, two, three, four, five}));
}

TEST_F(RelaySessionTest, FaultyRelaysStillDeliverEveryFrameOnceInOrder)
{
    readyRelay(0);
    readyRelay(0);
    const uint32 id = startSession(2)->getId();
    ASSERT_TRUE(waitUntil([&] { return opened(0, id) && opened(1, id); }));
    standin::RelayFaults dropAndSwap, dropAndDuplicate;
    dropAndSwap.drop = {2, 5, 6};
    dropAndSwap.reorder = true;
    dropAndDuplicate.drop = {1, 3};
    dropAndDuplicate.duplicate = true;
    m_relays[0]->setFaults(dropAndSwap);
    m_relays[1]->setFaults(dropAndDuplicate);
    std::vector<std::string> sent;
    for (int i = 1; i <= 8; ++i) {
        sent.push_back(standin::gameFrame("frame " + std::to_string(i)));
        m_network->serverSends(id, sent.back());
    }
    ASSERT_TRUE(waitUntil([&] { return m_deliveries->received().size() >= sent.size(); }));
    lookForMore();
    EXPECT_EQ(m_deliveries->received(), sent);
}

TEST_F(RelaySessionTest, ARelayTakenOnLaterGetsTheUnacknowledgedFramesAsFirstSent)
{
    readyRelay(0);
    const SessionPtr session = startSession(1);
    const uint32 id = session->getId();
    ASSERT_TRUE(waitUntil([&] { return opened(0, id); }));
    for (int i = 1; i <= 5; ++i)
        session->send(bytesOf(standin::gameFrame("message " + std::to_string(i))));
    ASSERT_TRUE(waitUntil([&] { return !framesOf(0, id, 5).empty(); }));
    // Frames 1 to 3 acknowledged, out of order: a frame early by one still carries its acknowledgement.
    m_relays[0]->send(relayFrame(id, 2, 3, standin::gameFrame("early")));
    readyRelay(0);
    flush(0);
    // The first relay's connection is lost: the second takes its place.
    m_relays[0]->closeClient();
    ASSERT_TRUE(waitUntil([&] { return !framesOf(1, id, 5).empty(); }));

    std::vector<RelayFrame> expected = framesOf(0, id, 4);
    const std::vector<RelayFrame> five = framesOf(0, id, 5);
    expected.insert(expected.end(), five.begin(), five.end());
    std::vector<RelayFrame> got;
    for (const RelayFrame& frame : m_relays[1]->frames())
        if (frame.sessionId == id) got.push_back(frame);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].packetNumber, 0u);
    EXPECT_EQ(got[0].third, 7171u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(got[i + 1].packetNumber, expected[i].packetNumber);
        EXPECT_EQ(got[i + 1].third, expected[i].third);
        EXPECT_EQ(got[i + 1].payload, expected[i].payload);
    }
    EXPECT_FALSE(closed(0, id)) << "a lost relay is left without a close";
}

// A relay can lose its connection and be ready on a new one between two checks of a session: the new
// connection knows no session, so the session opens itself there again before its frames go out.
TEST_F(RelaySessionTest, ARelayConnectedAnewBetweenChecksIsOpenedAgain)
{
    m_relays.push_back(std::make_unique<RelayStandIn>(m_network));
    RelayStandIn& relay = *m_relays.back();
    const auto proxy =
        std::make_shared<Proxy>(m_thread.loop(), "127.0.0.1", relay.port(), 0, ProxyTiming{1ms, m_proxyClock.now()});
    m_proxies.push_back(proxy);
    proxy->start();
    ASSERT_TRUE(waitUntil([&] { return proxy->isReady(); }));
    // Only the first check, which attaches the relay.
    const SessionPtr session = startSession(1, 1h);
    const uint32 id = session->getId();
    ASSERT_TRUE(waitUntil([&] { return opened(0, id); }));
    const std::string first = standin::gameFrame("first"), second = standin::gameFrame("second");
    session->send(bytesOf(first));
    ASSERT_TRUE(waitUntil([&] { return !framesOf(0, id, 1).empty(); }));

    relay.closeClient();
    ASSERT_TRUE(waitUntil([&] { return proxy->getConnections() == 2 && proxy->isReady(); }));
    session->send(bytesOf(second));

    const auto onSecond = [&] {
        std::vector<std::pair<uint32, std::string>> frames;
        for (const RelayFrame& frame : relay.frames())
            if (frame.connection == 2 && frame.sessionId == id) frames.emplace_back(frame.packetNumber, frame.payload);
        return frames;
    };
    EXPECT_TRUE(waitUntil([&] { return onSecond().size() >= 3; }));
    lookForMore();
    EXPECT_EQ(onSecond(), (std::vector<std::pair<uint32, std::string>>{{0, ""}, {1, first}, {2, second}}));
}

TEST_F(RelaySessionTest, SilenceEndsTheSessionWithTheTimeOut)
{
    startSession(2);
    awaitChecks();
    m_sessionClock.moveTo(30000ms);
    awaitChecks();
    EXPECT_TRUE(m_deliveries->ended().empty());
    m_sessionClock.moveTo(30001ms);
    ASSERT_TRUE(waitUntil([&] { return !m_deliveries->ended().empty(); }));
    lookForMore();
    EXPECT_EQ(m_deliveries->ended(), std::vector<int>{10060});
}

TEST_F(RelaySessionTest, AnEndFromAnyRelayEndsTheSessionOnEveryAttachedRelay)
{
    const struct
    {
        const char* what;
        size_t sender;
    } cases[] = {{"from the attached relay", 0}, {"from a relay the session does not use", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        m_relays.clear();
        m_proxies.clear();
        m_deliveries = std::make_shared<Deliveries>();
        readyRelay(0);
        readyRelay(10);
        const uint32 id = startSession(1)->getId();
        ASSERT_TRUE(waitUntil([&] { return opened(0, id); }));
        m_relays[c.sender]->endSession(id);
        m_relays[1 - c.sender]->endSession(id);
        EXPECT_TRUE(waitUntil([&] { return closed(0, id); }));
        flush(1);
        EXPECT_FALSE(opened(1, id) || closed(1, id));
        lookForMore();
        EXPECT_EQ(m_deliveries->ended(), std::vector<int>{2});
    }
}

TEST_F(RelaySessionTest, MessagesTheSessionCannotCarryEndIt)
{
    const struct
    {
        size_t size;
        bool sent;
    } cases[] = {{relay::MaxPayloadSize, true}, {relay::MaxPayloadSize + 1, false}, {0, false}};
    readyRelay(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        m_deliveries = std::make_shared<Deliveries>();
        const SessionPtr session = startSession(1);
        const uint32 id = session->getId();
        ASSERT_TRUE(waitUntil([&] { return opened(0, id); }));
        session->send(bytesOf(std::string(c.size, 'm')));
        session->send(bytesOf("after"));
        if (c.sent) {
            ASSERT_TRUE(waitUntil([&] { return framesOf(0, id, 2).size() == 1; }));
            EXPECT_EQ(framesOf(0, id, 1).at(0).payload.size(), c.size);
            session->terminate(boost::asio::error::eof);
        }
        ASSERT_TRUE(waitUntil([&] { return closed(0, id); }));
        EXPECT_EQ(m_deliveries->ended(), std::vector<int>{2});
        if (!c.sent) {
            EXPECT_TRUE(framesOf(0, id, 1).empty());
        }
    }
}

// A peer that never closes a gap, or never acknowledges, ends the session once the frames held for it
// pass the cap, by count or by bytes.
TEST_F(RelaySessionTest, HeldFramesAreCapped)
{
    const struct
    {
        const char* what;
        size_t frameSize; // bytes held per frame
        size_t fit;       // frames held before the cap
    } cases[] = {
        {"small frames", 100, Session::MaxHeldFrames},
        {"the largest frames", relay::MaxPayloadSize + 14, Session::MaxHeldBytes / (relay::MaxPayloadSize + 14)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Sent while no relay carries them: all of them wait for an acknowledgement.
        m_deliveries = std::make_shared<Deliveries>();
        const SessionPtr sender = startSession(1);
        const SharedBytes message = bytesOf(std::string(c.frameSize - 14, 's'));
        for (size_t i = 0; i < c.fit; ++i)
            sender->send(message);
        m_thread.run([] { return 0; });
        awaitChecks();
        EXPECT_TRUE(m_deliveries->ended().empty()) << "unacknowledged";
        sender->send(message);
        EXPECT_TRUE(waitUntil([&] { return m_deliveries->ended() == std::vector<int>{2}; })) << "unacknowledged";

        // Behind a gap that never closes (frame 1 never comes).
        m_deliveries = std::make_shared<Deliveries>();
        const SessionPtr receiver = startSession(1);
        const SharedBytes gameFrame = bytesOf(std::string(c.frameSize, 'r'));
        m_thread.run([&] {
            for (uint32 number = 2; number < c.fit + 2; ++number)
                receiver->onProxyPacket(number, 0, gameFrame);
            return 0;
        });
        awaitChecks();
        EXPECT_TRUE(m_deliveries->ended().empty()) << "held back";
        m_thread.run([&] {
            receiver->onProxyPacket(uint32(c.fit + 2), 0, gameFrame);
            return 0;
        });
        EXPECT_TRUE(waitUntil([&] { return m_deliveries->ended() == std::vector<int>{2}; })) << "held back";
    }
}

// The frame that closes the gap is delivered at once and never held, so it comes in even when as many
// frames as the cap allows wait behind the gap.
TEST_F(RelaySessionTest, AGapClosedAtTheCapDeliversEveryFrame)
{
    const struct
    {
        const char* what;
        size_t frameSize;
        size_t fit;
    } cases[] = {
        {"by count", 100, Session::MaxHeldFrames},
        {"by bytes", relay::MaxPayloadSize, Session::MaxHeldBytes / relay::MaxPayloadSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto count = std::make_shared<std::atomic<size_t>>(0);
        auto ends = std::make_shared<std::atomic<int>>(0);
        const auto session = std::make_shared<Session>(
            m_thread.loop(), 7171, [count](const SharedBytes&) { ++*count; },
            [ends](const boost::system::error_code&) { ++*ends; }, SessionTiming{2ms, 30s, m_sessionClock.now()});
        session->start(1);
        const SharedBytes gameFrame = bytesOf(std::string(c.frameSize, 'r'));
        m_thread.run([&] {
            for (uint32 number = 2; number < c.fit + 2; ++number)
                session->onProxyPacket(number, 0, gameFrame);
            session->onProxyPacket(1, 0, gameFrame);
            return 0;
        });
        EXPECT_EQ(*count, c.fit + 1);
        // Twice: an end posted by the frames runs before the second.
        m_thread.run([] { return 0; });
        m_thread.run([] { return 0; });
        EXPECT_EQ(*ends, 0);
        session->terminate(boost::asio::error::eof);
        EXPECT_TRUE(waitUntil([&] { return *ends == 1; }));
    }
}

} // namespace
