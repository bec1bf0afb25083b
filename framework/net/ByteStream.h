#pragma once

// A TCP socket, or TLS over it, as one stream type. The HTTP and WebSocket operations of Beast are
// templates over the stream: written for this one type they are instantiated once, not once per
// transport, and the TLS operations once for the one handler type below (ByteStream.cpp).
// Private to framework/net (the HTTP and WebSocket sessions); client's thread, like the sessions.
#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/role.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace boost::asio::ssl {
class context;
}
struct ssl_st;

class ByteStream
{
public:
    using executor_type = boost::asio::ip::tcp::socket::executor_type;
    using error_code = boost::system::error_code;

    // A completion handler of any type behind one type: moved onto the heap once per operation.
    template<typename... Args> class Handler
    {
    public:
        template<typename H, typename = std::enable_if_t<!std::is_same_v<std::decay_t<H>, Handler>>>
        explicit Handler(H&& handler) : m_held(new Held<std::decay_t<H>>(std::forward<H>(handler)))
        {
        }
        void operator()(Args... args)
        {
            // Released before the call, which may start the next operation.
            std::unique_ptr<Base> held = std::move(m_held);
            held->call(args...);
        }

    private:
        struct Base
        {
            virtual ~Base() = default;
            virtual void call(Args... args) = 0;
        };
        template<typename H> struct Held final : Base
        {
            explicit Held(H&& h) : handler(std::move(h)) {}
            explicit Held(const H& h) : handler(h) {}
            void call(Args... args) override { handler(args...); }
            H handler;
        };
        std::unique_ptr<Base> m_held;
    };
    using IoHandler = Handler<error_code, std::size_t>;
    using DoneHandler = Handler<error_code>;

    // At most this many pieces of a buffer sequence take part in one read or write of some bytes.
    template<typename Buffer> struct Pieces
    {
        std::array<Buffer, 16> items;
        std::size_t count = 0;
        const Buffer* begin() const { return items.data(); }
        const Buffer* end() const { return items.data() + count; }
    };

    explicit ByteStream(boost::asio::io_context& context);
    ~ByteStream();
    ByteStream(ByteStream&&) = delete;

    executor_type get_executor() { return m_socket.get_executor(); }
    boost::asio::ip::tcp::socket& socket() { return m_socket; }

    // From now on TLS runs over the socket; the context must outlive the stream.
    void useTls(boost::asio::ssl::context& context);
    bool isTls() const { return m_tls != nullptr; }
    ssl_st* tlsHandle();
    void asyncTlsHandshake(DoneHandler handler);
    void asyncTlsShutdown(DoneHandler handler);
    // The end of a WebSocket's connection: the TLS shutdown where there is TLS, then the socket's.
    void asyncTeardown(boost::beast::role_type role, DoneHandler handler);
    void teardown(boost::beast::role_type role, error_code& error);

    template<typename MutableBuffers, typename ReadHandler>
    void async_read_some(const MutableBuffers& buffers, ReadHandler&& handler)
    {
        readSome(piecesOf<boost::asio::mutable_buffer>(buffers), IoHandler(std::forward<ReadHandler>(handler)));
    }
    template<typename ConstBuffers, typename WriteHandler>
    void async_write_some(const ConstBuffers& buffers, WriteHandler&& handler)
    {
        writeSome(piecesOf<boost::asio::const_buffer>(buffers), IoHandler(std::forward<WriteHandler>(handler)));
    }

private:
    struct Tls;

    template<typename Buffer, typename Sequence> static Pieces<Buffer> piecesOf(const Sequence& sequence)
    {
        Pieces<Buffer> pieces;
        for (auto it = boost::asio::buffer_sequence_begin(sequence);
             it != boost::asio::buffer_sequence_end(sequence) && pieces.count < pieces.items.size(); ++it) {
            const Buffer piece(*it);
            if (piece.size() > 0) pieces.items[pieces.count++] = piece;
        }
        return pieces;
    }
    void readSome(const Pieces<boost::asio::mutable_buffer>& buffers, IoHandler handler);
    void writeSome(const Pieces<boost::asio::const_buffer>& buffers, IoHandler handler);

    boost::asio::ip::tcp::socket m_socket;
    std::unique_ptr<Tls> m_tls;
};

// Found by argument-dependent lookup when a WebSocket over a ByteStream closes.
template<typename TeardownHandler>
void async_teardown(boost::beast::role_type role, ByteStream& stream, TeardownHandler&& handler)
{
    stream.asyncTeardown(role, ByteStream::DoneHandler(std::forward<TeardownHandler>(handler)));
}
inline void teardown(boost::beast::role_type role, ByteStream& stream, boost::system::error_code& error)
{
    stream.teardown(role, error);
}
// Found by argument-dependent lookup when a WebSocket over a ByteStream gives up on its peer.
inline void beast_close_socket(ByteStream& stream)
{
    boost::system::error_code ignored;
    stream.socket().close(ignored);
}
