#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <framework/net/ByteStream.h>
#include <framework/net/Deadline.h>
#include <framework/net/HttpSession.h>
#include <framework/net/Lookup.h>
#include <framework/net/TlsClient.h>
#include <framework/stdext/net.h>
#include <new>
#include <optional>
#include <sys/mman.h>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

std::optional<HttpTarget> parseHttpTarget(const std::string& url, std::string_view tlsScheme)
{
    const stdext::ParsedUrl parsed = stdext::parse_url(url);
    // The resolver and TLS read a host name only up to a zero byte: the host reached would be another.
    if (parsed.domain.empty() || parsed.domain.find('\0') != std::string::npos) return {};
    // Beyond this the request could not be built: it would throw on the client's thread.
    if (parsed.domain.size() > HttpSessionSettings::kFieldValueLimit) return {};
    // The digits may run past 32 bits; anything above 65535 names no port.
    uint64 port = 0;
    const char* end = parsed.port.data() + parsed.port.size();
    const auto [stop, ec] = std::from_chars(parsed.port.data(), end, port);
    if (ec != std::errc() || stop != end || port > 65535) return {};

    HttpTarget target;
    target.domain = parsed.domain;
    // TLS follows the parsed scheme, as the default port does, so "Https://" never goes out in clear.
    target.tls = parsed.protocol == tlsScheme;
    target.port = port != 0 ? static_cast<uint16>(port) : (target.tls ? 443 : 80);
    target.query = parsed.query;
    return target;
}

namespace {

constexpr size_t kReadSize = 64 * 1024;
constexpr size_t kHugePage = 2 * 1024 * 1024;

// Reserves the body of a known length at once, filled in 2 MiB pages where the kernel allows it:
// faulting in 4 KiB pages one by one cost more than the transfer itself. False when the memory
// cannot be had.
bool reserveBody(std::vector<uint8>& body, uint64 length)
{
    try {
        body.reserve(length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (body.capacity() < 2 * kHugePage) return true;
    const auto begin = (reinterpret_cast<uintptr_t>(body.data()) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<uintptr_t>(body.data()) + body.capacity()) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    return true;
}

// The body in one vector, as Beast's vector body, but a body without a length that outgrows the memory
// at hand ends the read with an error: thrown, it would leave the parser's step, and the request would
// wait out its time-out.
struct BodyBytes : http::vector_body<uint8>
{
    class reader : public http::vector_body<uint8>::reader
    {
        using Base = http::vector_body<uint8>::reader;

    public:
        using Base::Base;

        template<typename Buffers> size_t put(const Buffers& buffers, error_code& ec)
        {
            try {
                return Base::put(buffers, ec);
            } catch (const std::bad_alloc&) {
                ec = make_error_code(boost::system::errc::not_enough_memory);
                return 0;
            }
        }
    };
};

class BeastHttpSession final : public HttpSession, public std::enable_shared_from_this<BeastHttpSession>
{
public:
    BeastHttpSession(asio::io_context& ioContext, std::string url, const HttpSessionSettings& settings,
                     HttpResultPtr result, Callback callback)
        : m_ioContext(ioContext), m_url(std::move(url)), m_settings(settings), m_result(std::move(result)),
          m_callback(std::move(callback)), m_resolver(ioContext), m_stream(ioContext), m_timer(ioContext),
          m_streambuf(HttpSessionSettings::kBodyLimit)
    {
        // Each read takes at most the buffer's free room (512 bytes at least), so a buffer that
        // starts small keeps the body to tiny pieces.
        m_streambuf.reserve(kReadSize);
    }

    void start() override
    {
        if (m_result->redirects > HttpSessionSettings::kMaxRedirects) return failLater("Too many redirects", "");
        const std::optional<HttpTarget> target = parseHttpTarget(m_url);
        if (!target) return failLater("Invalid url", m_url);
        m_target = *target;

        waitForDeadline();
        buildRequest();
        m_result->httpSession = weak_from_this();
        startLookup(
            m_resolver, m_target.domain, std::to_string(m_target.port),
            [self = shared_from_this()](const error_code& ec, tcp::resolver::results_type results) {
                self->onResolve(ec, results);
            },
            [this](const error_code& ec) { failLater("resolve error", ec.message()); });
    }

    void onError(const std::string& message, const std::string& detail) override
    {
        shutDown();
        if (m_result->finished) return;
        m_result->error = detail.empty() ? message : message + " (" + detail + ")";
        m_result->finished = true;
        m_callback(m_result);
    }

    void close() override
    {
        m_timer.cancel();
        if (m_closed) return;
        m_closed = true;
        if (!m_stream.isTls() || !m_stream.socket().is_open()) {
            error_code ignored;
            m_stream.socket().close(ignored);
            return;
        }
        // A peer that never answers the shutdown is cut off after the time-out.
        m_closing = true;
        waitForDeadline();
        m_stream.asyncTlsShutdown(
            ByteStream::DoneHandler([self = shared_from_this()](const error_code&) { self->shutDown(); }));
    }

private:
    void failLater(std::string message, std::string detail)
    {
        // Never from inside start: a redirecting session still runs its own step there.
        asio::post(m_ioContext, [self = shared_from_this(), message = std::move(message), detail = std::move(detail)] {
            self->onError(message, detail);
        });
    }

    void shutDown()
    {
        m_closed = true;
        m_timer.cancel();
        m_resolver.cancel();
        error_code ignored;
        m_stream.socket().close(ignored);
    }

    // Steps of an operation that already ended (a failure or a cancel reported) go no further.
    bool ended() const { return m_closed || m_result->finished; }

    void buildRequest()
    {
        m_request.version(11);
        m_request.method(http::verb::get);
        m_request.target(m_target.query);
        m_request.set(http::field::connection, "close");
        m_request.set(http::field::host, m_target.domain);
        m_request.set(http::field::user_agent, m_settings.agent);
        if (m_result->postData.empty()) return;
        // A redirected POST is sent again with its body.
        m_request.method(http::verb::post);
        m_request.body() = m_result->postData;
        m_request.set(http::field::content_length, std::to_string(m_result->postData.size()));
        if (m_settings.isJson) m_request.set(http::field::content_type, "application/json");
    }

    void onResolve(const error_code& ec, const tcp::resolver::results_type& results)
    {
        if (ended()) return;
        if (ec || results.empty()) return onError("resolve error", (ec ? ec : asio::error::host_not_found).message());
        // Only the first address is tried.
        tcp::endpoint endpoint = results.begin()->endpoint();
        endpoint.port(m_target.port);
        m_stream.socket().async_connect(endpoint,
                                        [self = shared_from_this()](const error_code& ec) { self->onConnect(ec); });
    }

    void onConnect(const error_code& ec)
    {
        if (ended()) return;
        if (ec) return onError("connection error", ec.message());
        if (!m_target.tls) return write();

        m_sslContext.emplace(ssl::context::tlsv12_client);
        setUpTlsClient(*m_sslContext, m_target.domain, m_settings.verifyCertificates);
        m_stream.useTls(*m_sslContext);
        if (!setTlsServerName(m_stream.tlsHandle(), m_target.domain)) return onError("HTTPS error", lastTlsError());
        m_stream.asyncTlsHandshake(
            ByteStream::DoneHandler([self = shared_from_this()](const error_code& ec) { self->onHandshake(ec); }));
    }

    void onHandshake(const error_code& ec)
    {
        if (ended()) return;
        if (ec) return onError("HTTPS handshake error", ec.message());
        write();
    }

    void write()
    {
        http::async_write(m_stream, m_request,
                          [self = shared_from_this()](const error_code& ec, size_t) { self->onWrite(ec); });
    }

    void onWrite(const error_code& ec)
    {
        if (ended()) return;
        if (ec) return onError("request sending error", ec.message());
        if (m_result->canceled) return onError("canceled", "");
        m_parser.emplace();
        m_parser->body_limit(m_settings.bodyLimit);
        m_parser->header_limit(HttpSessionSettings::kHeaderLimit);
        http::async_read_header(m_stream, m_streambuf, *m_parser,
                                [self = shared_from_this()](const error_code& ec, size_t) { self->onReadHeader(ec); });
    }

    void onReadHeader(const error_code& ec)
    {
        if (ended()) return;
        if (ec) return onError("read header error", ec.message());
        if (m_result->canceled) return onError("canceled", "");

        const auto& response = m_parser->get();
        m_result->status = static_cast<int32>(response.result_int());
        // The parser has already refused a length above the body limit.
        m_result->size = static_cast<int32>(m_parser->content_length().value_or(0));

        // Any status with a Location is followed; the next session counts the redirects.
        const auto location = response[http::field::location];
        if (!location.empty()) {
            ++m_result->redirects;
            create(m_ioContext, std::string(location), m_settings, m_result, m_callback)->start();
            return close();
        }
        if (m_result->status < 200 || m_result->status > 299)
            return onError("Invalid http status code", std::to_string(m_result->status));
        // A 204 is done here whatever length it names (the parser checks no limit on it): no body follows.
        if (m_parser->is_done()) return onRead({});
        // A length the parser let through can still be more than this machine gives.
        const auto length = m_parser->content_length();
        if (length && !reserveBody(m_parser->get().body(), *length))
            return onError("read header error",
                           "not enough memory for a body of " + std::to_string(*length) + " bytes");
        readSome();
    }

    void readSome()
    {
        http::async_read_some(m_stream, m_streambuf, *m_parser,
                              [self = shared_from_this()](const error_code& ec, size_t) { self->onRead(ec); });
    }

    void onRead(const error_code& ec)
    {
        if (ended()) return;
        if (m_result->canceled) return onError("canceled", ec ? ec.message() : "");
        const bool endOfStream = ec == http::error::end_of_stream;
        if (ec && !endOfStream) return onError("read error", ec.message());
        if (endOfStream || m_parser->is_done()) {
            finish();
            return close();
        }

        const uint64 received = m_parser->get().body().size();
        if (m_result->size > 0) {
            const int32 percent = static_cast<int32>(std::min<uint64>(100, received * 100 / uint64(m_result->size)));
            if (percent != m_result->progress) {
                m_result->progress = percent;
                m_callback(m_result);
            }
        }
        // The time-out applies afresh to every piece of the body.
        waitForDeadline();
        readSome();
    }

    void finish()
    {
        // The body moves over whole: a large download is never held twice.
        m_result->response = std::move(m_parser->get().body());
        m_parser.reset();
        m_result->progress = 100;
        m_result->finished = true;
        m_callback(m_result);
    }

    void waitForDeadline()
    {
        armDeadline(m_timer, m_settings.timeout, shared_from_this(), &BeastHttpSession::onDeadline);
    }

    void onDeadline()
    {
        if (m_closing) return shutDown();
        if (!ended()) onError("timeout", "");
    }

    asio::io_context& m_ioContext;
    std::string m_url;
    HttpSessionSettings m_settings;
    HttpResultPtr m_result;
    Callback m_callback;
    HttpTarget m_target;
    tcp::resolver m_resolver;
    // The context outlives the stream, which uses it once TLS runs.
    std::optional<ssl::context> m_sslContext;
    ByteStream m_stream; // plain or TLS: the HTTP operations are instantiated once
    asio::steady_timer m_timer;
    http::request<http::string_body> m_request;
    // The body grows in one vector, reserved at once from a Content-Length.
    std::optional<http::response_parser<BodyBytes>> m_parser;
    beast::flat_buffer m_streambuf;
    bool m_closed = false;
    bool m_closing = false;
};

} // namespace

std::shared_ptr<HttpSession> HttpSession::create(asio::io_context& ioContext, std::string url,
                                                 const HttpSessionSettings& settings, HttpResultPtr result,
                                                 Callback callback)
{
    return std::make_shared<BeastHttpSession>(ioContext, std::move(url), settings, std::move(result),
                                              std::move(callback));
}
