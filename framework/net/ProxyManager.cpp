#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <deque>
#include <framework/stdext/Logger.h>
#include <framework/net/ProxyManager.h>
#include <framework/stdext/format.h>
#include <map>
#include <optional>

namespace asio = boost::asio;
using boost::system::error_code;

ProxyManager g_proxy;

struct ProxyManager::Session
{
    Session(asio::io_context& context, uint16 port, const RecvCallback& recv, const DisconnectCallback& disconnect)
        : port(port), recv(recv), disconnect(disconnect), idleTimer(context)
    {
    }

    uint16 port; // of the game server, for the relays
    RecvCallback recv;
    DisconnectCallback disconnect;
    asio::steady_timer idleTimer;    // nothing from the server for this long ends the session
    std::deque<SharedBytes> waiting; // frames no relay has carried yet
};

struct ProxyManager::Loop
{
    using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

    asio::io_context context;
    std::optional<WorkGuard> workGuard;
    std::map<uint32, std::unique_ptr<Session>> sessions; // relay thread only
};

ProxyManager::ProxyManager(std::chrono::milliseconds sessionTimeout)
    : m_loop(std::make_unique<Loop>()), m_sessionTimeout(sessionTimeout)
{
    m_loop->workGuard.emplace(m_loop->context.get_executor());
}

ProxyManager::~ProxyManager()
{
    // A thread left running would end the process from std::thread's destructor.
    terminate();
}

void ProxyManager::init()
{
    if (m_initialized) return;
    m_initialized = true;
    if (!m_loop->workGuard) {
        // Started again after a terminate: the loop ran out of work and must be re-armed.
        m_loop->context.restart();
        m_loop->workGuard.emplace(m_loop->context.get_executor());
    }
    m_thread = std::thread([loop = m_loop.get()] { loop->context.run(); });
}

void ProxyManager::terminate()
{
    if (!m_initialized) return;
    m_initialized = false;
    clear();
    m_loop->workGuard.reset();
    if (m_thread.joinable()) m_thread.join();
}

void ProxyManager::clear()
{
    asio::post(m_loop->context, [this] {
        while (!m_loop->sessions.empty())
            endSession(m_loop->sessions.begin()->first, asio::error::eof);
    });
}

// ---------------------------------------------------------------- sessions

bool ProxyManager::isActive()
{
    return false; // the relay list is empty until relays can be added
}

uint32 ProxyManager::addSession(uint16 port, const RecvCallback& recv, const DisconnectCallback& disconnect)
{
    uint32 sessionId = ++m_lastSessionId;
    if (sessionId == 0) sessionId = ++m_lastSessionId; // 0 means "not relayed" to the protocol
    asio::post(m_loop->context, [this, sessionId, port, recv, disconnect] {
        auto session = std::make_unique<Session>(m_loop->context, port, recv, disconnect);
        session->idleTimer.expires_after(m_sessionTimeout);
        session->idleTimer.async_wait([this, sessionId](const error_code& error) {
            if (!error) endSession(sessionId, asio::error::timed_out);
        });
        m_loop->sessions.emplace(sessionId, std::move(session));
    });
    return sessionId;
}

void ProxyManager::removeSession(uint32 sessionId)
{
    asio::post(m_loop->context, [this, sessionId] { endSession(sessionId, asio::error::eof); });
}

void ProxyManager::send(uint32 sessionId, const SharedBytes& data)
{
    asio::post(m_loop->context, [this, sessionId, data] {
        const auto it = m_loop->sessions.find(sessionId);
        if (it == m_loop->sessions.end()) return;
        if (!data || data->empty() || data->size() > MaxMessageSize) return endSession(sessionId, asio::error::eof);
        it->second->waiting.push_back(data);
    });
}

void ProxyManager::endSession(uint32 sessionId, const error_code& error)
{
    const auto it = m_loop->sessions.find(sessionId);
    if (it == m_loop->sessions.end()) return;
    std::unique_ptr<Session> session = std::move(it->second);
    m_loop->sessions.erase(it);
    session->idleTimer.cancel();
    if (!session->disconnect) return;
    // An exception must not end the relay thread (and with it the process).
    try {
        session->disconnect(error);
    } catch (const std::exception& e) {
        g_logger.error(stdext::format("relay session %d disconnect callback failed: %s", sessionId, e.what()));
    }
}
