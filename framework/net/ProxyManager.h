#pragma once

// The relay proxy manager (g_proxy): owns the relay thread and its network event loop, and the relay
// sessions that protocols open through RelaySessions. init and terminate run on the main thread
// (start-up and shut-down); everything else on the logic thread. Sessions live on the relay thread.
// No relay can be configured yet: sessions hold their frames and end after the time-out, since
// nothing ever arrives.
#include <atomic>
#include <chrono>
#include <framework/net/RelaySessions.h>
#include <memory>
#include <thread>

class ProxyManager final : public RelaySessions
{
public:
    static constexpr std::chrono::seconds SessionTimeout{30};

    // sessionTimeout: how long a session may go without data from the server.
    explicit ProxyManager(std::chrono::milliseconds sessionTimeout = SessionTimeout);
    ~ProxyManager() override;
    ProxyManager(const ProxyManager&) = delete;
    ProxyManager& operator=(const ProxyManager&) = delete;

    // Starts the relay thread once; a second call does nothing.
    void init();
    // Ends every relay and session, lets the loop run out of work and joins the thread. Nothing
    // without init, and nothing the second time.
    void terminate();
    // Ends every session (end of file) and relay.
    void clear();

    bool isInitialized() const { return m_initialized; }
    bool isThreadRunning() const { return m_thread.joinable(); }

    bool isActive() override;
    uint32 addSession(uint16 port, const RecvCallback& recv, const DisconnectCallback& disconnect) override;
    void removeSession(uint32 sessionId) override;
    void send(uint32 sessionId, const SharedBytes& data) override;

private:
    struct Loop;
    struct Session;

    // Relay thread: removes the session and reports the error through its disconnect callback.
    void endSession(uint32 sessionId, const boost::system::error_code& error);

    std::unique_ptr<Loop> m_loop;
    std::chrono::milliseconds m_sessionTimeout;
    std::atomic<uint32> m_lastSessionId{0};
    bool m_initialized = false;
    std::thread m_thread;
};

extern ProxyManager g_proxy;
