#pragma once

// One WebSocket connection of the HTTP client ("ws", or "wss" over TLS): splits the URL, resolves,
// connects, performs the opening handshake, then reads messages one after the other and writes the
// queued text messages one at a time until it fails or is closed.
// Thread: everything runs on the client's thread inside its event loop. A session lives while the
// client's table or one of its asynchronous steps holds it. It reports through its callback: open once,
// each message, at most one error, and the close report last.
#include <framework/net/Http.h>
#include <functional>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

enum WebsocketCallbackType : int32
{
    WEBSOCKET_OPEN = 0,
    WEBSOCKET_MESSAGE = 1,
    WEBSOCKET_ERROR = 2,
    WEBSOCKET_CLOSE = 3
};

struct WebsocketSettings
{
    static constexpr size_t kMessageLimit = 16 * 1024 * 1024;

    std::string agent; // kept with the session; the handshake does not send it
    int timeout = 5;   // seconds without a message received
    bool verifyCertificates = true;
};

class WebsocketSession
{
public:
    using Callback = std::function<void(WebsocketCallbackType, std::string)>;

    static std::shared_ptr<WebsocketSession> create(boost::asio::io_context& ioContext, std::string url,
                                                    const WebsocketSettings& settings, HttpResultPtr result,
                                                    Callback callback);
    virtual ~WebsocketSession() = default;

    virtual void start() = 0;
    // Queues a text message; written once the handshake completed, after those queued before it.
    // Dropped once the session is closed.
    virtual void send(std::string message) = 0;
    // Reports the close once and closes the connection with the normal close code.
    virtual void close() = 0;
    // Reports `message` (and " (detail)") unless a failure was reported or the session closed, then
    // closes it.
    virtual void onError(const std::string& message, const std::string& detail) = 0;
};
using WebsocketSessionPtr = std::shared_ptr<WebsocketSession>;
