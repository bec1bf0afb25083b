// Relay frames and relay connections.
// Encoding a data frame (a 1 KiB game frame) and taking one apart, per second and in allocations per
// frame, each beside the least an owned copy of the same bytes costs: malloc and memcpy.
// The ping round trip of a relay connection against a relay stand-in on loopback, beside a raw socket
// echo of the same 18 bytes (a blocking client and an echo thread): what the relay's event loop,
// timers and frame handling add to the trip.
#include <bench/support/Allocations.h>
#include <bench/support/Compare.h>
#include <cstdlib>
#include <cstring>
#include <framework/net/Proxy.h>
#include <framework/net/RelayFrame.h>
#include <string>
#include <support/GameServer.h>
#include <support/LoopbackPeer.h>
#include <support/RelayStandIn.h>
#include <support/RelayThread.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

const std::string GameFrame = standin::gameFrame(std::string(1024, 'g'));

// The least an owned copy of `size` bytes costs.
void copyOf(const void* bytes, size_t size)
{
    void* copy = std::malloc(size);
    std::memcpy(copy, bytes, size);
    benchmark::DoNotOptimize(copy);
    std::free(copy);
}

void BM_RelayDataFrameEncode(benchmark::State& state)
{
    const auto* payload = reinterpret_cast<const uint8*>(GameFrame.data());
    uint32 number = 0;
    auto subject = [&] { benchmark::DoNotOptimize(relay::dataFrame(7, ++number, 3, payload, GameFrame.size())); };
    compare(state, subject, [&] { copyOf(payload, GameFrame.size() + 14); });
    state.counters["allocations_per_frame"] = double(benchalloc::during(subject));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("1 KiB game frame, goal: ratio <= 2");
}
BENCHMARK(BM_RelayDataFrameEncode);

void BM_RelayDataFrameDecode(benchmark::State& state)
{
    const SharedBytes frame =
        relay::dataFrame(7, 1, 3, reinterpret_cast<const uint8*>(GameFrame.data()), GameFrame.size());
    const uint8* body = frame->data() + relay::LengthSize;
    const size_t size = frame->size() - relay::LengthSize;
    auto subject = [&] { benchmark::DoNotOptimize(relay::readFrame(body, size)); };
    compare(state, subject, [&] { copyOf(body + relay::HeaderSize, GameFrame.size()); });
    state.counters["allocations_per_frame"] = double(benchalloc::during(subject));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("1 KiB game frame, goal: ratio <= 2");
}
BENCHMARK(BM_RelayDataFrameDecode);

// ---------------------------------------------------------------- ping round trip

// Answers every 18-byte message with 14 bytes, as a relay answers a ping, on a thread of its own.
class RawEcho
{
public:
    RawEcho()
        : m_thread([this] {
              PeerSocket peer = m_listener.accept();
              const std::string pong(14, '\0');
              while (peer.receive(18).size() == 18 && peer.send(pong)) {
              }
          })
    {
    }
    ~RawEcho() { m_thread.join(); }
    uint16_t port() const { return m_listener.port(); }

private:
    LoopbackListener m_listener;
    std::thread m_thread;
};

double rawEchoSeconds(int trips)
{
    RawEcho echo;
    PeerSocket client = PeerSocket::connectTo(echo.port());
    const std::string ping(18, '\0');
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < trips; ++i) {
        client.send(ping);
        client.receive(14);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    client.close();
    return seconds;
}

// A relay checked without pause pings again as soon as its pong is in: pings counted at the stand-in
// over a stretch of time give the time of one trip.
void BM_RelayPingRoundTrip(benchmark::State& state)
{
    constexpr int Trips = 2000;
    standin::RelayStandIn relayStandIn;
    RelayThread thread;
    auto proxy = std::make_shared<Proxy>(thread.loop(), "127.0.0.1", relayStandIn.port(), 0, ProxyTiming{0ms, {}});
    proxy->start();
    standin::waitUntil([&] { return proxy->isReady(); });
    double seconds = 0;
    int64_t trips = 0;
    for (auto _ : state) {
        const size_t from = relayStandIn.frameCount();
        const auto start = std::chrono::steady_clock::now();
        while (relayStandIn.frameCount() < from + Trips)
            std::this_thread::sleep_for(100us);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        trips += Trips;
    }
    proxy->terminate();
    const double perTrip = seconds / double(trips);
    const double rawPerTrip = rawEchoSeconds(Trips) / Trips;
    state.counters["us_per_ping"] = perTrip * 1e6;
    state.counters["us_per_raw_echo"] = rawPerTrip * 1e6;
    state.counters["ratio"] = perTrip / rawPerTrip;
    state.SetLabel("goal: ratio <= 3");
}
BENCHMARK(BM_RelayPingRoundTrip)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
