#pragma once

// One game connection carried over relays instead of a connection of its own. It numbers the game
// frames it sends and keeps each until the far end acknowledges it, sending it over every relay it uses
// at that moment; every check (500 ms) it picks its relays among the ready ones by score, and a relay it
// starts to use is opened and then sent every unacknowledged frame again. Incoming data frames may come
// over several relays, twice and out of order: copies are dropped, early frames held back, and every game
// frame reaches the receive callback once, in order. The disconnect callback runs exactly once.
// Threads: the constructor, start and send run on the logic thread, terminate on either thread;
// everything else, the callbacks included, runs on the relay thread, the one that runs the loop.
#include <atomic>
#include <chrono>
#include <framework/net/RelayLoop.h>
#include <framework/net/RelaySessions.h>
#include <framework/net/RelayTiming.h>
#include <map>
#include <memory>

class Session final : public RelayedSession, public std::enable_shared_from_this<Session>
{
public:
    using RecvCallback = RelaySessions::RecvCallback;
    using DisconnectCallback = RelaySessions::DisconnectCallback;

    // A peer that never closes a gap or never acknowledges ends the session (end of file) once either
    // map would hold more than this.
    static constexpr size_t MaxHeldFrames = 4096;
    static constexpr size_t MaxHeldBytes = 64 * 1024 * 1024;
    // A candidate relay replaces the worst attached one when its score is lower by more than this.
    static constexpr uint64 SwapMargin = 20;

    Session(RelayLoop& loop, uint16 port, RecvCallback recv, DisconnectCallback disconnect, SessionTiming timing = {});
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Registers the session on the relay thread and attaches the best ready relay at once.
    void start(int maxActive);
    // One complete framed game message; one the session cannot carry (none, empty or longer than
    // MaxMessageSize) ends it with end of file and nothing is sent.
    void send(const SharedBytes& message);
    // The first call only: the session ends with that error.
    void terminate(const boost::system::error_code& error) override;
    void onProxyPacket(uint32 packetNumber, uint32 acknowledgement, const SharedBytes& gameFrame) override;

    uint32 getId() const { return m_id; }
    // Any thread: once terminate has been called.
    bool isTerminated() const { return m_terminated; }

private:
    using Clock = std::chrono::steady_clock;

    // Frames by packet number, with their bytes counted against the cap.
    struct HeldFrames
    {
        std::map<uint32, SharedBytes> frames;
        size_t bytes = 0;

        // False when the frame does not fit under the cap.
        bool fits(const SharedBytes& frame) const
        {
            return frames.size() < MaxHeldFrames && bytes + frame->size() <= MaxHeldBytes;
        }
        void eraseBefore(std::map<uint32, SharedBytes>::iterator end);
    };

    struct Timer;

    Clock::time_point now() const;
    void check();
    void selectProxies();
    // Opens the session on the relay and sends it every unacknowledged frame, in order.
    void openOn(const ProxyPtr& proxy);
    void sendPacket(const SharedBytes& message);
    void onTerminate(const boost::system::error_code& error);

    RelayLoop& m_loop;
    std::unique_ptr<Timer> m_timer; // fires every check
    const uint32 m_id;
    const uint16 m_port;
    const SessionTiming m_timing;
    std::atomic<bool> m_terminated{false};
    RecvCallback m_recv;
    DisconnectCallback m_disconnect;

    // Relay thread only.
    // With the connection (the relay's count of connections) each was opened on: a relay connected anew
    // knows no session.
    std::map<ProxyPtr, uint32> m_attached;
    int m_maxActive = 1;
    HeldFrames m_received;       // game frames waiting for a gap before them to close
    HeldFrames m_unacknowledged; // complete data frames, until the peer acknowledges them
    uint32 m_nextExpected = 1;
    uint32 m_nextOutgoing = 1;
    Clock::time_point m_lastReceive;
};
