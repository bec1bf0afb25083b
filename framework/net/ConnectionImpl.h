#pragma once

// The asio side of a Connection. Private to framework/net (Connection.cpp and Server.cpp, which
// accepts into the socket); nothing else includes it.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <cstring>
#include <framework/net/Connection.h>
#include <memory>
#include <optional>
#include <vector>

using OutputBuffer = std::vector<uint8>;
using OutputBufferPtr = std::shared_ptr<OutputBuffer>;

// A timer whose expiry counts only while its generation is current: cancelling cannot stop an
// expiry that is already queued, so each arm or disarm moves the generation on.
struct Connection::Timer
{
    explicit Timer(boost::asio::io_context& context) : timer(context) {}
    boost::asio::steady_timer timer;
    uint64 generation = 0;
};

// What the socket has delivered and no read has taken yet: bytes [begin, end) of the storage. The
// storage grows without being cleared: the socket writes every byte that is ever read from it, and a
// connection's first read asks for 64 KiB of room.
class Connection::InputBuffer
{
public:
    size_t size() const { return m_end - m_begin; }
    const uint8* data() const { return m_storage.get() + m_begin; }
    void consume(size_t bytes)
    {
        m_begin += bytes;
        if (m_begin == m_end) m_begin = m_end = 0;
    }
    // Room behind the held bytes for `bytes` more (the caller keeps size() + bytes <= MaxReadSize).
    uint8* prepare(size_t bytes)
    {
        if (m_end + bytes > m_capacity && m_begin > 0) {
            std::memmove(m_storage.get(), data(), size());
            m_end -= m_begin;
            m_begin = 0;
        }
        if (m_end + bytes > m_capacity) {
            std::unique_ptr<uint8[]> grown = std::make_unique_for_overwrite<uint8[]>(m_end + bytes);
            if (m_end > 0) std::memcpy(grown.get(), m_storage.get(), m_end);
            m_storage = std::move(grown);
            m_capacity = m_end + bytes;
        }
        return m_storage.get() + m_end;
    }
    void commit(size_t bytes) { m_end += bytes; }

private:
    std::unique_ptr<uint8[]> m_storage;
    size_t m_capacity = 0;
    size_t m_begin = 0, m_end = 0;
};

struct Connection::PendingRead
{
    enum class Kind
    {
        Exact,
        Until,
        Some
    };
    Kind kind;
    uint32 bytes;
    std::string delimiter;
    RecvCallback callback;
    size_t searched = 0;   // held bytes already searched for the delimiter
    bool waited = false;   // its time-out runs from its first wait for the socket
};

struct Connection::Impl
{
    explicit Impl(boost::asio::io_context& context)
        : readTimer(context), writeTimer(context), delayedWriteTimer(context), resolver(context), socket(context)
    {
    }

    ConnectCallback connectCallback;
    ErrorCallback errorCallback;

    Timer readTimer; // guards the resolve and the connect
    Timer writeTimer;
    Timer delayedWriteTimer; // sends the writes of one frame together
    boost::asio::ip::tcp::resolver resolver;
    boost::asio::ip::tcp::socket socket;

    OutputBufferPtr outputStream; // written since the last send started
    bool sending = false;         // one send in flight at a time keeps the stream in order
    // The socket is read for whatever it holds; reads take their bytes from here.
    InputBuffer input;
    std::optional<PendingRead> request; // the read not served yet
    // The request waits for the socket, which each poll reads (see Connection::poll).
    bool socketReading = false;
    bool listed = false; // among the connections each poll reads
    uint64 readPoll = 0; // the poll that read the socket last
    // The time-out of the waiting request: a deadline that each poll compares, where a timer would
    // cost system calls with every read.
    std::chrono::steady_clock::time_point readDue;
    // A read asked for inside a read callback is served once the delivered bytes are released.
    bool inReadCallback = false;

    boost::system::error_code error;
    uint64 connectAttempt = 0; // a connect started in a poll begins in the next one
};
