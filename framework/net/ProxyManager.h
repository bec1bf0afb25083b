#pragma once

// The relay proxy manager (g_proxy): owns the relay thread and its network event loop, the relays that
// scripts configure and the relay sessions that protocols open through RelaySessions. init and
// terminate run on the main thread (start-up and shut-down); everything else on the logic thread.
// Relays and sessions live on the relay thread; the manager keeps weak references only, and reads the
// relays' statistics through their atomics and locked copies.
#include <framework/net/RelaySessions.h>
#include <framework/net/RelayTiming.h>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class ProxyManager final : public RelaySessions
{
public:
    explicit ProxyManager(RelayTiming timing = {});
    ~ProxyManager() override;
    ProxyManager(const ProxyManager&) = delete;
    ProxyManager& operator=(const ProxyManager&) = delete;

    // Starts the relay thread once; a second call does nothing.
    void init();
    // Ends every relay and session, lets the loop run out of work and joins the thread. Nothing
    // without init, and nothing the second time.
    void terminate();

    bool isInitialized() const { return m_initialized; }
    bool isThreadRunning() const { return m_thread.joinable(); }

    // Adds and starts a relay unless one with the same host (case-sensitive) and port exists.
    void addProxy(const std::string& host, uint16 port, int priority);
    void removeProxy(const std::string& host, uint16 port);
    // Ends every session (end of file) and every relay.
    void clear();
    // For sessions opened afterwards; below 1 means 1.
    void setMaxActiveProxies(int count);
    // Keyed "host:port" with the host as added: the last round trip, or the statistics text.
    std::map<std::string, uint32> getProxies();
    std::map<std::string, std::string> getProxiesDebugInfo();
    // The lowest non-zero last round trip of the relays; 0 when none has one.
    int getPing();

    bool isActive() override;
    uint32 addSession(uint16 port, const RecvCallback& recv, const DisconnectCallback& disconnect) override;
    void removeSession(uint32 sessionId) override;
    void send(uint32 sessionId, const SharedBytes& data) override;

    // Sessions the manager still lists, ended ones included.
    size_t sessionEntries() const { return m_sessions.size(); }

private:
    struct Loop;

    std::unique_ptr<Loop> m_loop;
    const RelayTiming m_timing;
    bool m_initialized = false;
    std::thread m_thread;
    int m_maxActiveProxies = 2;
    std::vector<std::weak_ptr<Proxy>> m_proxies;    // in the order added
    std::vector<std::weak_ptr<Session>> m_sessions; // in the order opened
};

extern ProxyManager g_proxy;
