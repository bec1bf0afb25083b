// Relay sessions.
// The latency a relay adds: one game frame to an echoing game server and back, through a session over
// two relay stand-ins on loopback, beside the same frame over a direct socket to the same kind of echo
// server; median and 99th percentile of each, and their ratios.
// CPU time and allocations per frame with two relays attached, on the client's own threads (the
// caller's and the relay thread): each frame sent once and received once, the stand-ins numbering
// the frames they send back.
#include <algorithm>
#include <boost/asio/error.hpp>
#include <atomic>
#include <bench/support/Allocations.h>
#include <benchmark/benchmark.h>
#include <ctime>
#include <framework/net/Proxy.h>
#include <framework/net/RelayFrame.h>
#include <framework/net/Session.h>
#include <string>
#include <support/GameServer.h>
#include <support/LoopbackPeer.h>
#include <support/RelayStandIn.h>
#include <support/RelayThread.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr int Frames = 2000;

// A game server that sends every game frame back, to one client, on a thread of its own.
class EchoServer
{
public:
    EchoServer()
        : m_thread([this] {
              PeerSocket peer = m_listener.accept();
              for (;;) {
                  const std::string size = peer.receive(2);
                  if (size.size() != 2) return;
                  const size_t body = standin::getLE(size, 0, 2);
                  const std::string rest = peer.receive(body);
                  if (rest.size() != body || !peer.send(size + rest)) return;
              }
          })
    {
    }
    ~EchoServer() { m_thread.join(); }
    uint16_t port() const { return m_listener.port(); }

private:
    LoopbackListener m_listener;
    std::thread m_thread;
};

// Two relay stand-ins of one network, with a ready relay connection to each, and a session on them.
struct TwoRelays
{
    explicit TwoRelays(uint16 port, bool forward)
    {
        first.network().forwardToServers(forward);
        for (const auto* relay : {&first, &second}) {
            proxies.push_back(std::make_shared<Proxy>(thread.loop(), "127.0.0.1", relay->port(), 0));
            proxies.back()->start();
        }
        session = std::make_shared<Session>(
            thread.loop(), port, [this](const SharedBytes&) { received.fetch_add(1); },
            [](const boost::system::error_code&) {});
        session->start(2);
        standin::waitUntil([&] { return opened(first) && opened(second); });
    }
    ~TwoRelays()
    {
        session->terminate(boost::asio::error::eof);
        for (const ProxyPtr& proxy : proxies)
            proxy->terminate();
    }
    bool opened(const standin::RelayStandIn& relay) const
    {
        for (const auto& frame : relay.frames())
            if (frame.sessionId == session->getId() && frame.packetNumber == 0) return true;
        return false;
    }

    standin::RelayStandIn first, second{first.sharedNetwork()};
    RelayThread thread;
    std::vector<ProxyPtr> proxies;
    SessionPtr session;
    std::atomic<int> received{0};
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

void BM_RelayLatency(benchmark::State& state)
{
    const std::string frame = standin::gameFrame(std::string(size_t(state.range(0)), 'g'));
    const SharedBytes shared = std::make_shared<const std::vector<uint8>>(frame.begin(), frame.end());
    std::vector<double> relayed, direct;
    for (auto _ : state) {
        EchoServer relayServer;
        TwoRelays relays(relayServer.port(), true);
        for (int i = 0; i < Frames; ++i) {
            const int before = relays.received;
            const auto start = SteadyClock::now();
            relays.session->send(shared);
            while (relays.received == before)
                std::this_thread::yield();
            relayed.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
        }

        EchoServer directServer;
        PeerSocket socket = PeerSocket::connectTo(directServer.port());
        for (int i = 0; i < Frames; ++i) {
            const auto start = SteadyClock::now();
            socket.send(frame);
            socket.receive(frame.size());
            direct.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
        }
        socket.close();
    }
    state.counters["relay_median_us"] = percentile(relayed, 0.5);
    state.counters["relay_p99_us"] = percentile(relayed, 0.99);
    state.counters["direct_median_us"] = percentile(direct, 0.5);
    state.counters["direct_p99_us"] = percentile(direct, 0.99);
    state.counters["ratio_median"] = percentile(relayed, 0.5) / percentile(direct, 0.5);
    state.counters["ratio_p99"] = percentile(relayed, 0.99) / percentile(direct, 0.99);
    state.SetLabel("two relays, goal: ratio_median <= 4");
}
BENCHMARK(BM_RelayLatency)->Arg(64)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond);

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct ThreadUse
{
    double cpu;
    uint64_t allocations;
};

ThreadUse threadUse()
{
    return {threadCpuSeconds(), benchalloc::onThisThread()};
}

void BM_RelaySessionPerFrame(benchmark::State& state)
{
    const std::string frame = standin::gameFrame(std::string(size_t(state.range(0)), 'g'));
    const SharedBytes shared = std::make_shared<const std::vector<uint8>>(frame.begin(), frame.end());
    double cpu = 0;
    uint64_t allocations = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        TwoRelays relays(7171, false);
        const uint32 id = relays.session->getId();
        const ThreadUse relayBefore = relays.thread.run([] { return threadUse(); });
        for (int i = 0; i < Frames; ++i) {
            // The caller's share is its sends only: the stand-ins are driven from this thread too.
            const ThreadUse before = threadUse();
            relays.session->send(shared);
            const ThreadUse after = threadUse();
            cpu += after.cpu - before.cpu;
            allocations += after.allocations - before.allocations;
            relays.first.network().serverSends(id, frame);
        }
        standin::waitUntil(
            [&] { return relays.received == Frames && relays.first.network().delivered(id).size() == size_t(Frames); });
        const ThreadUse relayAfter = relays.thread.run([] { return threadUse(); });
        cpu += relayAfter.cpu - relayBefore.cpu;
        allocations += relayAfter.allocations - relayBefore.allocations;
        frames += Frames;
    }
    state.counters["cpu_us_per_frame"] = cpu / double(frames) * 1e6;
    state.counters["allocations_per_frame"] = double(allocations) / double(frames);
    state.SetLabel("sent and received once, two relays");
}
BENCHMARK(BM_RelaySessionPerFrame)->Arg(64)->Arg(1024)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
