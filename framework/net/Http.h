#pragma once

// The HTTP client (g_http): its own thread runs a network event loop on which every request will run.
// init and terminate run on the main thread; getFile and the downloads belong to the logic thread.
// Requests and WebSockets arrive with the HTTP exchange; until then the thread runs an idle loop and
// the downloads map stays empty, so getFile finds nothing.
#include <framework/stdext/shared_object.h>
#include <framework/stdext/types.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The state of one operation; a finished download keeps its body in `response`.
class HttpResult : public stdext::shared_object
{
public:
    std::string url;
    int32 operationId = 0;
    int32 status = 0;
    int32 size = 0;
    int32 progress = 0;
    int32 redirects = 0;
    bool connected = false;
    bool finished = false;
    bool canceled = false;
    std::string postData;
    std::vector<uint8> response;
    std::string error;
};
using HttpResultPtr = stdext::shared_object_ptr<HttpResult>;

class Http
{
public:
    Http();
    ~Http();
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    // Starts the client's thread and lays the finished downloads over the resource layer's
    // "/downloads"; a second call does nothing.
    void init();
    // Cancels what is in flight, stops the loop and joins the thread; nothing when not running.
    void terminate();

    // The finished download filed under `path` (one leading "/" ignored), or null.
    HttpResultPtr getFile(std::string path);
    // Files a finished download (logic thread).
    void addDownload(std::string path, const HttpResultPtr& result);

    bool isRunning() const { return m_running; }

private:
    struct Loop;
    std::unique_ptr<Loop> m_loop;
    bool m_running = false;
    std::thread m_thread;
    std::map<std::string, HttpResultPtr> m_downloads;
};

extern Http g_http;
