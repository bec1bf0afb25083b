// Connection against plain sockets on loopback: connect, the three kinds of reads, batched writes,
// close, errors and time-outs, and callbacks that throw.
#include <atomic>
#include <boost/asio/error.hpp>
#include <framework/net/Connection.h>
#include <framework/net/NetworkError.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <support/AddressSpaceLimit.h>
#include <support/KeptStacksInUse.h>
#include <support/LogLines.h>
#include <support/LoopbackPeer.h>
#include <thread>
#include <vector>

namespace {

using boost::system::error_code;
namespace asio = boost::asio;

std::string text(const uint8* data, uint32 size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

class ConnectionTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (auto& connection : m_connections)
            connection->close();
        // Let the cancelled operations run out, so no connection outlives its test.
        for (int i = 0; i < 5; ++i)
            Connection::poll();
    }

    ConnectionPtr newConnection()
    {
        m_connections.emplace_back(new Connection);
        auto& connection = m_connections.back();
        connection->setErrorCallback([this](const error_code& error) { m_errors.push_back(error); });
        return connection;
    }

    // A connection to the listener and the socket the listener accepted for it.
    std::pair<ConnectionPtr, PeerSocket> connectPair(LoopbackListener& listener, const char* host = "127.0.0.1")
    {
        auto connection = newConnection();
        bool connected = false;
        connection->connect(host, listener.port(), [&] { connected = true; });
        EXPECT_TRUE(pollNetworkUntil([&] { return connected; }));
        return {connection, listener.accept()};
    }

    LoopbackListener m_listener;
    std::vector<ConnectionPtr> m_connections;
    std::vector<error_code> m_errors;
};

TEST_F(ConnectionTest, ConnectCallbackRunsConnectedAndStillConnecting)
{
    auto connection = newConnection();
    bool called = false;
    connection->connect("127.0.0.1", m_listener.port(), [&] {
        called = true;
        EXPECT_TRUE(connection->isConnected());
        EXPECT_TRUE(connection->isConnecting());
    });
    EXPECT_TRUE(connection->isConnecting());
    ASSERT_TRUE(pollNetworkUntil([&] { return called; }));
    EXPECT_TRUE(connection->isConnected());
    EXPECT_FALSE(connection->isConnecting());
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(ConnectionTest, ReadsLinesExactCountsAndWhateverArrivedInStreamOrder)
{
    auto [connection, peer] = connectPair(m_listener);
    // One chunk: the line read takes more than its line, and the exact read must start with the rest.
    ASSERT_TRUE(peer.send("line one\nABCDEFxyz"));
    std::vector<std::string> reads;
    // Each callback starts the next read before it looks at its bytes: those must stay valid, even
    // when the next read needs a larger input buffer (the last one).
    Connection* c = connection.get();
    c->read_until("\n", [&](const uint8* data, uint32 size) {
        c->read(6, [&](const uint8* data, uint32 size) {
            c->read_some([&](const uint8* data, uint32 size) {
                c->read(600, [&](const uint8* data, uint32 size) { reads.push_back(text(data, size)); });
                reads.push_back(text(data, size));
            });
            reads.push_back(text(data, size));
        });
        reads.push_back(text(data, size));
    });
    ASSERT_TRUE(pollNetworkUntil([&] { return reads.size() == 3; }));
    ASSERT_TRUE(peer.send(std::string(600, 'p')));
    ASSERT_TRUE(pollNetworkUntil([&] { return reads.size() == 4; }));
    EXPECT_EQ(reads, (std::vector<std::string>{"line one\n", "ABCDEF", "xyz", std::string(600, 'p')}));

    // An exact read waits for its last byte.
    std::string exact;
    connection->read(5, [&](const uint8* data, uint32 size) { exact = text(data, size); });
    ASSERT_TRUE(peer.send("123"));
    pollNetworkUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(exact, "");
    ASSERT_TRUE(peer.send("45"));
    ASSERT_TRUE(pollNetworkUntil([&] { return !exact.empty(); }));
    EXPECT_EQ(exact, "12345");
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(ConnectionTest, RecordsThatArriveTogetherAreAllServedByThePollThatReadsThem)
{
    auto [connection, peer] = connectPair(m_listener);
    // 300 records of a length byte and a body, in one send, and one byte of the next record.
    std::string chunk;
    for (int i = 0; i < 300; ++i) {
        const std::string body = std::to_string(i);
        chunk += static_cast<char>(body.size()) + body;
    }
    ASSERT_TRUE(peer.send(chunk + "\x05"));
    std::vector<std::string> bodies;
    Connection* c = connection.get();
    std::function<void()> next = [&] {
        c->read(1, [&](const uint8* length, uint32) {
            c->read(*length, [&](const uint8* data, uint32 size) {
                bodies.push_back(text(data, size));
                if (bodies.size() < 300) next();
            });
        });
    };
    next();
    ASSERT_TRUE(pollNetworkUntil([&] { return !bodies.empty(); }));
    ASSERT_EQ(bodies.size(), 300u);
    EXPECT_EQ(bodies.front(), "0");
    EXPECT_EQ(bodies.back(), "299");

    // A read asked for outside a callback is served by a poll, not inside the call, also from held bytes.
    std::string held;
    connection->read(1, [&](const uint8* data, uint32 size) { held = text(data, size); });
    EXPECT_EQ(held, "");
    ASSERT_TRUE(pollNetworkUntil([&] { return !held.empty(); }));
    EXPECT_EQ(held, "\x05");
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(ConnectionTest, AReadWaitingForTheSocketKeepsTheLoopBusy)
{
    auto [connection, peer] = connectPair(m_listener);
    Connection::poll();
    EXPECT_TRUE(Connection::isIdle());
    bool called = false;
    connection->read(1, [&](const uint8*, uint32) { called = true; });
    Connection::poll();
    EXPECT_FALSE(Connection::isIdle());
    ASSERT_TRUE(peer.send("x"));
    ASSERT_TRUE(pollNetworkUntil([&] { return called; }));
    Connection::poll();
    EXPECT_TRUE(Connection::isIdle());
    connection->read(1, [](const uint8*, uint32) {});
    connection->close();
    Connection::poll();
    EXPECT_TRUE(Connection::isIdle());
}

TEST_F(ConnectionTest, WritesOfOneFrameLeaveInOneSend)
{
    auto [connection, peer] = connectPair(m_listener);
    const uint32_t segmentsBefore = peer.segmentsIn();
    for (const std::string part : {"one", "two", "three"})
        connection->write(reinterpret_cast<const uint8*>(part.data()), part.size());
    // Named captures: clang 14 lets no lambda capture a structured binding.
    ASSERT_TRUE(pollNetworkUntil([&peer = peer] { return peer.readable(); }));
    EXPECT_EQ(peer.receive(11), "onetwothree");
    EXPECT_EQ(peer.segmentsIn() - segmentsBefore, 1u);
}

TEST_F(ConnectionTest, BatchesKeepStreamOrderBehindASendInFlight)
{
    auto [connection, peer] = connectPair(m_listener);
    // The first batch is far larger than the socket buffers, so it is still in flight while the
    // next frames write; the peer starts reading only later.
    std::string expected(16 << 20, '\0');
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = char(i * 7 + i / 4096);
    connection->write(reinterpret_cast<const uint8*>(expected.data()), expected.size());
    for (int frame = 0; frame < 50; ++frame) {
        const std::string small = "#" + std::to_string(frame);
        connection->write(reinterpret_cast<const uint8*>(small.data()), small.size());
        expected += small;
        Connection::poll();
    }
    std::string received;
    std::atomic<bool> done = false;
    std::thread reader([&, &peer = peer] {
        received = peer.receive(expected.size());
        done = true;
    });
    EXPECT_TRUE(pollNetworkUntil([&] { return done.load(); }, std::chrono::seconds(30)));
    reader.join();
    EXPECT_TRUE(received == expected) << "received " << received.size() << " of " << expected.size() << " bytes";
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(ConnectionTest, CloseSendsTheFramesWritesBeforeShuttingDown)
{
    auto [connection, peer] = connectPair(m_listener);
    connection->write(reinterpret_cast<const uint8*>("bye"), 3);
    connection->close();
    EXPECT_FALSE(connection->isConnected());
    Connection::poll();
    EXPECT_EQ(peer.receiveAll(), "bye");
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(ConnectionTest, GetIpPutsTheFirstOctetInTheLowByte)
{
    // All of 127/8 is loopback, so the octets can differ from each other.
    LoopbackListener listener("127.1.2.3");
    auto [connection, peer] = connectPair(listener, "127.1.2.3");
    EXPECT_EQ(connection->getIp(), 127 | 1 << 8 | 2 << 16 | 3 << 24);

    connection->close();
    EXPECT_EQ(connection->getIp(), 0);
    EXPECT_EQ(g_logger.getHistory().back().message, "ERROR: Getting remote ip");
}

TEST_F(ConnectionTest, ReadAndWriteWithoutAConnectionDoNothing)
{
    auto idle = newConnection();
    auto [closed, peer] = connectPair(m_listener);
    closed->close();
    bool called = false;
    for (auto& connection : {idle, closed}) {
        connection->write(reinterpret_cast<const uint8*>("x"), 1);
        connection->read(1, [&](const uint8*, uint32) { called = true; });
        connection->read_some([&](const uint8*, uint32) { called = true; });
    }
    ASSERT_TRUE(peer.send("data"));
    pollNetworkUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(called);
    EXPECT_TRUE(peer.atEnd()); // nothing was written before the end
    EXPECT_TRUE(m_errors.empty());
}

// A name is looked up on a thread of the resolver's own, made at its first lookup. Without room for its
// stack the connect fails once, as a lookup that failed does (a thread made earlier just finds no host):
// that case goes first.
TEST_F(ConnectionTest, UnresolvableHostGivesExactlyOneErrorAndLeavesItIdle)
{
    for (const bool withoutAThread : {true, false}) {
        SCOPED_TRACE(withoutAThread ? "no thread to look it up on" : "no such host");
        if (withoutAThread && !kAddressSpaceLimitsTestable) continue; // the sanitizer would end the process
        m_errors.clear();
        auto connection = newConnection();
        bool connected = false;
        {
            std::optional<KeptStacksInUse> held;
            std::optional<AddressSpaceLimit> limit;
            if (withoutAThread) {
                held.emplace();
                limit.emplace(1 << 20);
                ASSERT_TRUE(limit->set());
            }
            connection->connect("no-such-host.invalid", 7171, [&] { connected = true; });
        }
        ASSERT_TRUE(pollNetworkUntil([&] { return !m_errors.empty(); }, std::chrono::seconds(30)));
        pollNetworkUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(m_errors.size(), 1u);
        EXPECT_FALSE(connected);
        EXPECT_FALSE(connection->isConnecting());
        EXPECT_FALSE(connection->isConnected());
        EXPECT_EQ(connection->getError(), m_errors.front());
    }
}

TEST_F(ConnectionTest, CloseDuringConnectCallsNothing)
{
    auto connection = newConnection();
    bool connected = false;
    connection->connect("127.0.0.1", m_listener.port(), [&] { connected = true; });
    connection->close();
    pollNetworkUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(connected);
    EXPECT_TRUE(m_errors.empty());
    EXPECT_FALSE(connection->isConnecting());
}

TEST_F(ConnectionTest, ConnectingAgainStartsAFreshStream)
{
    auto [connection, peer] = connectPair(m_listener);
    // The first stream leaves bytes held, a read waiting and a write not sent yet.
    ASSERT_TRUE(peer.send("held"));
    bool oldRead = false;
    Connection* c = connection.get();
    c->read(2, [&](const uint8*, uint32) { c->read(10, [&](const uint8*, uint32) { oldRead = true; }); });
    pollNetworkUntil([] { return false; }, std::chrono::milliseconds(20));
    connection->write(reinterpret_cast<const uint8*>("old"), 3);

    LoopbackListener second;
    int connects = 0;
    connection->connect("127.0.0.1", second.port(), [&] { ++connects; });
    ASSERT_TRUE(pollNetworkUntil([&] { return connects == 1; }));
    PeerSocket newPeer = second.accept();
    EXPECT_EQ(peer.receiveAll(), "old"); // the first stream ended as a close ends it

    std::string got;
    connection->read(3, [&](const uint8* data, uint32 size) { got = text(data, size); });
    connection->write(reinterpret_cast<const uint8*>("new"), 3);
    ASSERT_TRUE(newPeer.send("abc"));
    ASSERT_TRUE(pollNetworkUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got, "abc");
    EXPECT_EQ(newPeer.receive(3), "new");
    EXPECT_FALSE(oldRead);
    EXPECT_TRUE(m_errors.empty());

    // From a read callback: the bytes it was handed are not taken from the new stream.
    std::string fromCallback;
    c->read(1, [&](const uint8*, uint32) {
        c->connect("127.0.0.1", m_listener.port(),
                   [&] { c->read(2, [&](const uint8* data, uint32 size) { fromCallback = text(data, size); }); });
    });
    ASSERT_TRUE(newPeer.send("x"));
    ASSERT_TRUE(pollNetworkUntil([&] { return c->isConnected() && !c->isConnecting(); }));
    PeerSocket third = m_listener.accept();
    ASSERT_TRUE(third.send("yz"));
    ASSERT_TRUE(pollNetworkUntil([&] { return !fromCallback.empty(); }));
    EXPECT_EQ(fromCallback, "yz");

    // From the error callback of a refused connect: the new attempt goes on.
    ClosedPort refused;
    auto retrying = newConnection();
    int retried = 0;
    retrying->setErrorCallback([&](const error_code& error) {
        m_errors.push_back(error);
        retrying->connect("127.0.0.1", m_listener.port(), [&] { ++retried; });
    });
    retrying->connect("127.0.0.1", refused.port(), [] {});
    ASSERT_TRUE(pollNetworkUntil([&] { return retried == 1; }));
    EXPECT_EQ(m_errors, std::vector<error_code>{asio::error::connection_refused});
    EXPECT_TRUE(retrying->isConnected());
    EXPECT_FALSE(retrying->isConnecting());
}

TEST_F(ConnectionTest, PeerClosingInsideAFrameEndsWithEndOfFile)
{
    auto [connection, peer] = connectPair(m_listener);
    bool called = false;
    connection->read(10, [&](const uint8*, uint32) { called = true; });
    ASSERT_TRUE(peer.send("half"));
    peer.close();
    ASSERT_TRUE(pollNetworkUntil([&] { return !m_errors.empty(); }));
    EXPECT_EQ(m_errors, std::vector<error_code>{asio::error::eof});
    EXPECT_FALSE(called);
    EXPECT_FALSE(connection->isConnected());
}

// A read started on a connection, and the error it must end with (none: it is answered).
struct ReadCase
{
    const char* name;
    std::function<void(Connection&, Connection::RecvCallback)> startRead;
    error_code expected;
};

TEST_F(ConnectionTest, ReadsBeyondTheMessageBufferFail)
{
    const ReadCase cases[] = {
        {"a line that never ends", [](Connection& c, auto cb) { c.read_until("\n", cb); }, asio::error::not_found},
        {"more than the buffer holds", [](Connection& c, auto cb) { c.read(Connection::MaxReadSize + 1, cb); },
         asio::error::no_buffer_space},
    };
    for (const ReadCase& test : cases) {
        SCOPED_TRACE(test.name);
        m_errors.clear();
        auto [connection, peer] = connectPair(m_listener);
        // Up to 1 GB without a newline, until the client gives up and the sends fail.
        std::thread flood([peer = std::move(peer)]() mutable {
            const std::string chunk(1 << 20, 'x');
            for (int i = 0; i < 1024 && peer.send(chunk); ++i) {
            }
        });
        bool called = false;
        test.startRead(*connection, [&](const uint8*, uint32) { called = true; });
        EXPECT_TRUE(pollNetworkUntil([&] { return !m_errors.empty(); }));
        flood.join();
        EXPECT_EQ(m_errors, std::vector<error_code>{test.expected});
        EXPECT_FALSE(called);
        EXPECT_FALSE(connection->isConnected());
    }
}

TEST_F(ConnectionTest, ReadsThatNeedNoBytesAreAnsweredWithoutWaitingForThePeer)
{
    // The peer stays silent: a frame with an empty body must not wait for the next frame (or a time-out).
    const ReadCase cases[] = {
        {"nothing", [](Connection& c, auto cb) { c.read(0, cb); }, {}},
        {"up to an empty delimiter", [](Connection& c, auto cb) { c.read_until("", cb); }, {}},
        {"more than the buffer holds", [](Connection& c, auto cb) { c.read(Connection::MaxReadSize + 1, cb); },
         asio::error::no_buffer_space},
    };
    for (const ReadCase& test : cases) {
        SCOPED_TRACE(test.name);
        m_errors.clear();
        auto [connection, peer] = connectPair(m_listener);
        int delivered = -1;
        test.startRead(*connection, [&](const uint8*, uint32 size) { delivered = int(size); });
        EXPECT_TRUE(pollNetworkUntil([&] { return delivered >= 0 || !m_errors.empty(); }));
        if (test.expected) {
            EXPECT_EQ(m_errors, std::vector<error_code>{test.expected});
            EXPECT_EQ(delivered, -1);
        } else {
            EXPECT_EQ(delivered, 0);
            EXPECT_TRUE(m_errors.empty());
            EXPECT_TRUE(connection->isConnected());
        }
    }
}

TEST_F(ConnectionTest, ACallbackThatThrowsIsLoggedReportedAndEndsTheConnection)
{
    for (const bool inConnect : {true, false}) {
        SCOPED_TRACE(inConnect ? "connect callback" : "read callback");
        m_errors.clear();
        const LogLines log;
        auto connection = newConnection();
        bool connectRan = false;
        connection->connect("127.0.0.1", m_listener.port(), [&] {
            connectRan = true;
            if (inConnect) throw stdext::exception("boom");
            connection->read(1, [](const uint8*, uint32) { throw stdext::exception("boom"); });
        });
        ASSERT_NO_THROW(pollNetworkUntil([&] { return connectRan; }));
        PeerSocket peer = m_listener.accept();
        if (!inConnect) {
            ASSERT_TRUE(peer.send("x"));
        }
        ASSERT_NO_THROW(pollNetworkUntil([&] { return !m_errors.empty(); }));
        EXPECT_EQ(m_errors, std::vector<error_code>{makeNetworkError(NetworkError::HandlerFailed)});
        const std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines.back().find("boom"), std::string::npos) << lines.back();
        EXPECT_FALSE(connection->isConnected());
        EXPECT_TRUE(peer.atEnd());
    }
}

TEST_F(ConnectionTest, SilentPeerEndsInAReadTimeOut)
{
    auto [connection, peer] = connectPair(m_listener);
    connection->read(1, [](const uint8*, uint32) {});
    ASSERT_TRUE(
        pollNetworkUntil([&] { return !m_errors.empty(); }, std::chrono::seconds(Connection::TimeoutSeconds + 15)));
    EXPECT_EQ(m_errors, std::vector<error_code>{asio::error::timed_out});
    EXPECT_EQ(networkErrorValue(m_errors.front()), 10060);
    EXPECT_FALSE(connection->isConnected());
    EXPECT_TRUE(peer.atEnd());
}

TEST(NetworkErrorTest, ScriptsSeeTheClientsErrorValues)
{
    const std::pair<error_code, int> cases[] = {
        {asio::error::operation_aborted, 995},
        {asio::error::timed_out, 10060},
        {asio::error::bad_descriptor, 10009},
        {asio::error::connection_refused, 10061},
        {asio::error::connection_reset, 10054},
        {asio::error::host_not_found, 11001},
        {asio::error::eof, 2}, // the library's own category keeps its value
    };
    for (const auto& [error, value] : cases)
        EXPECT_EQ(networkErrorValue(error), value) << error.message();
}

} // namespace
