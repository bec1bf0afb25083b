#pragma once

// One HTTP/1.1 exchange of the HTTP client: splits the URL, resolves, connects, sets up TLS for
// "https", sends the request, reads the header and then the body piece by piece, follows redirects
// and ends the operation with the body or an error text in its HttpResult.
// Thread: everything runs on the client's thread inside its event loop. A session lives while one of
// its asynchronous steps is pending (each holds a shared pointer); the record only links it weakly.
// The callback gets the record for every progress change and once more with `finished` set.
#include <framework/net/Http.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace boost::asio {
class io_context;
}

// What every session of one operation (a redirect chain) shares besides the record.
struct HttpSessionSettings
{
    static constexpr uint64 kBodyLimit = 512ull * 1024 * 1024;
    static constexpr uint64 kHeaderLimit = 4ull * 1024 * 1024;
    static constexpr int kMaxRedirects = 9;
    // The longest value a request's header field can carry (the host, the user agent).
    static constexpr size_t kFieldValueLimit = 65533;

    std::string agent;
    int timeout = 5; // seconds
    bool isJson = false;
    bool verifyCertificates = true;
    uint64 bodyLimit = kBodyLimit;
};

// Where a URL points: the host, the port to connect to and the request target; TLS exactly when the
// scheme, in any case, is `tlsScheme` ("https" for requests, "wss" for WebSockets). Nothing for a URL
// without host or path, with a host holding a zero byte or too long for the "Host" field, or with a
// port that is no 16-bit number (a port of 0 stands for the scheme's own).
struct HttpTarget
{
    std::string domain;
    uint16 port = 0;
    bool tls = false;
    std::string query;
};
std::optional<HttpTarget> parseHttpTarget(const std::string& url, std::string_view tlsScheme = "https");

class HttpSession
{
public:
    using Callback = std::function<void(const HttpResultPtr&)>;

    static std::shared_ptr<HttpSession> create(boost::asio::io_context& ioContext, std::string url,
                                               const HttpSessionSettings& settings, HttpResultPtr result,
                                               Callback callback);
    virtual ~HttpSession() = default;

    virtual void start() = 0;
    // Ends the exchange with `message` (and " (detail)"), unless the operation already ended; closes
    // the connection without a TLS shutdown.
    virtual void onError(const std::string& message, const std::string& detail) = 0;
    // Ends the network activity without reporting anything.
    virtual void close() = 0;
};
using HttpSessionPtr = std::shared_ptr<HttpSession>;
