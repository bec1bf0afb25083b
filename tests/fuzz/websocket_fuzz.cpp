// WebSocket frames as the HTTP client's WebSocket reads them: a stand-in server on 127.0.0.1 completes
// the opening handshake, sends the input's bytes as its frames and closes. Any bytes give the open
// report, the messages, at most one error and the close report last, exactly once, never past a
// buffer.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <cstdint>
#include <cstdlib>
#include <framework/net/WebsocketSession.h>
#include <framework/resources/Crypt.h>
#include <memory>
#include <string>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

struct Exchange
{
    tcp::socket socket;
    asio::streambuf request;
    std::string reply;
    explicit Exchange(asio::io_context& io) : socket(io) {}
};

// The handshake's answer to the client's key: base64 of the SHA-1 of the key and the protocol's GUID.
std::string acceptFor(const std::string& key)
{
    static Crypt crypt;
    const std::string hex = crypt.sha1Encode(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", false);
    std::string raw;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        raw += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return crypt.base64Encode(raw);
}

std::string keyOf(const std::string& request)
{
    const std::string field = "Sec-WebSocket-Key: ";
    const size_t at = request.find(field);
    if (at == std::string::npos) return {};
    const size_t begin = at + field.size();
    return request.substr(begin, request.find("\r\n", begin) - begin);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Fresh for every input: what is still pending when the operation has ended goes with them, unrun.
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));

    auto exchange = std::make_shared<Exchange>(io);
    const std::string frames(reinterpret_cast<const char*>(data), size);
    acceptor.async_accept(exchange->socket, [exchange, frames](const boost::system::error_code& error) {
        if (error) return;
        asio::async_read_until(
            exchange->socket, exchange->request, "\r\n\r\n", [exchange, frames](const boost::system::error_code&, size_t) {
                const std::string request(asio::buffers_begin(exchange->request.data()),
                                          asio::buffers_end(exchange->request.data()));
                exchange->reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                  "Sec-WebSocket-Accept: " +
                                  acceptFor(keyOf(request)) + "\r\n\r\n" + frames;
                asio::async_write(exchange->socket, asio::buffer(exchange->reply),
                                  [exchange](const boost::system::error_code&, size_t) {
                                      boost::system::error_code ignored;
                                      exchange->socket.shutdown(tcp::socket::shutdown_both, ignored);
                                      exchange->socket.close(ignored);
                                  });
            });
    });

    WebsocketSettings settings;
    settings.timeout = 2;
    int opens = 0, errors = 0, closes = 0;
    bool afterClose = false;
    const std::string url = "ws://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/fuzz";
    const HttpResultPtr result(new HttpResult);
    const auto session = WebsocketSession::create(io, url, settings, result, [&](WebsocketCallbackType type, std::string) {
        if (closes > 0) afterClose = true;
        if (type == WEBSOCKET_OPEN) ++opens;
        if (type == WEBSOCKET_ERROR) ++errors;
        if (type == WEBSOCKET_CLOSE) ++closes;
    });
    session->start();
    while (closes == 0 && io.run_one() > 0) {
    }
    if (closes != 1 || afterClose || opens > 1 || errors > 1) std::abort();
    return 0;
}
