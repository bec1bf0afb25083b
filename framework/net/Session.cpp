#include <boost/asio/dispatch.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <framework/net/Proxy.h>
#include <framework/net/RelayFrame.h>
#include <framework/net/Session.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>
#include <framework/stdext/program_threads.h>
#include <thread>

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// A callback's exception must not end the relay thread, and with it the process.
template<typename F> void guarded(uint32 sessionId, const char* what, F&& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        g_logger.error(stdext::format("relay session %u %s callback failed: %s", sessionId, what, e.what()));
    }
}

} // namespace

struct Session::Timer
{
    explicit Timer(asio::io_context& context) : timer(context) {}
    asio::steady_timer timer;
};

void Session::HeldFrames::eraseBefore(std::map<uint32, SharedBytes>::iterator end)
{
    for (auto it = frames.begin(); it != end; it = frames.erase(it))
        bytes -= it->second->size();
}

Session::Session(RelayLoop& loop, uint16 port, RecvCallback recv, DisconnectCallback disconnect, SessionTiming timing)
    : m_loop(loop), m_timer(std::make_unique<Timer>(loop.context)), m_id(relay::newSessionId()), m_port(port),
      m_timing(std::move(timing)), m_recv(std::move(recv)), m_disconnect(std::move(disconnect))
{
}

Session::~Session()
{
    // The callbacks may hold the last reference to what they call into (a protocol, and through it a
    // game), whose end belongs to the logic thread, not to the relay thread that lets the session go.
    // Once the dispatcher has shut down (the program's end) they go here.
    if ((m_recv || m_disconnect) && std::this_thread::get_id() != g_dispatcherThreadId.load())
        postToLogicThread("Session::~Session", [recv = std::move(m_recv), disconnect = std::move(m_disconnect)] {});
}

Session::Clock::time_point Session::now() const
{
    return m_timing.now ? m_timing.now() : Clock::now();
}

void Session::start(int maxActive)
{
    asio::post(m_loop.context, [self = shared_from_this(), maxActive] {
        self->m_maxActive = maxActive;
        self->m_loop.sessions[self->m_id] = self;
        self->m_lastReceive = self->now();
        self->check();
    });
}

// ---------------------------------------------------------------- the check

void Session::check()
{
    if (m_terminated) return;
    if (now() - m_lastReceive > m_timing.timeout) return terminate(asio::error::timed_out); // 10060 to scripts
    selectProxies();
    m_timer->timer.expires_after(m_timing.checkInterval);
    m_timer->timer.async_wait([self = shared_from_this()](const error_code& error) {
        if (!error) self->check();
    });
}

void Session::selectProxies()
{
    // Relays terminated since the last check are gone from the registry: they carry nothing any more.
    std::erase_if(m_attached, [&](const auto& attached) { return !m_loop.proxies.count(attached.first); });

    ProxyPtr best, worst, candidate;
    for (const ProxyPtr& proxy : m_loop.proxies) {
        const uint32 score = proxy->getScore();
        if (!proxy->isReady()) {
            m_attached.erase(proxy);
        } else if (const auto it = m_attached.find(proxy); it != m_attached.end()) {
            // Lost and connected again since the last check, unseen.
            if (it->second != proxy->getConnections()) openOn(proxy);
            if (!best || score < best->getScore()) best = proxy;
            if (!worst || score > worst->getScore()) worst = proxy;
        } else if (!candidate || score < candidate->getScore()) {
            candidate = proxy;
        }
    }
    if (!candidate) return;
    // In 64 bits: a candidate near the top of the range must not wrap round to look best.
    const bool room = m_attached.size() != size_t(m_maxActive);
    const bool better = worst && worst != best && uint64(candidate->getScore()) + SwapMargin < worst->getScore();
    if (!room && !better) return;

    openOn(candidate);
    if (size_t(m_maxActive) < m_attached.size() && worst) {
        worst->removeSession(m_id);
        m_attached.erase(worst);
    }
}

void Session::openOn(const ProxyPtr& proxy)
{
    proxy->addSession(m_id, m_port);
    m_attached[proxy] = proxy->getConnections();
    for (const auto& [number, frame] : m_unacknowledged.frames)
        proxy->send(frame);
}

// ---------------------------------------------------------------- sending

void Session::send(const SharedBytes& message)
{
    if (!message || message->empty() || message->size() > relay::MaxPayloadSize) return terminate(asio::error::eof);
    asio::dispatch(m_loop.context, [self = shared_from_this(), message] { self->sendPacket(message); });
}

void Session::sendPacket(const SharedBytes& message)
{
    if (m_terminated) return;
    const uint32 number = m_nextOutgoing++;
    SharedBytes frame = relay::dataFrame(m_id, number, m_nextExpected - 1, message->data(), message->size());
    if (!m_unacknowledged.fits(frame)) return terminate(asio::error::eof);
    m_unacknowledged.bytes += frame->size();
    m_unacknowledged.frames.emplace(number, frame);
    for (const auto& [proxy, openedOn] : m_attached) {
        if (openedOn == proxy->getConnections())
            proxy->send(frame);
        else if (proxy->isReady())
            openOn(proxy); // the frame among the others
    }
}

// ---------------------------------------------------------------- receiving

void Session::onProxyPacket(uint32 packetNumber, uint32 acknowledgement, const SharedBytes& gameFrame)
{
    if (m_terminated || packetNumber < m_nextExpected) return; // a copy already delivered
    m_unacknowledged.eraseBefore(m_unacknowledged.frames.upper_bound(acknowledgement));
    m_lastReceive = now();
    if (m_received.frames.count(packetNumber)) return;
    // The frame that closes the gap goes out at once with those behind it: it is never held.
    if (packetNumber != m_nextExpected && !m_received.fits(gameFrame)) return terminate(asio::error::eof);
    m_received.bytes += gameFrame->size();
    m_received.frames.emplace(packetNumber, gameFrame);
    if (packetNumber != m_nextExpected) return; // waits for the gap before it
    auto it = m_received.frames.begin();
    for (; it != m_received.frames.end() && it->first == m_nextExpected && !m_terminated; ++it) {
        ++m_nextExpected;
        if (m_recv) guarded(m_id, "receive", [&] { m_recv(it->second); });
    }
    m_received.eraseBefore(it);
}

// ---------------------------------------------------------------- the end

void Session::terminate(const error_code& error)
{
    if (m_terminated.exchange(true)) return;
    asio::post(m_loop.context, [self = shared_from_this(), error] { self->onTerminate(error); });
}

void Session::onTerminate(const error_code& error)
{
    // Only this session's entry: a later session may have taken the id.
    const auto it = m_loop.sessions.find(m_id);
    if (it != m_loop.sessions.end() && it->second.lock().get() == this) m_loop.sessions.erase(it);
    if (m_disconnect) guarded(m_id, "disconnect", [&] { m_disconnect(error); });
    for (const auto& [proxy, openedOn] : m_attached)
        if (openedOn == proxy->getConnections()) proxy->removeSession(m_id);
    m_attached.clear();
    // Its handler lets the session go at once rather than at the next check.
    m_timer->timer.cancel();
}
