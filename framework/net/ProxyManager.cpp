/*
 * Runs one network loop on its own thread and passes the logic thread's requests to the relays and
 * sessions living on it. The lists here hold weak references, so a lookup locks each entry first,
 * and removals sweep out expired ones on the way. A work guard keeps the loop running while it is
 * idle; shutting down ends sessions, then relays, then drops the guard and joins the thread. After
 * that, init can start the loop again.
 */
#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <framework/net/Proxy.h>
#include <framework/net/ProxyManager.h>
#include <framework/net/RelayLoop.h>
#include <framework/net/Session.h>
#include <framework/stdext/program_threads.h>
#include <optional>

namespace asio = boost::asio;

ProxyManager g_proxy;

// The context comes first because relay and workGuard refer to it, and members are destroyed in
// reverse order. The hint of 1 says that a single thread runs it.
struct ProxyManager::Loop
{
    asio::io_context context{1};
    RelayLoop relay{context};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> workGuard;
};

ProxyManager::ProxyManager(RelayTiming timing) : m_loop(std::make_unique<Loop>()), m_timing(std::move(timing))
{
    // Armed here so that the first init can tell a fresh loop from one that a terminate has
    // drained.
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
    // The raw pointer stays valid because the destructor joins the thread before m_loop is
    // destroyed.
    m_thread = std::thread([loop = m_loop.get()] {
        prepareThreadForFaults();
        loop->context.run();
    });
}

void ProxyManager::terminate()
{
    if (!m_initialized) return;
    m_initialized = false;
    // Comes before the guard is dropped, so the loop is still running when the endings are posted
    // to it. The join then waits for them, which can take the relays' close grace of 2 s.
    clear();
    m_loop->workGuard.reset();
    if (m_thread.joinable()) m_thread.join();
}

// ---------------------------------------------------------------- relays

void ProxyManager::addProxy(const std::string& host, uint16 port, int priority)
{
    // An existing relay stays as it is, priority included. Hosts compare as text, so a name and
    // its address count as two relays.
    for (const auto& entry : m_proxies)
        if (const ProxyPtr proxy = entry.lock(); proxy && proxy->getHost() == host && proxy->getPort() == port) return;
    auto proxy = std::make_shared<Proxy>(m_loop->relay, host, port, priority, m_timing.proxy);
    proxy->start();
    // The list does not keep the relay alive: the handler posted by start holds a reference, and
    // later its pending timer does.
    m_proxies.push_back(proxy);
}

void ProxyManager::removeProxy(const std::string& host, uint16 port)
{
    std::erase_if(m_proxies, [&](const std::weak_ptr<Proxy>& entry) {
        const ProxyPtr proxy = entry.lock();
        if (!proxy) return true;
        if (proxy->getHost() != host || proxy->getPort() != port) return false;
        proxy->terminate();
        return true;
    });
}

void ProxyManager::clear()
{
    // Sessions end before relays, so that their close-session frames are already queued when a
    // relay decides whether to close at once or finish writing.
    for (const auto& entry : m_sessions)
        if (const SessionPtr session = entry.lock()) session->terminate(asio::error::eof);
    m_sessions.clear();
    for (const auto& entry : m_proxies)
        if (const ProxyPtr proxy = entry.lock()) proxy->terminate();
    m_proxies.clear();
}

void ProxyManager::setMaxActiveProxies(int count)
{
    m_maxActiveProxies = std::max(count, 1);
}

std::map<std::string, uint32> ProxyManager::getProxies()
{
    std::map<std::string, uint32> result;
    for (const auto& entry : m_proxies)
        if (const ProxyPtr proxy = entry.lock()) result[proxy->getKey()] = proxy->getRoundTrip();
    return result;
}

std::map<std::string, std::string> ProxyManager::getProxiesDebugInfo()
{
    std::map<std::string, std::string> result;
    for (const auto& entry : m_proxies)
        if (const ProxyPtr proxy = entry.lock()) result[proxy->getKey()] = proxy->getDebugInfo();
    return result;
}

int ProxyManager::getPing()
{
    // Zero means nothing found yet. Round trips of 0, 80 and 35 give 35; a lost relay counts with
    // its 5000, which wins only if no other is lower.
    uint32 lowest = 0;
    for (const auto& entry : m_proxies) {
        const ProxyPtr proxy = entry.lock();
        const uint32 roundTrip = proxy ? proxy->getRoundTrip() : 0;
        if (roundTrip != 0 && (lowest == 0 || roundTrip < lowest)) lowest = roundTrip;
    }
    return int(lowest);
}

// ---------------------------------------------------------------- sessions

bool ProxyManager::isActive()
{
    // Counts listed relays, not ready ones, so it is true even before the first connection stands.
    return !m_proxies.empty();
}

uint32 ProxyManager::addSession(uint16 port, const RecvCallback& recv, const DisconnectCallback& disconnect)
{
    // A protocol whose session the relay ended, or that timed out, may connect again without removing
    // it: the entries of ended sessions would pile up for as long as it keeps reconnecting.
    std::erase_if(m_sessions, [](const std::weak_ptr<Session>& entry) {
        const SessionPtr session = entry.lock();
        return !session || session->isTerminated();
    });
    auto session = std::make_shared<Session>(m_loop->relay, port, recv, disconnect, m_timing.session);
    // The limit is passed at the start, so a later setMaxActiveProxies leaves this session alone.
    session->start(m_maxActiveProxies);
    m_sessions.push_back(session);
    return session->getId();
}

void ProxyManager::removeSession(uint32 sessionId)
{
    std::erase_if(m_sessions, [&](const std::weak_ptr<Session>& entry) {
        const SessionPtr session = entry.lock();
        if (!session) return true;
        if (session->getId() != sessionId) return false;
        // Ends with end of file, the same reason a session gets when the relay closes it.
        session->terminate(asio::error::eof);
        return true;
    });
}

void ProxyManager::send(uint32 sessionId, const SharedBytes& data)
{
    // Data for an id no longer listed is dropped without notice to the caller.
    for (const auto& entry : m_sessions) {
        if (const SessionPtr session = entry.lock(); session && session->getId() == sessionId) {
            session->send(data);
            return;
        }
    }
}
