#pragma once

// The asio side of a Connection. Private to framework/net (Connection.cpp and Server.cpp, which
// accepts into the socket); nothing else includes it.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <framework/net/Connection.h>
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
};

struct Connection::Impl
{
    explicit Impl(boost::asio::io_context& context)
        : readTimer(context), writeTimer(context), delayedWriteTimer(context), resolver(context), socket(context),
          inputStream(MaxReadSize)
    {
    }

    ConnectCallback connectCallback;
    ErrorCallback errorCallback;
    RecvCallback recvCallback;

    Timer readTimer; // guards the resolve, the connect and each read
    Timer writeTimer;
    Timer delayedWriteTimer; // sends the writes of one frame together
    boost::asio::ip::tcp::resolver resolver;
    boost::asio::ip::tcp::socket socket;

    OutputBufferPtr outputStream; // written since the last send started
    bool sending = false;         // one send in flight at a time keeps the stream in order
    boost::asio::streambuf inputStream;
    // A read asked for inside a read callback starts once the delivered bytes are released.
    bool inReadCallback = false;
    std::optional<PendingRead> deferredRead;

    boost::system::error_code error;
};
