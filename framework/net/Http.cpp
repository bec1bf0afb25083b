#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <framework/core/EventDispatcher.h>
#include <framework/net/Http.h>
#include <framework/net/HttpSession.h>
#include <framework/net/WebsocketSession.h>
#include <framework/resources/Crypt.h>
#include <framework/resources/ResourceManager.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <framework/stdext/program_threads.h>
#include <framework/stdext/timing.h>
#include <limits>
#include <optional>

Http g_http;

namespace {

// Setting "VELORIX_HTTPS_VERIFY" (environment, read at init), on by default: "0" makes HTTPS requests
// accept any certificate, for an operator who knowingly talks to a legacy server whose certificate
// cannot pass. Anything else keeps the checks of the peer's chain and host name.
bool certificateVerificationSetting()
{
    const char* value = std::getenv("VELORIX_HTTPS_VERIFY");
    return !value || std::strcmp(value, "0") != 0;
}

// Calls a field of the Lua table g_http and drops what it returns.
template<typename... T> void callScripts(const char* field, const T&... args)
{
    g_lua.pop(g_lua.callGlobalField("g_http", field, args...));
}

std::string responseText(const HttpResultPtr& result)
{
    return std::string(result->response.begin(), result->response.end());
}

std::string stripLeadingSlash(std::string path)
{
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    return path;
}

} // namespace

struct Http::Loop
{
    using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

    boost::asio::io_context context;
    std::optional<WorkGuard> workGuard;
    std::map<int32, HttpResultPtr> operations;       // a WebSocket's stays until shut-down
    std::map<int32, WebsocketSessionPtr> websockets; // until their close report
    // Shared by every download: each report measures from the last report of any of them.
    int32 speed = 0;
    int64 lastSpeedUpdate = 0;
};

struct Http::Request
{
    enum Kind
    {
        Get,
        Post,
        Download
    } kind;
    int32 id;
    std::string url;
    std::string postData;
    std::string path;
    HttpSessionSettings settings;
};

Http::Http() : m_loop(std::make_unique<Loop>()), m_bodyLimit(HttpSessionSettings::kBodyLimit) {}

Http::~Http()
{
    // Only reached running when the process ends without shutting down; other globals may be gone, so
    // only the thread is stopped (a joinable std::thread would end the process).
    if (!m_running) return;
    m_loop->workGuard.reset();
    m_loop->context.stop();
    if (m_thread.joinable()) m_thread.join();
}

void Http::init()
{
    if (m_running) return;
    m_running = true;
    m_verifyCertificates = certificateVerificationSetting();
    m_loop->workGuard.emplace(m_loop->context.get_executor());
    m_thread = std::thread([loop = m_loop.get()] {
        prepareThreadForFaults();
        // A failing handler must not end the thread that every later request needs.
        for (;;) {
            try {
                loop->context.run();
                return;
            } catch (const std::exception& e) {
                g_logger.error(stdext::format("HTTP client: %s", e.what()));
            }
        }
    });

    g_resources.setDownloadLookup([this](const std::string& name) -> ResourceManager::DownloadBytes {
        const HttpResultPtr result = getFile(name);
        if (!result) return nullptr;
        // The bytes live as long as the record: a reader keeps it even once a new download replaces it.
        return ResourceManager::DownloadBytes(&result->response, [result](const ResourceManager::ByteVector*) {});
    });
}

void Http::terminate()
{
    if (!m_running) return;
    m_running = false;
    g_resources.setDownloadLookup({});

    // The records belong to the client's thread: it marks them itself and stops its loop in the same
    // task, so no step of a request runs, and reports, after the marking.
    boost::asio::post(m_loop->context, [this] {
        // Each close report takes its WebSocket out of the table: the walk goes over a copy.
        const auto websockets = m_loop->websockets;
        for (const auto& [id, session] : websockets)
            session->close();
        for (const auto& [id, result] : m_loop->operations)
            result->canceled = true;
        m_loop->workGuard.reset();
        m_loop->context.stop();
    });
    m_thread.join();
    // A fresh loop: the requests still in flight go with the old one, without a report.
    m_loop = std::make_unique<Loop>();
}

int Http::get(const std::string& url, int timeout)
{
    return startRequest({Request::Get, 0, url, {}, {}, {{}, timeout}});
}

int Http::post(const std::string& url, const std::string& data, int timeout, bool isJson)
{
    if (data.empty()) {
        g_logger.error(stdext::format("Invalid post request for %s, empty data, use get instead", url));
        return -1;
    }
    return startRequest({Request::Post, 0, url, data, {}, {{}, timeout, isJson}});
}

int Http::download(const std::string& url, const std::string& path, int timeout)
{
    return startRequest({Request::Download, 0, url, {}, path, {{}, timeout}});
}

int Http::startRequest(Request request)
{
    const int32 id = request.id = m_nextOperationId++;
    // The logic thread's settings travel with the task, so the client's thread never reads them.
    request.settings.agent = m_userAgent;
    if (request.settings.timeout == 0) request.settings.timeout = kDefaultTimeout;
    request.settings.verifyCertificates = m_verifyCertificates;
    request.settings.bodyLimit = m_bodyLimit;
    boost::asio::post(m_loop->context, [this, request = std::move(request)] { runRequest(request); });
    return id;
}

void Http::runRequest(const Request& request)
{
    const HttpResultPtr result = stdext::make_shared_object<HttpResult>();
    result->url = request.url;
    result->operationId = request.id;
    result->postData = request.postData;
    m_loop->operations[request.id] = result;

    HttpSession::Callback callback;
    if (request.kind == Request::Download)
        callback = [this, path = request.path](const HttpResultPtr& r) { reportDownload(r, path); };
    else
        callback = [this, post = request.kind == Request::Post](const HttpResultPtr& r) { reportGet(r, post); };
    HttpSession::create(m_loop->context, request.url, request.settings, result, std::move(callback))->start();
}

void Http::reportGet(const HttpResultPtr& result, bool post)
{
    const bool finished = result->finished;
    g_dispatcher.addEvent(post ? "Http::onPost" : "Http::onGet", [result, finished, post] {
        if (finished)
            callScripts(post ? "onPost" : "onGet", result->operationId, result->url, result->error,
                        responseText(result));
        else
            callScripts(post ? "onPostProgress" : "onGetProgress", result->operationId, result->url,
                        result->progress.load());
    });
    if (finished) m_loop->operations.erase(result->operationId);
}

int32 Http::downloadSpeed(int32 size, int64 elapsedMicros)
{
    const uint64 elapsed = static_cast<uint64>(std::max<int64>(elapsedMicros, 0)) + 1;
    const uint64 speed = static_cast<uint64>(std::max(size, 0)) * 10 / elapsed;
    return static_cast<int32>(std::min<uint64>(speed, std::numeric_limits<int32>::max()));
}

void Http::reportDownload(const HttpResultPtr& result, const std::string& path)
{
    Loop& loop = *m_loop;
    const int64 now = stdext::micros();
    loop.speed = downloadSpeed(result->size, now - loop.lastSpeedUpdate);
    loop.lastSpeedUpdate = now;

    if (!result->finished) {
        g_dispatcher.addEvent("Http::onDownloadProgress", [result, speed = loop.speed] {
            callScripts("onDownloadProgress", result->operationId, result->url, result->progress.load(), speed);
        });
        return;
    }
    const std::string checksum = g_crypt.crc32Bytes(result->response.data(), result->response.size(), false);
    g_dispatcher.addEvent("Http::onDownload", [this, result, path, checksum] {
        // A failed download leaves an earlier one of the same path in place.
        if (result->error.empty()) addDownload(path, result);
        callScripts("onDownload", result->operationId, result->url, result->error, path, checksum);
    });
    m_loop->operations.erase(result->operationId);
}

int Http::ws(const std::string& url, int timeout)
{
    const int32 id = m_nextOperationId++;
    const WebsocketSettings settings{m_userAgent, timeout == 0 ? kDefaultTimeout : timeout, m_verifyCertificates};
    boost::asio::post(m_loop->context, [this, id, url, settings] { runWebsocket(id, url, settings); });
    return id;
}

void Http::runWebsocket(int32 id, const std::string& url, const WebsocketSettings& settings)
{
    const HttpResultPtr result = stdext::make_shared_object<HttpResult>();
    result->url = url;
    result->operationId = id;
    m_loop->operations[id] = result;
    const WebsocketSessionPtr session =
        WebsocketSession::create(m_loop->context, url, settings, result, [this, result](auto type, auto text) {
            reportWebsocket(result, type, std::move(text));
        });
    m_loop->websockets[id] = session;
    session->start();
}

void Http::reportWebsocket(const HttpResultPtr& result, WebsocketCallbackType type, std::string text)
{
    g_dispatcher.addEvent("Http::ws", [result, type, text = std::move(text)] {
        static constexpr const char* fields[] = {"onWsOpen", "onWsMessage", "onWsError", "onWsClose"};
        if (type >= WEBSOCKET_OPEN && type <= WEBSOCKET_CLOSE) callScripts(fields[type], result->operationId, text);
    });
    if (type == WEBSOCKET_CLOSE) m_loop->websockets.erase(result->operationId);
}

bool Http::wsSend(int id, const std::string& message)
{
    boost::asio::post(m_loop->context, [this, id, message]() mutable {
        const auto it = m_loop->websockets.find(id);
        if (it != m_loop->websockets.end()) it->second->send(std::move(message));
    });
    return true;
}

bool Http::cancel(int id)
{
    boost::asio::post(m_loop->context, [this, id] {
        if (const auto ws = m_loop->websockets.find(id); ws != m_loop->websockets.end()) {
            // Its close report takes it out of the table.
            const WebsocketSessionPtr session = ws->second;
            session->close();
        }
        const auto it = m_loop->operations.find(id);
        if (it == m_loop->operations.end() || it->second->canceled) return;
        const HttpResultPtr result = it->second;
        result->canceled = true;
        if (const std::shared_ptr<HttpSession> session = result->httpSession.lock()) session->onError("canceled", "");
    });
    return true;
}

bool Http::wsClose(int id)
{
    return cancel(id);
}

void Http::setUserAgent(const std::string& userAgent)
{
    if (userAgent.find_first_of("\r\n") != std::string::npos)
        throw stdext::exception("the user agent holds a line break (CR or LF), which no header value may");
    // A longer value cannot be written into a request: every later one would fail on the client's thread.
    if (userAgent.size() > HttpSessionSettings::kFieldValueLimit)
        throw stdext::exception(
            stdext::format("the user agent is %zu bytes long, more than a header value may hold (%zu)",
                           userAgent.size(), HttpSessionSettings::kFieldValueLimit));
    m_userAgent = userAgent;
}

void Http::setBodyLimit(uint64 limit)
{
    m_bodyLimit = std::min(limit, HttpSessionSettings::kBodyLimit);
}

HttpResultPtr Http::getFile(std::string path)
{
    const std::string name = stripLeadingSlash(std::move(path));
    std::lock_guard lock(m_downloadsMutex);
    const auto it = m_downloads.find(name);
    return it != m_downloads.end() ? it->second : HttpResultPtr();
}

void Http::addDownload(std::string path, const HttpResultPtr& result)
{
    std::string name = stripLeadingSlash(std::move(path));
    HttpResultPtr replaced;
    std::lock_guard lock(m_downloadsMutex);
    // The record replaced is let go of after the lock, with its bytes.
    replaced = std::exchange(m_downloads[std::move(name)], result);
}
