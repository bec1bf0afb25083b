/*
 * Reads frames from relay clients, logs them and sorts them into pings, opens, closes and data;
 * data is put in packet order before it reaches the delivered list and the game server. Traffic
 * the other way is numbered and stored by sendFromServer, then passes each relay's faults in
 * sendData. Sockets and session state are touched on one io_context thread, so handlers need no
 * locks among themselves. Test calls get there through run(), while the frame log, connection
 * count and open flag are read directly under the mutex.
 */
#include <algorithm>
#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <support/LittleEndian.h>
#include <support/RelayStandIn.h>
#include <thread>

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace standin {

namespace {

// Stands in the packet number field of a closing frame; 0 there opens a session, so data numbers
// start at 1 and must stay below this value.
constexpr uint32_t EndOfSession = 0xFFFFFFFF;

} // namespace

std::string relayFrame(uint32_t sessionId, uint32_t packetNumber, uint32_t third, const std::string& payload)
{
    std::string out;
    // The length leaves out its own two bytes: a 3-byte payload gives 15 in a frame of 17 bytes.
    // It must fit 16 bits, so a payload can have at most 65523 bytes.
    putLE(out, static_cast<uint32_t>(12 + payload.size()), 2);
    putLE(out, sessionId, 4);
    putLE(out, packetNumber, 4);
    putLE(out, third, 4);
    return out + payload;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // The clock is looked at only after the condition failed, so a condition that already
        // holds succeeds even with a zero limit, and one that came true during the last sleep
        // still counts.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// ---------------------------------------------------------------- the network's state

// A socket with writes queued in order.
struct RelayNetwork::Peer : std::enable_shared_from_this<Peer>
{
    explicit Peer(tcp::socket socket) : socket(std::move(socket)) {}

    void write(std::string bytes)
    {
        queue.push_back(std::move(bytes));
        // The front string is the one being written. Starting a write only when the queue was
        // empty keeps two async_write calls from mixing their bytes on one socket.
        if (queue.size() == 1) writeFront();
    }
    void writeFront()
    {
        // The buffer points into the queued string, which must stay at the front until the handler
        // pops it; push_back on a deque doesn't move it. The captured self keeps socket and queue
        // alive meanwhile.
        asio::async_write(socket, asio::buffer(queue.front()),
                          [self = shared_from_this()](const error_code& e, size_t) {
                              // The failed string stays in the queue, so later calls to write()
                              // find it non-empty and start nothing more.
                              if (e) return;
                              self->queue.pop_front();
                              if (!self->queue.empty()) self->writeFront();
                          });
    }
    void close()
    {
        // Closing makes pending reads and writes finish with an error, and their handlers do the
        // rest of the cleanup.
        error_code ignored;
        socket.close(ignored);
    }

    tcp::socket socket;
    std::deque<std::string> queue;
    // Holds any body a 16-bit length can announce (65535 bytes at most).
    std::array<char, 65536> buffer{};
    int index = 0;               // a relay's clients count from 1
    std::set<uint32_t> sessions; // opened by this client
};

struct RelayNetwork::Relay
{
    explicit Relay(asio::io_context& context) : acceptor(context, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
    {
    }

    tcp::acceptor acceptor;
    std::shared_ptr<Peer> client;
    bool holdPongs = false;
    int heldPongs = 0;
    RelayFaults faults;
    std::optional<std::string> swapped; // the first of a pair, sent after the second

    // Read by the test, under the network's mutex.
    std::vector<RelayFrame> frames;
    int connections = 0;
    bool clientOpen = false;
};

struct RelayNetwork::Session
{
    uint16_t port = 0;
    // Every number below this one has been delivered; the value less one is what outgoing frames
    // acknowledge.
    uint32_t nextExpected = 1;
    std::map<uint32_t, std::string> early; // from clients, waiting for a gap to close
    uint32_t nextOut = 1;
    // Whole frames keyed by number, so a relay opened later can be sent the same bytes and an
    // acknowledgement can erase a range.
    std::map<uint32_t, std::string> unacked; // data frames sent to clients
    std::vector<std::string> delivered;
    std::shared_ptr<Peer> server;
    bool serverConnected = false;
    std::string toServer; // delivered before the server connection was made
    std::string fromServer;
};

struct RelayNetwork::Loop
{
    // Declared before the relays and sessions so that it is destroyed after them, as their sockets
    // need a living context.
    asio::io_context context{1};
    // Keeps run() from returning while no relay has an operation pending.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{context.get_executor()};
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Relay>> relays;
    std::map<uint32_t, std::shared_ptr<Session>> sessions;
    bool forward = false;
    size_t sizeWidth = 2; // of the game frames the server sends
};

RelayNetwork::RelayNetwork() : m_loop(std::make_unique<Loop>())
{
    m_loop->thread = std::thread([loop = m_loop.get()] { loop->context.run(); });
}

RelayNetwork::~RelayNetwork()
{
    run([this] {
        for (auto& [id, session] : m_loop->sessions)
            if (session->server) session->server->close();
    });
    m_loop->work.reset();
    m_loop->context.stop();
    m_loop->thread.join();
}

void RelayNetwork::run(const std::function<void()>& work) const
{
    // Waiting here makes it fine for callers to capture locals by reference. Calling this from the
    // loop's own thread would block forever, as the posted work could never start.
    std::promise<void> done;
    asio::post(m_loop->context, [&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

void RelayNetwork::forwardToServers(bool forward, size_t sizeWidth)
{
    run([&] {
        // The flag is read when a session is first opened, so existing sessions keep their state,
        // but the size width is read at each arrival from a server and so changes for open
        // sessions too.
        m_loop->forward = forward;
        m_loop->sizeWidth = sizeWidth;
    });
}

void RelayNetwork::serverSends(uint32_t sessionId, const std::string& gameFrame)
{
    run([&] { sendFromServer(sessionId, gameFrame); });
}

std::vector<std::string> RelayNetwork::delivered(uint32_t sessionId) const
{
    std::vector<std::string> frames;
    run([&] {
        const auto it = m_loop->sessions.find(sessionId);
        if (it != m_loop->sessions.end()) frames = it->second->delivered;
    });
    return frames;
}

// ---------------------------------------------------------------- clients

void RelayNetwork::accept(const std::shared_ptr<Relay>& relay)
{
    relay->acceptor.async_accept([this, relay](const error_code& error, tcp::socket socket) {
        // Closing the acceptor ends up here, and the chain of accepts stops.
        if (error) return;
        if (relay->client) relay->client->close();
        relay->client = std::make_shared<Peer>(std::move(socket));
        // Held pongs and a held-back frame belonged to the previous client and must not reach the
        // new one.
        relay->heldPongs = 0;
        relay->swapped.reset();
        {
            std::lock_guard lock(m_loop->mutex);
            relay->client->index = ++relay->connections;
            relay->clientOpen = true;
        }
        readFrame(relay, relay->client);
        accept(relay);
    });
}

void RelayNetwork::readFrame(const std::shared_ptr<Relay>& relay, const std::shared_ptr<Peer>& client)
{
    auto closed = [this, relay, client] {
        client->close();
        // Emptied before closeUnused runs, since this client may still be the relay's current one
        // and would otherwise count as having the sessions open.
        const std::set<uint32_t> sessions = std::move(client->sessions);
        client->sessions.clear();
        for (const uint32_t sessionId : sessions)
            closeUnused(sessionId);
        std::lock_guard lock(m_loop->mutex);
        // A replaced client's read fails after its successor was stored; without this test it
        // would mark the new client as closed.
        if (relay->client == client) relay->clientOpen = false;
    };
    asio::async_read(client->socket, asio::buffer(client->buffer.data(), 2),
                     [=, this](const error_code& error, size_t) {
                         const uint32_t length = getLE(client->buffer.data(), 2);
                         // Shorter than the three 4-byte header fields, a frame can't be parsed,
                         // so the connection is given up.
                         if (error || length < 12) return closed();
                         asio::async_read(client->socket, asio::buffer(client->buffer.data(), length),
                                          [=, this](const error_code& error, size_t) {
                                              if (error) return closed();
                                              const char* body = client->buffer.data();
                                              RelayFrame frame{getLE(body, 4), getLE(body + 4, 4), getLE(body + 8, 4),
                                                               std::string(body + 12, length - 12), client->index};
                                              onFrame(*relay, *client, std::move(frame));
                                              // The next read starts only once the frame was
                                              // copied out and handled, as it reuses the same
                                              // buffer.
                                              readFrame(relay, client);
                                          });
                     });
}

void RelayNetwork::onFrame(Relay& relay, Peer& client, RelayFrame frame)
{
    {
        std::lock_guard lock(m_loop->mutex);
        relay.frames.push_back(frame);
    }
    // Session 0 is tested first, so such a frame counts as a ping whatever its packet number.
    if (frame.sessionId == 0) {
        if (relay.holdPongs)
            ++relay.heldPongs;
        else
            client.write(relayFrame(0, 0, 0));
    } else if (frame.packetNumber == 0) {
        onOpen(relay, client, frame.sessionId, static_cast<uint16_t>(frame.third));
    } else if (frame.packetNumber == EndOfSession) {
        // Erased first, so that closeUnused no longer counts this client.
        client.sessions.erase(frame.sessionId);
        closeUnused(frame.sessionId);
    } else {
        onData(frame);
    }
}

// ---------------------------------------------------------------- sessions

void RelayNetwork::onOpen(Relay& relay, Peer& client, uint32_t sessionId, uint16_t port)
{
    client.sessions.insert(sessionId);
    auto& session = m_loop->sessions[sessionId];
    // Only the first open sets the port and connects. Sessions stay in the map, so a later open,
    // over any relay, carries on with the same numbers.
    if (!session) {
        session = std::make_shared<Session>();
        session->port = port;
        if (m_loop->forward) connectServer(sessionId, session);
    }
    // Resent frames pass the relay's faults as well, so a number in its drop set is dropped again.
    for (const auto& [number, frame] : session->unacked)
        sendData(relay, number, frame);
}

void RelayNetwork::onData(const RelayFrame& frame)
{
    const auto it = m_loop->sessions.find(frame.sessionId);
    if (it == m_loop->sessions.end()) return;
    Session& session = *it->second;
    // A number already delivered is ignored whole, its acknowledgement included.
    if (frame.packetNumber < session.nextExpected) return;
    // Acknowledgements are cumulative: a third field of 5 forgets frames 1 to 5, and 0 forgets
    // none.
    session.unacked.erase(session.unacked.begin(), session.unacked.upper_bound(frame.third));
    // A second copy of a number still waiting changes nothing, as emplace keeps the first.
    session.early.emplace(frame.packetNumber, frame.payload);
    // With 2 expected, frame 3 waits in the map; when 2 arrives both are delivered in turn and 4
    // is expected next.
    while (!session.early.empty() && session.early.begin()->first == session.nextExpected) {
        ++session.nextExpected;
        std::string payload = std::move(session.early.begin()->second);
        session.early.erase(session.early.begin());
        if (session.serverConnected)
            session.server->write(payload);
        else
            session.toServer += payload;
        session.delivered.push_back(std::move(payload));
    }
}

void RelayNetwork::sendFromServer(uint32_t sessionId, const std::string& gameFrame)
{
    const auto it = m_loop->sessions.find(sessionId);
    if (it == m_loop->sessions.end()) return;
    Session& session = *it->second;
    const uint32_t number = session.nextOut++;
    const std::string frame = relayFrame(sessionId, number, session.nextExpected - 1, gameFrame);
    // Stored even if no relay sends it now, so a client that opens the session later still gets
    // it.
    session.unacked[number] = frame;
    for (const auto& relay : m_loop->relays)
        if (relay->client && relay->client->sessions.count(sessionId)) sendData(*relay, number, frame);
}

void RelayNetwork::sendData(Relay& relay, uint32_t packetNumber, const std::string& frame)
{
    if (relay.faults.drop.count(packetNumber)) return;
    const std::string copies = relay.faults.duplicate ? frame + frame : frame;
    if (!relay.faults.reorder) return relay.client->write(copies);
    // Frame 1 is held until frame 2 goes out ahead of it. With duplication on as well the client
    // gets 2, 2, 1, 1. An odd last frame stays held until another one follows.
    if (!relay.swapped) {
        relay.swapped = copies;
        return;
    }
    relay.client->write(copies + *relay.swapped);
    relay.swapped.reset();
}

void RelayNetwork::endSession(uint32_t sessionId)
{
    // Written straight to the client, so the relay's faults don't touch the closing frame.
    for (const auto& relay : m_loop->relays)
        if (relay->client && relay->client->sessions.count(sessionId))
            relay->client->write(relayFrame(sessionId, EndOfSession, 0));
}

// ---------------------------------------------------------------- the game server

// A session that no client has open any more leaves the game server.
void RelayNetwork::closeUnused(uint32_t sessionId)
{
    const auto it = m_loop->sessions.find(sessionId);
    // Without forwarding a session has no server, and there is nothing to close.
    if (it == m_loop->sessions.end() || !it->second->server) return;
    for (const auto& relay : m_loop->relays)
        if (relay->client && relay->client->sessions.count(sessionId)) return;
    it->second->server->close();
}

void RelayNetwork::connectServer(uint32_t sessionId, const std::shared_ptr<Session>& session)
{
    // Set before the connection is made, so closeUnused can also cancel a connect in progress.
    session->server = std::make_shared<Peer>(tcp::socket(m_loop->context));
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), session->port);
    session->server->socket.async_connect(endpoint, [this, sessionId, session](const error_code& error) {
        if (error) return endSession(sessionId);
        session->serverConnected = true;
        // Goes out before any later payload, since onData writes directly only once
        // serverConnected is set.
        if (!session->toServer.empty()) session->server->write(std::move(session->toServer));
        readServer(sessionId, session);
    });
}

// Splits what the server sends into game frames by their size field (16 bits, or 32 for big packets).
void RelayNetwork::readServer(uint32_t sessionId, const std::shared_ptr<Session>& session)
{
    Peer& server = *session->server;
    server.socket.async_read_some(asio::buffer(server.buffer),
                                  [this, sessionId, session](const error_code& error, size_t bytes) {
                                      if (error) return endSession(sessionId);
                                      std::string& pending = session->fromServer;
                                      pending.append(session->server->buffer.data(), bytes);
                                      const size_t width = m_loop->sizeWidth;
                                      // One read may bring part of a frame or several. With width
                                      // 2 and a size field of 5, nothing is sent until 7 bytes are
                                      // there; the size field stays in the frame passed on. The
                                      // first test keeps getLE within the bytes received.
                                      while (pending.size() >= width &&
                                             pending.size() >= width + getLE(pending.data(), int(width))) {
                                          const size_t size = width + getLE(pending.data(), int(width));
                                          sendFromServer(sessionId, pending.substr(0, size));
                                          pending.erase(0, size);
                                      }
                                      readServer(sessionId, session);
                                  });
}

// ---------------------------------------------------------------- one relay

RelayStandIn::RelayStandIn() : RelayStandIn(std::make_shared<RelayNetwork>()) {}

RelayStandIn::RelayStandIn(std::shared_ptr<RelayNetwork> network) : m_network(std::move(network))
{
    m_network->run([this] {
        m_relay = std::make_shared<RelayNetwork::Relay>(m_network->m_loop->context);
        // Port 0 made the system choose one. The acceptor is already listening, so a test can
        // connect as soon as the constructor returns.
        m_port = m_relay->acceptor.local_endpoint().port();
        m_network->m_loop->relays.push_back(m_relay);
        m_network->accept(m_relay);
    });
}

RelayStandIn::~RelayStandIn()
{
    m_network->run([this] {
        auto& relays = m_network->m_loop->relays;
        // Taken off the list first, so that when the client's read fails, closeUnused no longer
        // sees this relay and can let go of sessions that only it had open.
        relays.erase(std::find(relays.begin(), relays.end(), m_relay));
        error_code ignored;
        m_relay->acceptor.close(ignored);
        if (m_relay->client) m_relay->client->close();
    });
}

void RelayStandIn::holdPongs(bool hold)
{
    m_network->run([&] { m_relay->holdPongs = hold; });
}

void RelayStandIn::releasePongs()
{
    m_network->run([&] {
        for (; m_relay->heldPongs > 0; --m_relay->heldPongs)
            if (m_relay->client) m_relay->client->write(relayFrame(0, 0, 0));
    });
}

void RelayStandIn::setFaults(const RelayFaults& faults)
{
    m_network->run([&] { m_relay->faults = faults; });
}

void RelayStandIn::send(const std::string& bytes)
{
    m_network->run([&] {
        // Bytes go out as given, past faults, numbering and the unacknowledged store; with no
        // client yet they are lost.
        if (m_relay->client) m_relay->client->write(bytes);
    });
}

void RelayStandIn::endSession(uint32_t sessionId)
{
    // Tells the client only; its set of open sessions and the server connection stay as they are.
    send(relayFrame(sessionId, EndOfSession, 0));
}

void RelayStandIn::closeClient()
{
    m_network->run([&] {
        // clientOpen() turns false when the aborted read's handler runs, which may be after this
        // call returned, so wait for it.
        if (m_relay->client) m_relay->client->close();
    });
}

std::vector<RelayFrame> RelayStandIn::frames() const
{
    std::lock_guard lock(m_network->m_loop->mutex);
    return m_relay->frames;
}

std::vector<RelayFrame> RelayStandIn::pings() const
{
    std::vector<RelayFrame> pings;
    // frames() returns a copy, so moving out of it leaves the relay's log whole.
    for (auto& frame : frames())
        if (frame.sessionId == 0) pings.push_back(std::move(frame));
    return pings;
}

size_t RelayStandIn::frameCount() const
{
    std::lock_guard lock(m_network->m_loop->mutex);
    return m_relay->frames.size();
}

int RelayStandIn::connections() const
{
    std::lock_guard lock(m_network->m_loop->mutex);
    return m_relay->connections;
}

bool RelayStandIn::clientOpen() const
{
    std::lock_guard lock(m_network->m_loop->mutex);
    return m_relay->clientOpen;
}

} // namespace standin
