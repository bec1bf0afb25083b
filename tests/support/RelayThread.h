#pragma once

// A relay loop run on a thread of its own, as the proxy manager runs its loop. Destroying it stops the
// loop and joins the thread; relays and sessions still registered go with the loop, so whatever holds
// a relay must be destroyed first (declare it after this). The network library stays out of this
// header, so that tests may include it beside the raw sockets of LoopbackPeer.h.
#include <framework/net/RelayLoop.h>
#include <functional>
#include <future>
#include <memory>

class RelayThread
{
public:
    RelayThread();
    ~RelayThread();
    RelayThread(const RelayThread&) = delete;
    RelayThread& operator=(const RelayThread&) = delete;

    RelayLoop& loop();

    // Runs `work` on the relay thread and returns its result.
    template<typename F> auto run(F work)
    {
        auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::move(work));
        auto result = task->get_future();
        post([task] { (*task)(); });
        return result.get();
    }

private:
    void post(std::function<void()> work);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
