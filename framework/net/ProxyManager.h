#pragma once

// The relay proxy manager (g_proxy): owns the relay thread and its network event loop. init and terminate
// run on the main thread (start-up and shut-down); everything else on the logic thread. The relays and
// sessions themselves arrive with the relay protocol; until then the thread only runs an idle loop.
#include <memory>
#include <thread>

class ProxyManager
{
public:
    ProxyManager();
    ~ProxyManager();
    ProxyManager(const ProxyManager&) = delete;
    ProxyManager& operator=(const ProxyManager&) = delete;

    // Starts the relay thread once; a second call does nothing.
    void init();
    // Ends every relay and session, lets the loop run out of work and joins the thread. Nothing
    // without init, and nothing the second time.
    void terminate();
    // Ends every session and relay (none exist yet).
    void clear();

    bool isInitialized() const { return m_initialized; }
    bool isThreadRunning() const { return m_thread.joinable(); }

private:
    struct Loop;
    std::unique_ptr<Loop> m_loop;
    bool m_initialized = false;
    std::thread m_thread;
};

extern ProxyManager g_proxy;
