/*
 * Sends each stream operation either to the TLS layer or straight to the TCP socket, depending on
 * whether useTls has created that layer. Both paths end at the same socket, so connecting comes
 * first, then useTls and the handshake, then reads and writes.
 */
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <framework/net/ByteStream.h>

namespace asio = boost::asio;
namespace beast = boost::beast;

// Beast's TLS stream writes a frame's header and payload as one TLS record, where asio's writes one
// record per buffer.
struct ByteStream::Tls
{
    // Holds the socket by reference; m_tls is declared after m_socket, so it is destroyed first.
    Tls(asio::ip::tcp::socket& socket, asio::ssl::context& context) : stream(socket, context) {}
    beast::ssl_stream<asio::ip::tcp::socket&> stream;
};

ByteStream::ByteStream(asio::io_context& context) : m_socket(context) {}

// Defined here because unique_ptr can delete Tls only where the type is complete.
ByteStream::~ByteStream() = default;

void ByteStream::useTls(asio::ssl::context& context)
{
    m_tls = std::make_unique<Tls>(m_socket, context);
}

ssl_st* ByteStream::tlsHandle()
{
    // Requires useTls first: m_tls is dereferenced unchecked.
    return m_tls->stream.native_handle();
}

void ByteStream::asyncTlsHandshake(DoneHandler handler)
{
    m_tls->stream.async_handshake(asio::ssl::stream_base::client, std::move(handler));
}

void ByteStream::asyncTlsShutdown(DoneHandler handler)
{
    m_tls->stream.async_shutdown(std::move(handler));
}

void ByteStream::asyncTeardown(beast::role_type role, DoneHandler handler)
{
    using beast::websocket::async_teardown;
    if (m_tls)
        async_teardown(role, m_tls->stream, std::move(handler));
    else
        async_teardown(role, m_socket, std::move(handler));
}

// The using-declaration hides this member's own name, which would otherwise stop lookup before
// Beast's overloads.
void ByteStream::teardown(beast::role_type role, error_code& error)
{
    using beast::websocket::teardown;
    if (m_tls)
        teardown(role, m_tls->stream, error);
    else
        teardown(role, m_socket, error);
}

void ByteStream::readSome(const Pieces<asio::mutable_buffer>& buffers, IoHandler handler)
{
    if (m_tls)
        m_tls->stream.async_read_some(buffers, std::move(handler));
    else
        m_socket.async_read_some(buffers, std::move(handler));
}

// May complete short: of 20 non-empty buffers only the first 16 arrive here, so callers continue
// from the reported byte count.
void ByteStream::writeSome(const Pieces<asio::const_buffer>& buffers, IoHandler handler)
{
    if (m_tls)
        m_tls->stream.async_write_some(buffers, std::move(handler));
    else
        m_socket.async_write_some(buffers, std::move(handler));
}
