#pragma once

// One TCP connection: to the game server, or accepted by a script's Server. It has no thread: every
// connection lives on the one process-wide network event loop (boost.asio io_context) that only the
// logic thread polls (twice per logic frame), so every callback runs there; other threads may post
// into the loop. terminate runs on the main thread during shut-down.
// Each pending operation holds a reference, so a connection outlives its operations even when its
// owner drops it. After close no callback of the connection runs again. Resolve, connect, each read
// and the latest write are guarded by a 30-second timer (timed_out, 10060 for scripts).
// The socket is read for whatever it holds; reads take their bytes from what is held, in order, so
// the frames that arrived together cost one read of the socket.
// Errors reach the error callback once each and close the connection; an exception thrown by a
// callback is contained, logged and reported there as NetworkError::HandlerFailed.
#include <framework/net/declarations.h>
#include <framework/scripting/LuaObject.h>
#include <framework/stdext/types.h>
#include <functional>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}
namespace boost::system {
class error_code;
}

class Connection : public LuaObject
{
public:
    using ErrorCallback = std::function<void(const boost::system::error_code&)>;
    // The bytes stay valid until the callback returns; a read started inside it begins afterwards.
    using RecvCallback = std::function<void(const uint8*, uint32)>;
    using ConnectCallback = std::function<void()>;

    static constexpr int TimeoutSeconds = 30;
    // The most bytes one read may hold (the message buffer's size).
    static constexpr uint32 MaxReadSize = 0x50000;

    Connection();
    ~Connection() override;

    // Runs every ready handler once, without blocking (statistics sample "PollConnection", type 1).
    static void poll();
    // True when the last poll left no operation pending (no connection, request or timer waits for
    // input): nothing can arrive from the network until new work starts.
    static bool isIdle();
    // Stops the event loop and empties the pool of idle output buffers; later polls restart it.
    static void terminate();
    static boost::asio::io_context& ioContext();
    // Runs `start` at once, or at the beginning of the next poll when called from inside one: a
    // handler that starts again what has just failed at once (a script connecting again from its
    // error callback to a local port that refuses) would otherwise keep its poll running for ever.
    static void startOutsidePoll(std::function<void()> start);

    // Connecting again, also from a callback, ends the stream before: nothing of it reaches the new one.
    void connect(const std::string& host, uint16 port, const ConnectCallback& connectCallback);
    // Sends the writes of this frame first (when no error ended the connection), then closes.
    void close();

    // Writes of one frame leave together in one send, in order. Ignored when not connected.
    void write(const uint8* buffer, size_t size);
    // Exactly `bytes` bytes; nothing when not connected. More than MaxReadSize fails with no_buffer_space.
    void read(uint32 bytes, const RecvCallback& callback);
    // Up to and including the delimiter; a line longer than MaxReadSize fails with not_found.
    void read_until(const std::string& what, const RecvCallback& callback);
    // Whatever has arrived (at least one byte, at most MaxReadSize).
    void read_some(const RecvCallback& callback);

    void setErrorCallback(const ErrorCallback& errorCallback);

    // The remote IPv4 address, first octet in the low byte; 0 (and an error logged) when unknown.
    int getIp();
    const boost::system::error_code& getError() const;
    bool isConnecting() const { return m_connecting; }
    bool isConnected() const { return m_connected; }
    // The frame clock (g_clock, microseconds) when data last arrived; the connection's creation
    // until then. The game's connection check reads it.
    ticks_t getLastReceivedMicros() const { return m_lastReceived; }

private:
    friend class Server;
    struct Impl;
    struct Timer;
    struct PendingRead;
    class InputBuffer;

    ConnectionPtr self() { return ConnectionPtr(this); }

    void startRead(PendingRead request);
    // Serves the waiting reads from the held bytes; reads the socket when they need more.
    void serveReads();
    // Puts the connection among those whose socket each poll reads.
    void readSocket();
    static void readSockets();
    void readFromSocket();
    void startConnect(const std::string& host, uint16 port, uint64 attempt);
    void onConnect(const boost::system::error_code& error, uint64 attempt);
    void onDelayedWrite();
    void internalWrite();
    void handleError(const boost::system::error_code& error);
    // Clears the state, the callbacks and the timers and closes the socket; starts nothing.
    void shutdown();
    void armTimer(Timer& timer, int seconds);
    void disarmTimer(Timer& timer);
    // Runs a callback; an exception is logged and reported through the error callback.
    template<typename F> void guarded(const char* what, F&& f);

    std::unique_ptr<Impl> m_impl;
    bool m_connected = false;
    bool m_connecting = false;
    ticks_t m_lastReceived;
};
