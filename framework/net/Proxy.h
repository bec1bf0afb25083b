#pragma once

// One relay server: a TCP connection to it, kept for as long as the relay is configured and made anew
// without end whenever it is lost or cannot be made. A ping every check (2.5 s) measures the round
// trip; the first pong makes the relay ready, and only ready relays carry sessions. Frames read from
// the relay go to the sessions of its RelayLoop by id; frames that sessions hand over are written one
// at a time, in order.
// Threads: the constructor, start, terminate and the getters run on the logic thread; everything else
// runs on the relay thread, the one that runs the loop. The getters read atomics or a copy taken under
// a lock. Every operation in flight holds a strong reference; handlers of an earlier connection
// attempt are ignored once a new attempt or a disconnection has begun.
#include <atomic>
#include <chrono>
#include <framework/net/RelayTiming.h>
#include <framework/net/declarations.h>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace boost::system {
class error_code;
}
struct RelayLoop;

class Proxy : public std::enable_shared_from_this<Proxy>
{
public:
    enum State
    {
        Idle = 0,
        Connecting = 1,
        Connected = 2,
        Ready = 3
    };

    using Clock = std::chrono::steady_clock;
    using Timing = ProxyTiming;

    // Counted from the stamp of the connect or the ping; see check.
    static constexpr int ConnectTimeoutMs = 12450;
    static constexpr int ConnectedPingTimeoutMs = 12500;
    static constexpr int ReadyPingTimeoutMs = 7500;
    // The round trip reported after a lost connection.
    static constexpr uint32 LostRoundTrip = 5000;

    Proxy(RelayLoop& loop, std::string host, uint16 port, int priority, Timing timing = {});
    ~Proxy();
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    // Enters the relay into the loop's registry and connects at once.
    void start();
    // Once: leaves the registry, disconnects and stops checking. No further connection is made.
    void terminate();

    // Relay thread. Queues a complete frame; a frame handed over while not connected waits until the
    // next connection attempt drops it.
    void send(const SharedBytes& frame);
    // Relay thread: the open-session and close-session frames, counted in the sessions statistic.
    void addSession(uint32 sessionId, uint16 port);
    void removeSession(uint32 sessionId);

    const std::string& getHost() const { return m_host; }
    uint16 getPort() const { return m_port; }
    int getPriority() const { return m_priority; }
    // "host:port", with the host as configured.
    std::string getKey() const;
    State getState() const { return m_state; }
    bool isReady() const { return m_state == Ready; }
    // Milliseconds: 0 before the first measurement, LostRoundTrip after a lost connection.
    uint32 getRoundTrip() const { return m_roundTrip; }
    // Round trip + priority, wrapping: lower is better.
    uint32 getScore() const { return m_roundTrip + uint32(m_priority); }
    uint32 getConnections() const { return m_connections; }
    // "P: 45 RP: 35 In: 12 (480)  Out: 11 (520) Conns: 1 Sess: 1 R: 10.0.0.5"
    std::string getDebugInfo() const;

private:
    struct Io;

    Clock::time_point now() const;
    // Whether a handler of that attempt may still act.
    bool isCurrent(uint64 attempt) const { return attempt == m_attempt; }

    void check();
    void armCheck();
    void connect();
    void onResolve(const boost::system::error_code& error);
    void onConnect(const boost::system::error_code& error);
    void ping();
    void onPong();
    void readHeader();
    void onHeader(const boost::system::error_code& error, size_t bytes);
    void onPacket(const boost::system::error_code& error, size_t bytes);
    void writeFront();
    void onSent(const boost::system::error_code& error, size_t bytes);
    void disconnect();

    RelayLoop& m_loop;
    std::unique_ptr<Io> m_io;
    const std::string m_host;
    const uint16 m_port;
    const int m_priority;
    const Timing m_timing;
    std::atomic<bool> m_terminated{false};

    // Relay thread only.
    uint64 m_attempt = 0; // moves on with every connection attempt and every disconnection
    bool m_pingPending = false;
    bool m_writing = false;
    bool m_closing = false; // terminated, sending what is queued before the connection closes
    Clock::time_point m_stamp{}; // when the last connect or ping began

    // Written on the relay thread, read anywhere. The statistics wrap.
    std::atomic<State> m_state{Idle};
    std::atomic<uint32> m_roundTrip{0};
    std::atomic<uint32> m_framesIn{0}, m_framesOut{0}, m_bytesIn{0}, m_bytesOut{0};
    std::atomic<uint32> m_connections{0}, m_sessions{0};
    mutable std::mutex m_addressMutex;
    std::string m_address; // of the endpoint last connected to, without the port
};
