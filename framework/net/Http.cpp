#include <framework/net/Http.h>

#include <framework/resources/ResourceManager.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <optional>

Http g_http;

struct Http::Loop
{
    using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

    boost::asio::io_context context;
    std::optional<WorkGuard> workGuard;
};

Http::Http() : m_loop(std::make_unique<Loop>()) {}

Http::~Http()
{
    // Only reached running when the process ends without shutting down; other globals may be gone, so
    // only the thread is stopped (a joinable std::thread would end the process).
    if (!m_running)
        return;
    m_loop->workGuard.reset();
    m_loop->context.stop();
    if (m_thread.joinable())
        m_thread.join();
}

void Http::init()
{
    if (m_running)
        return;
    m_running = true;
    m_loop->context.restart();
    m_loop->workGuard.emplace(m_loop->context.get_executor());
    m_thread = std::thread([loop = m_loop.get()] { loop->context.run(); });

    g_resources.setDownloadLookup([this](const std::string& name) -> const ResourceManager::ByteVector* {
        const HttpResultPtr result = getFile(name);
        return result ? &result->response : nullptr;
    });
}

void Http::terminate()
{
    if (!m_running)
        return;
    m_running = false;
    g_resources.setDownloadLookup({});
    m_loop->workGuard.reset();
    m_loop->context.stop();
    if (m_thread.joinable())
        m_thread.join();
}

HttpResultPtr Http::getFile(std::string path)
{
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    const auto it = m_downloads.find(path);
    return it != m_downloads.end() ? it->second : HttpResultPtr();
}

void Http::addDownload(std::string path, const HttpResultPtr& result)
{
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    m_downloads[path] = result;
}
