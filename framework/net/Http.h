#pragma once

// The HTTP client (g_http). Scripts start requests on the logic thread and get an id at once; each
// request runs on the client's own thread inside its network event loop, and its outcome comes back
// as a named event on g_dispatcher that calls an "on..." field of the Lua table g_http.
// Thread: init and terminate on the main thread; the starting calls, cancel, setUserAgent and
// addDownload on the logic thread. The operations in flight belong to the client's thread.
// Finished downloads are held in memory only, filed by their path without a leading "/"; getFile may
// be called from any thread (the render thread reads files too).
#include <atomic>
#include <framework/stdext/shared_object.h>
#include <framework/stdext/types.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HttpSession;
struct WebsocketSettings;
enum WebsocketCallbackType : int32;

// The state of one operation, written on the client's thread. What events read while the request
// runs is atomic; the rest is complete before the final event is posted and never changes after.
class HttpResult : public stdext::shared_object
{
public:
    std::string url;
    int32 operationId = 0;
    int32 status = 0;
    int32 size = 0; // Content-Length, 0 when absent
    std::atomic<int32> progress{0};
    int32 redirects = 0;
    std::atomic<bool> connected{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> canceled{false};
    std::string postData;
    std::vector<uint8> response;
    std::string error;
    std::weak_ptr<HttpSession> httpSession; // the session serving it now
};
using HttpResultPtr = stdext::shared_object_ptr<HttpResult>;

class Http
{
public:
    static constexpr int kDefaultTimeout = 5; // seconds, for a time-out of 0

    Http();
    ~Http();
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    // Starts the client's thread and lays the finished downloads over the resource layer's
    // "/downloads"; a second call does nothing.
    void init();
    // Marks what is in flight canceled on the client's thread, stops the loop and joins the thread;
    // requests still running are dropped without a report. Nothing when not running.
    void terminate();

    // Each returns the operation's id; timeouts are seconds.
    int get(const std::string& url, int timeout);
    // -1, without using up an id, for empty data.
    int post(const std::string& url, const std::string& data, int timeout, bool isJson);
    int download(const std::string& url, const std::string& path, int timeout);
    // Opens a WebSocket ("ws" or "wss"); its events come as "onWsOpen", "onWsMessage", "onWsError"
    // and, last, "onWsClose".
    int ws(const std::string& url, int timeout);
    // Queues a text message on the WebSocket; true, whatever the id.
    bool wsSend(int id, const std::string& message);
    // Closes the WebSocket, or ends the request with "canceled" unless it has finished; true,
    // whatever the id.
    bool cancel(int id);
    bool wsClose(int id);
    // A CR or LF would end the header line and start another, and a header value holds at most
    // HttpSessionSettings::kFieldValueLimit bytes: such a value throws stdext::exception and the agent
    // stays as it was.
    void setUserAgent(const std::string& userAgent);

    // The finished download filed under `path` (one leading "/" ignored), or null.
    HttpResultPtr getFile(std::string path);
    // Files a finished download, replacing one of the same path.
    void addDownload(std::string path, const HttpResultPtr& result);

    // The largest response body accepted from now on (at most the default of 512 MiB).
    void setBodyLimit(uint64 limit);
    bool isRunning() const { return m_running; }

    // A download's reported speed: its size times 10 over the microseconds since the last report, + 1
    // (about bytes per millisecond, as a report comes with each whole percent). Computed wide and
    // clamped to the 32-bit range: a 32-bit size times 10 wraps above about 205 MiB.
    static int32 downloadSpeed(int32 size, int64 elapsedMicros);

private:
    struct Loop;
    struct Request;
    int startRequest(Request request);
    void runRequest(const Request& request);                // client's thread
    void reportGet(const HttpResultPtr& result, bool post); // client's thread
    void reportDownload(const HttpResultPtr& result, const std::string& path);
    void runWebsocket(int32 id, const std::string& url, const WebsocketSettings& settings); // client's thread
    void reportWebsocket(const HttpResultPtr& result, WebsocketCallbackType type, std::string text);

    std::unique_ptr<Loop> m_loop;
    bool m_running = false;
    std::thread m_thread;

    // The logic thread's side.
    int32 m_nextOperationId = 1;
    std::string m_userAgent = "Mozilla/5.0";
    bool m_verifyCertificates = true;
    uint64 m_bodyLimit;
    std::mutex m_downloadsMutex;
    std::map<std::string, HttpResultPtr> m_downloads;
};

extern Http g_http;
