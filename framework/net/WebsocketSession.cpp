#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <framework/net/Deadline.h>
#include <framework/net/HttpSession.h>
#include <framework/net/TlsClient.h>
#include <framework/net/WebsocketSession.h>
#include <optional>
#include <type_traits>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

class BeastWebsocketSession final : public WebsocketSession, public std::enable_shared_from_this<BeastWebsocketSession>
{
    using PlainStream = websocket::stream<tcp::socket>;
    // Beast's TLS stream writes a frame's header and payload as one TLS record, where asio's writes
    // one record per buffer.
    using TlsStream = websocket::stream<beast::ssl_stream<tcp::socket>>;

public:
    BeastWebsocketSession(asio::io_context& ioContext, std::string url, const WebsocketSettings& settings,
                          HttpResultPtr result, Callback callback)
        : m_ioContext(ioContext), m_url(std::move(url)), m_settings(settings), m_result(std::move(result)),
          m_callback(std::move(callback)), m_resolver(ioContext), m_timer(ioContext),
          m_streambuf(WebsocketSettings::kMessageLimit)
    {
    }

    void start() override
    {
        const std::optional<HttpTarget> target = parseHttpTarget(m_url, "wss");
        if (!target) {
            asio::post(m_ioContext, [self = shared_from_this()] { self->onError("Invalid url", self->m_url); });
            return;
        }
        m_target = *target;
        waitForDeadline();

        if (m_target.tls) {
            m_sslContext.emplace(ssl::context::tlsv12_client);
            setUpTlsClient(*m_sslContext, m_target.domain, m_settings.verifyCertificates);
            m_sslWs.emplace(m_ioContext, *m_sslContext);
            if (!setTlsServerName(m_sslWs->next_layer().native_handle(), m_target.domain))
                return onError("WSS error", lastTlsError());
        } else {
            m_ws.emplace(m_ioContext);
        }
        withStream([](auto& ws) {
            ws.read_message_max(WebsocketSettings::kMessageLimit);
            // Each message goes out whole, as one final text frame.
            ws.auto_fragment(false);
            ws.text(true);
        });
        m_resolver.async_resolve(
            m_target.domain, std::to_string(m_target.port),
            [self = shared_from_this()](const error_code& ec, tcp::resolver::results_type results) {
                self->onResolve(ec, results);
            });
    }

    void send(std::string message) override
    {
        if (m_closed) return;
        const bool idle = m_result->connected && m_sendQueue.empty();
        m_sendQueue.push_back(std::move(message));
        if (idle) write();
    }

    void close() override
    {
        m_timer.cancel();
        if (!m_closed) {
            m_closed = true;
            m_callback(WEBSOCKET_CLOSE, {});
        }
        if (m_closing) return;
        m_closing = true;
        m_resolver.cancel();
        const bool open = withStream([](auto& ws) { return ws.is_open(); });
        if (!open) return shutDown();
        // A peer that never answers the close frame is cut off after the time-out.
        waitForDeadline();
        withStream([this](auto& ws) {
            ws.async_close(websocket::close_code::normal,
                           [self = shared_from_this()](const error_code&) { self->m_timer.cancel(); });
        });
    }

    void onError(const std::string& message, const std::string& detail) override
    {
        m_result->connected = false;
        if (!m_result->finished) {
            m_result->finished = true;
            if (!m_closed) m_callback(WEBSOCKET_ERROR, detail.empty() ? message : message + " (" + detail + ")");
        }
        close();
    }

private:
    // Runs `f` on the stream in use; a session that failed before making one has none.
    template<typename F> std::invoke_result_t<F, PlainStream&> withStream(F&& f)
    {
        if (m_sslWs) return f(*m_sslWs);
        if (m_ws) return f(*m_ws);
        return std::invoke_result_t<F, PlainStream&>();
    }

    void shutDown()
    {
        m_timer.cancel();
        m_resolver.cancel();
        withStream([](auto& ws) {
            error_code ignored;
            beast::get_lowest_layer(ws).close(ignored);
        });
    }

    void onResolve(const error_code& ec, const tcp::resolver::results_type& results)
    {
        if (m_closed) return;
        if (ec || results.empty()) return onError("resolve error", (ec ? ec : asio::error::host_not_found).message());
        // Only the first address is tried.
        tcp::endpoint endpoint = results.begin()->endpoint();
        endpoint.port(m_target.port);
        withStream([&](auto& ws) {
            beast::get_lowest_layer(ws).async_connect(
                endpoint, [self = shared_from_this()](const error_code& ec) { self->onConnect(ec); });
        });
    }

    void onConnect(const error_code& ec)
    {
        if (m_closed) return;
        if (ec) return onError("connection error", ec.message());
        if (!m_sslWs) return handshake();
        m_sslWs->next_layer().async_handshake(ssl::stream_base::client,
                                              [self = shared_from_this()](const error_code& ec) {
                                                  if (self->m_closed) return;
                                                  if (ec) return self->onError("WSS handshake error", ec.message());
                                                  self->handshake();
                                              });
    }

    void handshake()
    {
        // The host goes without its port.
        withStream([this](auto& ws) {
            ws.async_handshake(m_target.domain, m_target.query,
                               [self = shared_from_this()](const error_code& ec) { self->onHandshake(ec); });
        });
    }

    void onHandshake(const error_code& ec)
    {
        if (ec) return onError("handshake error", ec.message());
        if (m_closed) return;
        m_result->connected = true;
        m_callback(WEBSOCKET_OPEN, {});
        read();
        if (!m_sendQueue.empty()) write();
    }

    void read()
    {
        withStream([this](auto& ws) {
            ws.async_read(m_streambuf, [self = shared_from_this()](const error_code& ec, size_t) { self->onRead(ec); });
        });
    }

    void onRead(const error_code& ec)
    {
        if (m_result->canceled) return onError("canceled", ec.message());
        if (ec) return onError("read error", ec.message());
        if (m_closed) return;
        // Only messages received move the deadline; pings and what we send do not.
        waitForDeadline();
        const auto data = m_streambuf.cdata();
        m_callback(WEBSOCKET_MESSAGE, std::string(static_cast<const char*>(data.data()), data.size()));
        m_streambuf.clear();
        read();
    }

    void write()
    {
        withStream([this](auto& ws) {
            ws.async_write(asio::buffer(m_sendQueue.front()),
                           [self = shared_from_this()](const error_code& ec, size_t) { self->onWrite(ec); });
        });
    }

    void onWrite(const error_code& ec)
    {
        if (ec) return onError("send error", ec.message());
        m_sendQueue.pop_front();
        if (!m_closed && !m_sendQueue.empty()) write();
    }

    void waitForDeadline()
    {
        armDeadline(m_timer, m_settings.timeout, shared_from_this(), &BeastWebsocketSession::onDeadline);
    }

    void onDeadline()
    {
        if (m_closing) return shutDown();
        onError("timeout", "");
    }

    asio::io_context& m_ioContext;
    std::string m_url;
    WebsocketSettings m_settings;
    HttpResultPtr m_result;
    Callback m_callback;
    HttpTarget m_target;
    tcp::resolver m_resolver;
    asio::steady_timer m_timer;
    std::optional<ssl::context> m_sslContext;
    std::optional<PlainStream> m_ws;
    std::optional<TlsStream> m_sslWs;
    beast::flat_buffer m_streambuf;
    // The front message is being written while the queue is not empty.
    std::deque<std::string> m_sendQueue;
    bool m_closed = false;  // the close was reported
    bool m_closing = false; // the connection is being closed
};

} // namespace

std::shared_ptr<WebsocketSession> WebsocketSession::create(asio::io_context& ioContext, std::string url,
                                                           const WebsocketSettings& settings, HttpResultPtr result,
                                                           Callback callback)
{
    return std::make_shared<BeastWebsocketSession>(ioContext, std::move(url), settings, std::move(result),
                                                   std::move(callback));
}
