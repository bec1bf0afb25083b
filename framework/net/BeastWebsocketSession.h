#pragma once

// The WebSocket session of WebsocketSession::create, shared by the two sources that hold its
// operations: the opening handshake (WebsocketSession.cpp), the reads and writes of messages and the
// close (WebsocketSessionIo.cpp), so that neither instantiates all of Beast's WebSocket templates.
// Private to framework/net.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>
#include <framework/net/ByteStream.h>
#include <framework/net/Deadline.h>
#include <framework/net/HttpSession.h>
#include <framework/net/Lookup.h>
#include <framework/net/TlsClient.h>
#include <framework/net/WebsocketSession.h>
#include <new>
#include <optional>
#include <stdexcept>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// The buffer of one incoming message, whose growth beyond the memory at hand ends the read with an
// error: thrown as it is, it would leave the read's step, and the session would wait out its time-out.
// Beast turns the length error into an error of the read; the flag tells it from a full buffer.
class MessageBuffer : public beast::flat_buffer
{
public:
    using beast::flat_buffer::flat_buffer;

    mutable_buffers_type prepare(std::size_t n)
    {
        try {
            return beast::flat_buffer::prepare(n);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
            throw std::length_error("not enough memory for the message");
        }
    }

    bool outOfMemory = false;
};

class BeastWebsocketSession final : public WebsocketSession, public std::enable_shared_from_this<BeastWebsocketSession>
{
    // Plain or TLS: one stream type, so the WebSocket operations are instantiated once.
    using Stream = websocket::stream<ByteStream>;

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

        m_ws.emplace(m_ioContext);
        if (m_target.tls) {
            m_sslContext.emplace(ssl::context::tlsv12_client);
            setUpTlsClient(*m_sslContext, m_target.domain, m_settings.verifyCertificates);
            m_ws->next_layer().useTls(*m_sslContext);
            if (!setTlsServerName(m_ws->next_layer().tlsHandle(), m_target.domain))
                return onError("WSS error", lastTlsError());
        }
        m_ws->read_message_max(WebsocketSettings::kMessageLimit);
        // Each message goes out whole, as one final text frame.
        m_ws->auto_fragment(false);
        m_ws->text(true);
        startLookup(
            m_resolver, m_target.domain, std::to_string(m_target.port),
            [self = shared_from_this()](const error_code& ec, tcp::resolver::results_type results) {
                self->onResolve(ec, results);
            },
            [this](const error_code& ec) {
                asio::post(m_ioContext, [self = shared_from_this(), detail = ec.message()] {
                    if (!self->m_closed) self->onError("resolve error", detail);
                });
            });
    }

    void send(std::string message) override
    {
        if (m_closed) return;
        const bool idle = m_result->connected && m_sendQueue.empty();
        m_sendQueue.push_back(std::move(message));
        if (idle) write();
    }

    void close() override;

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
    void shutDown()
    {
        m_timer.cancel();
        m_resolver.cancel();
        // A session that failed before making its stream has none.
        if (!m_ws) return;
        error_code ignored;
        m_ws->next_layer().socket().close(ignored);
    }

    void onResolve(const error_code& ec, const tcp::resolver::results_type& results)
    {
        if (m_closed) return;
        if (ec || results.empty()) return onError("resolve error", (ec ? ec : asio::error::host_not_found).message());
        // Only the first address is tried.
        tcp::endpoint endpoint = results.begin()->endpoint();
        endpoint.port(m_target.port);
        m_ws->next_layer().socket().async_connect(
            endpoint, [self = shared_from_this()](const error_code& ec) { self->onConnect(ec); });
    }

    void onConnect(const error_code& ec)
    {
        if (m_closed) return;
        if (ec) return onError("connection error", ec.message());
        if (!m_ws->next_layer().isTls()) return handshake();
        m_ws->next_layer().asyncTlsHandshake(ByteStream::DoneHandler([self = shared_from_this()](const error_code& ec) {
            if (self->m_closed) return;
            if (ec) return self->onError("WSS handshake error", ec.message());
            self->handshake();
        }));
    }

    void handshake();

    void onHandshake(const error_code& ec)
    {
        if (ec) return onError("handshake error", ec.message());
        if (m_closed) return;
        m_result->connected = true;
        m_callback(WEBSOCKET_OPEN, {});
        read();
        if (!m_sendQueue.empty()) write();
    }

    void read();

    void onRead(const error_code& ec)
    {
        if (m_result->canceled) return onError("canceled", ec.message());
        if (ec) {
            const error_code cause =
                m_streambuf.outOfMemory ? make_error_code(boost::system::errc::not_enough_memory) : ec;
            return onError("read error", cause.message());
        }
        if (m_closed) return;
        // Only messages received move the deadline; pings and what we send do not.
        waitForDeadline();
        const auto data = m_streambuf.cdata();
        m_callback(WEBSOCKET_MESSAGE, std::string(static_cast<const char*>(data.data()), data.size()));
        m_streambuf.clear();
        read();
    }

    void write();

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
        if (m_closed) return shutDown();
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
    std::optional<Stream> m_ws;
    MessageBuffer m_streambuf;
    // The front message is being written while the queue is not empty.
    std::deque<std::string> m_sendQueue;
    bool m_closed = false; // the close was reported and the connection is being closed
};

