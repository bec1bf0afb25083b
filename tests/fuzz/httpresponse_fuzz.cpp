// HTTP responses as the HTTP client reads them: a stand-in server on 127.0.0.1 answers the client's
// request with the input's bytes and closes. Any bytes end the operation exactly once, with the body
// (never above the body limit) or an error text, never past a buffer. Redirects are not followed past
// the first session (the operation starts at the redirect limit), so no input sends the client
// anywhere but the stand-in.
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <cstdint>
#include <cstdlib>
#include <framework/net/HttpSession.h>
#include <memory>
#include <string>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr uint64 kBodyLimit = 1 << 20;

struct Exchange
{
    tcp::socket socket;
    asio::streambuf request;
    std::string response;
    explicit Exchange(asio::io_context& io) : socket(io) {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Fresh for every input: what is still pending when the operation has ended goes with them, unrun.
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));

    auto exchange = std::make_shared<Exchange>(io);
    exchange->response.assign(reinterpret_cast<const char*>(data), size);
    acceptor.async_accept(exchange->socket, [exchange](const boost::system::error_code& error) {
        if (error) return;
        asio::async_read_until(exchange->socket, exchange->request, "\r\n\r\n",
                               [exchange](const boost::system::error_code&, size_t) {
                                   asio::async_write(exchange->socket, asio::buffer(exchange->response),
                                                     [exchange](const boost::system::error_code&, size_t) {
                                                         boost::system::error_code ignored;
                                                         exchange->socket.shutdown(tcp::socket::shutdown_both,
                                                                                   ignored);
                                                         exchange->socket.close(ignored);
                                                     });
                               });
    });

    HttpResultPtr result(new HttpResult);
    result->redirects = HttpSessionSettings::kMaxRedirects;
    HttpSessionSettings settings;
    settings.timeout = 2;
    settings.bodyLimit = kBodyLimit;
    int finishedReports = 0;
    const std::string url = "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/fuzz";
    HttpSession::create(io, url, settings, result, [&](const HttpResultPtr& r) {
        if (r->finished) ++finishedReports;
    })->start();
    while (finishedReports == 0 && io.run_one() > 0) {
    }
    if (finishedReports != 1) std::abort();
    if (result->response.size() > kBodyLimit) std::abort();
    if (result->error.empty() && (result->status < 200 || result->status > 299)) std::abort();
    return 0;
}
