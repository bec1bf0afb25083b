#include <framework/net/ProxyManager.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <optional>

ProxyManager g_proxy;

struct ProxyManager::Loop
{
    using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

    boost::asio::io_context context;
    std::optional<WorkGuard> workGuard;
};

ProxyManager::ProxyManager() : m_loop(std::make_unique<Loop>())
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
    if (m_initialized)
        return;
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
    if (!m_initialized)
        return;
    m_initialized = false;
    clear();
    m_loop->workGuard.reset();
    if (m_thread.joinable())
        m_thread.join();
}

void ProxyManager::clear() {}
