/*
 * Keeps a TCP connection to one relay going and moves length-prefixed frames across it. A
 * repeating check drives the state: Idle connects, a finished lookup and connect lead to
 * Connected, the first pong leads to Ready, and a failure falls back to Idle for the next check to
 * retry. Reading alternates between a length field and a body, whose frame goes to the session
 * found by id in the loop's registry. Writing drains a queue one frame at a time. Lookup and
 * socket handlers carry the attempt they began under and do nothing once that number has moved on.
 */
#include <array>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <deque>
#include <framework/net/Lookup.h>
#include <framework/net/Proxy.h>
#include <framework/net/RelayFrame.h>
#include <framework/net/RelayLoop.h>
#include <framework/stdext/format.h>
#include <optional>

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr int SocketBufferSize = 65536;
// How long a terminated relay keeps its connection to send the frames queued before.
constexpr std::chrono::milliseconds CloseGrace{2000};

} // namespace

// Holds the asio objects so that Proxy.h needs no asio headers. One buffer is enough because the
// next read starts only after the previous one has been handled.
struct Proxy::Io
{
    explicit Io(asio::io_context& context) : timer(context), socket(context) {}

    asio::steady_timer timer;
    tcp::socket socket;
    // Made anew for each attempt; destroying the old one cancels a lookup still running.
    std::optional<tcp::resolver> resolver;
    tcp::resolver::results_type results;
    // A frame's length field, then its body, each read to the start.
    std::array<uint8, 65535> buffer;
    // Complete frames; while writing, the front one is on its way.
    std::deque<SharedBytes> queue;
};

// Starts nothing itself: shared_from_this works only once a shared_ptr owns the object, so
// connecting waits for start.
Proxy::Proxy(RelayLoop& loop, std::string host, uint16 port, int priority, Timing timing)
    : m_loop(loop), m_io(std::make_unique<Io>(loop.context)), m_host(std::move(host)), m_port(port),
      m_priority(priority), m_timing(std::move(timing))
{
}

// Defined here because the unique_ptr can destroy Io only where its type is complete.
Proxy::~Proxy() = default;

Proxy::Clock::time_point Proxy::now() const
{
    // An injected clock affects only the ages computed from m_stamp; the timers still wait in real
    // time.
    return m_timing.now ? m_timing.now() : Clock::now();
}

void Proxy::start()
{
    // Runs on the relay thread, which owns the registry. If terminate came first, the relay
    // neither registers nor connects.
    asio::post(m_loop.context, [self = shared_from_this()] {
        if (self->m_terminated) return;
        self->m_loop.proxies.insert(self);
        self->check();
    });
}

void Proxy::terminate()
{
    // The exchange lets one caller through, so the shutdown below is posted once even when
    // terminate is called again.
    if (m_terminated.exchange(true)) return;
    asio::post(m_loop.context, [self = shared_from_this()] {
        self->m_loop.proxies.erase(self);
        self->m_io->timer.cancel();
        if (!self->m_writing) return self->disconnect();
        // The sessions that ended just before queued their close-session frames: they go out first,
        // within a grace period, so a relay that stopped reading cannot hold the end up.
        self->m_closing = true;
        // The check timer is free to measure the grace period, since no check arms it again after
        // termination.
        self->m_io->timer.expires_after(CloseGrace);
        self->m_io->timer.async_wait([self, attempt = self->m_attempt](const error_code& error) {
            // If the queue drained or the connection failed in the meantime, disconnect has moved
            // the attempt on and nothing is left to close.
            if (!error && self->isCurrent(attempt)) self->disconnect();
        });
    });
}

// ---------------------------------------------------------------- the check

void Proxy::check()
{
    // A check already queued when terminate cancelled the timer ends here, leaving the timer to
    // the grace period.
    if (m_terminated) return;
    // Not used in Idle, where before the first connect the stamp is still the clock's epoch.
    const auto age = int32(std::chrono::duration_cast<std::chrono::milliseconds>(now() - m_stamp).count());
    switch (m_state) {
    case Idle:
        connect();
        break;
    case Connecting:
        if (age > ConnectTimeoutMs) disconnect();
        break;
    case Connected:
    case Ready: {
        // The 49 ms of slack below let a check arriving just short of the limit count: a ready
        // relay is dropped from 7451 ms without a pong, a connected one from 12451 ms. With checks
        // 2.5 s apart that is about the third and the fifth check after the ping.
        const int limit = m_state == Ready ? ReadyPingTimeoutMs : ConnectedPingTimeoutMs;
        if (m_pingPending && int64(age) + 49 >= limit)
            disconnect();
        else if (!m_pingPending && m_state == Ready)
            ping();
        break;
    }
    }
    armCheck();
}

void Proxy::armCheck()
{
    // Setting a new expiry cancels a wait still pending, and its handler then gets an error and
    // stops, so only one chain of checks runs.
    m_io->timer.expires_after(m_timing.checkInterval);
    m_io->timer.async_wait([self = shared_from_this()](const error_code& error) {
        if (!error) self->check();
    });
}

// ---------------------------------------------------------------- connecting

void Proxy::connect()
{
    // Frames left from the previous connection, including one whose write failed, must not reach
    // the new one.
    m_io->queue.clear();
    m_writing = false;
    ++m_connections;
    m_state = Connecting;
    m_sessions = 0;
    m_pingPending = false;
    const uint64 attempt = ++m_attempt;
    // The connect time-out bounds the name lookup too.
    m_stamp = now();
    m_io->resolver.emplace(m_loop.context);
    // Port "http" only makes the lookup succeed; the relay's own port replaces it. One that cannot start
    // counts as a failed lookup.
    startLookup(
        *m_io->resolver, m_host, "http",
        [self = shared_from_this(), attempt](const error_code& error, tcp::resolver::results_type results) {
            if (!self->isCurrent(attempt)) return;
            self->m_io->results = std::move(results);
            self->onResolve(error);
        },
        [this](const error_code& error) { onResolve(error); });
}

void Proxy::onResolve(const error_code& error)
{
    tcp::endpoint endpoint;
    if (error || m_io->results.empty()) {
        error_code parseError;
        // A failed lookup still succeeds for a host written as an IPv4 literal. With any other
        // host the relay goes back to Idle, and the next check tries again.
        const auto address = asio::ip::make_address_v4(m_host, parseError);
        if (parseError) {
            m_state = Idle;
            return;
        }
        endpoint.address(address);
    } else {
        endpoint = m_io->results.begin()->endpoint(); // the first address only
    }
    m_io->results = {};
    endpoint.port(m_port);
    {
        // The getters read this string on the logic thread, and unlike the counters it cannot be
        // an atomic.
        std::lock_guard lock(m_addressMutex);
        m_address = endpoint.address().to_string();
    }
    m_io->socket = tcp::socket(m_loop.context);
    // Restarts the time-out, so the TCP connect gets its own 12450 ms, whatever the lookup used
    // up.
    m_stamp = now();
    m_io->socket.async_connect(endpoint, [self = shared_from_this(), attempt = m_attempt](const error_code& error) {
        if (self->isCurrent(attempt)) self->onConnect(error);
    });
}

void Proxy::onConnect(const error_code& error)
{
    if (error) {
        m_state = Idle;
        return;
    }
    // The options are best effort: a refused one leaves the connection usable. no_delay sends
    // small frames without waiting to merge them.
    error_code ignored;
    m_io->socket.set_option(tcp::no_delay(true), ignored);
    m_io->socket.set_option(asio::socket_base::send_buffer_size(SocketBufferSize), ignored);
    m_io->socket.set_option(asio::socket_base::receive_buffer_size(SocketBufferSize), ignored);
    // Frames handed over while connecting were meant for the lost connection's sessions.
    m_io->queue.clear();
    // Set before ping, because send starts a write only in Connected or Ready; otherwise the ping
    // would stay in the queue and no pong would come.
    m_state = Connected;
    readHeader();
    ping();
}

void Proxy::disconnect()
{
    // Makes the handlers of this connection stale before the close completes them with an error.
    // Since onSent will not run for them, m_writing is cleared here. Reconnecting is left to the
    // next check.
    ++m_attempt;
    error_code ignored;
    m_io->socket.close(ignored);
    m_writing = false;
    m_state = Idle;
    m_roundTrip = LostRoundTrip;
}

// ---------------------------------------------------------------- pings

void Proxy::ping()
{
    // Stays set until onPong, so check sends no second ping that would move the stamp and shorten
    // the measured round trip.
    m_pingPending = true;
    m_stamp = now();
    send(relay::pingFrame(g_clientId, m_roundTrip));
}

void Proxy::onPong()
{
    // Also without a ping pending: the time since the last stamp is the round trip then.
    if (m_state == Connected) m_state = Ready;
    m_pingPending = false;
    m_roundTrip = uint32(std::chrono::duration_cast<std::chrono::milliseconds>(now() - m_stamp).count());
}

// ---------------------------------------------------------------- reading

void Proxy::readHeader()
{
    asio::async_read(m_io->socket, asio::buffer(m_io->buffer.data(), relay::LengthSize),
                     [self = shared_from_this(), attempt = m_attempt](const error_code& error, size_t bytes) {
                         if (self->isCurrent(attempt)) self->onHeader(error, bytes);
                     });
}

void Proxy::onHeader(const error_code& error, size_t bytes)
{
    if (error || bytes != relay::LengthSize) return disconnect();
    ++m_framesIn;
    m_bytesIn += uint32(relay::LengthSize);
    // A 16-bit length is at most 65535, the size of the buffer, so the body fits. It is copied out
    // first, as the body overwrites the field.
    const uint16 length = relay::readLength(m_io->buffer.data());
    if (length < relay::HeaderSize) return disconnect();
    asio::async_read(m_io->socket, asio::buffer(m_io->buffer.data(), length),
                     [self = shared_from_this(), attempt = m_attempt](const error_code& error, size_t bytes) {
                         if (self->isCurrent(attempt)) self->onPacket(error, bytes);
                     });
}

void Proxy::onPacket(const error_code& error, size_t bytes)
{
    // Taken apart before the next read, which may fill the buffer at once.
    const auto frame = error ? std::nullopt : relay::readFrame(m_io->buffer.data(), bytes);
    // A read error and a body that cannot be parsed end the connection alike.
    if (!frame) return disconnect();
    m_bytesIn += uint32(bytes);
    if (frame->kind == relay::FrameKind::Pong) {
        readHeader();
        return onPong();
    }
    // The registry does not keep sessions alive, hence the lock. A frame for an unknown or
    // vanished session is skipped and reading goes on.
    const auto it = m_loop.sessions.find(frame->sessionId);
    const auto session = it == m_loop.sessions.end() ? nullptr : it->second.lock();
    if (session && frame->kind == relay::FrameKind::SessionEnded)
        session->terminate(asio::error::eof);
    else if (session && frame->gameFrame)
        session->onProxyPacket(frame->packetNumber, frame->acknowledgement, frame->gameFrame);
    readHeader();
}

// ---------------------------------------------------------------- writing

void Proxy::send(const SharedBytes& frame)
{
    m_io->queue.push_back(frame);
    if (!m_writing && (m_state == Connected || m_state == Ready)) writeFront();
}

void Proxy::writeFront()
{
    // Blocks a second async_write until onSent, as overlapping writes on one socket could mix the
    // bytes of two frames.
    m_writing = true;
    // The write holds its frame: a new attempt may drop the queue before the write has completed.
    const SharedBytes& frame = m_io->queue.front();
    asio::async_write(m_io->socket, asio::buffer(*frame),
                      [self = shared_from_this(), attempt = m_attempt, frame](const error_code& error, size_t bytes) {
                          if (self->isCurrent(attempt)) self->onSent(error, bytes);
                      });
}

void Proxy::onSent(const error_code& error, size_t bytes)
{
    m_writing = false;
    // The frame stays at the front until the next attempt drops the queue.
    if (error) return disconnect();
    m_bytesOut += uint32(bytes);
    ++m_framesOut;
    // The front is the frame just written, because send only appends and handlers of older
    // attempts never get here.
    m_io->queue.pop_front();
    if (!m_io->queue.empty()) {
        writeFront();
    } else if (m_closing) {
        // The last queued frame is out, so the relay closes at once instead of waiting for the
        // grace period.
        m_io->timer.cancel();
        disconnect();
    }
}

void Proxy::addSession(uint32 sessionId, uint16 port)
{
    send(relay::openSessionFrame(sessionId, port));
    ++m_sessions;
}

void Proxy::removeSession(uint32 sessionId)
{
    send(relay::closeSessionFrame(sessionId));
    --m_sessions;
}

// ---------------------------------------------------------------- statistics

std::string Proxy::getKey() const
{
    return m_host + ":" + std::to_string(m_port);
}

std::string Proxy::getDebugInfo() const
{
    std::string address;
    {
        std::lock_guard lock(m_addressMutex);
        address = m_address;
    }
    // The signed casts make a wrapped score readable: a round trip of 15 with priority -20 prints
    // as -5.
    return stdext::format("P: %d RP: %d In: %u (%u)  Out: %u (%u) Conns: %u Sess: %u R: %s", int32(getScore()),
                          int32(uint32(m_roundTrip)), uint32(m_framesIn), uint32(m_bytesIn), uint32(m_framesOut),
                          uint32(m_bytesOut), uint32(m_connections), uint32(m_sessions), address);
}
