// WebSockets through g_http against the local peer of tests/support/ws_peer.py (loopback), as the
// logic thread sees them (events polled from g_dispatcher, Lua handlers), beside a plain
// python3-websockets client on the same server (bench/support/ws_echo_client.py):
// - echo round trip of a 32-byte text message, one after the other: median and 99th percentile
//   (goal: at most the Python client's, ratio <= 1.0);
// - messages per second of a burst of echoes sent without waiting (goal: at least the Python
//   client's, ratio >= 1.0).
// Once over ws:// and once over wss://; the two clients take five turns each, and each figure is the
// median of its five runs (manual time: the client's runs), reported as counters.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <framework/core/EventDispatcher.h>
#include <framework/net/Http.h>
#include <framework/scripting/LuaInterface.h>
#include <optional>
#include <string>
#include <tests/support/HttpPeer.h>
#include <thread>
#include <vector>

namespace {

constexpr int kRounds = 2000;
constexpr int kBurst = 20000;
constexpr size_t kMessageSize = 32;
constexpr size_t kRuns = 5;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

HttpPeer* peer()
{
    // Stopped, and its certificates removed, at exit.
    static HttpPeer running;
    static const bool started = running.start(VELORIX_SOURCE_DIR "/tests/support/ws_peer.py").empty();
    return started ? &running : nullptr;
}

long long luaGlobal(const char* name)
{
    g_lua.getGlobal(name);
    return g_lua.popInteger();
}

// Polls the logic dispatcher until the Lua global reaches `count`, giving the processor up between
// polls as the logic thread does between frames (a spinning poller would starve the client's thread
// on a busy machine).
void pollUntil(const char* name, long long count)
{
    while (luaGlobal(name) < count) {
        g_dispatcher.poll();
        std::this_thread::yield();
    }
}

struct Figures
{
    double medianUs = 0;
    double p99Us = 0;
    double perSecond = 0;
};

// Each figure's median over the runs.
Figures medianOf(std::vector<Figures> runs)
{
    const auto median = [&](double Figures::*figure) {
        std::sort(runs.begin(), runs.end(), [&](const Figures& a, const Figures& b) { return a.*figure < b.*figure; });
        return runs[runs.size() / 2].*figure;
    };
    return {median(&Figures::medianUs), median(&Figures::p99Us), median(&Figures::perSecond)};
}

std::optional<Figures> pythonClient(const std::string& url)
{
    const std::string command = "/usr/bin/python3 " VELORIX_SOURCE_DIR "/bench/support/ws_echo_client.py '" + url +
                                "' " + std::to_string(kRounds) + " " + std::to_string(kBurst) + " " +
                                std::to_string(kMessageSize);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    Figures figures;
    const int read =
        std::fscanf(pipe, "median_us=%lf p99_us=%lf per_s=%lf", &figures.medianUs, &figures.p99Us, &figures.perSecond);
    return pclose(pipe) == 0 && read == 3 ? std::optional(figures) : std::nullopt;
}

Figures throughClient(int id)
{
    const std::string message(kMessageSize, 'x');
    const long long before = luaGlobal("received");
    std::vector<double> times;
    for (int i = 1; i <= kRounds; ++i) {
        const double start = now();
        g_http.wsSend(id, message);
        pollUntil("received", before + i);
        times.push_back(now() - start);
    }
    std::sort(times.begin(), times.end());

    const double start = now();
    for (int i = 0; i < kBurst; ++i)
        g_http.wsSend(id, message);
    pollUntil("received", before + kRounds + kBurst);
    const double burst = now() - start;
    return {times[times.size() / 2] * 1e6, times[times.size() * 99 / 100] * 1e6, kBurst / burst};
}

void BM_WebsocketEcho(benchmark::State& state)
{
    if (!peer()) {
        state.SkipWithError("the WebSocket peer did not start");
        return;
    }
    // The HTTP benchmarks trust their own peer's CA: this one's is trusted only while it runs.
    const char* previous = std::getenv("SSL_CERT_FILE");
    const std::string restore = previous ? previous : "";
    setenv("SSL_CERT_FILE", peer()->caFile().c_str(), 1);
    g_http.init();
    g_lua.init();
    g_lua.executeBuffer("g_http = {} opened, received, closed = 0, 0, 0\n"
                        "function g_http.onWsOpen() opened = 1 end\n"
                        "function g_http.onWsMessage() received = received + 1 end\n"
                        "function g_http.onWsClose() closed = 1 end",
                        "=bench");
    const std::string url = peer()->wsUrl("/echo", state.range(0) ? "tls" : "plain");
    const int id = g_http.ws(url, 30);
    pollUntil("opened", 1);

    for (auto _ : state) {
        // Turns about, so that a change in the machine's load falls on both sides alike.
        std::vector<Figures> clients, pythons;
        double spent = 0;
        for (size_t run = 0; run < kRuns; ++run) {
            const double start = now();
            clients.push_back(throughClient(id));
            spent += now() - start;
            const std::optional<Figures> python = pythonClient(url);
            if (!python) break;
            pythons.push_back(*python);
        }
        if (pythons.size() < kRuns) {
            state.SkipWithError("the Python client failed");
            break;
        }
        state.SetIterationTime(spent);
        const Figures client = medianOf(clients);
        const Figures python = medianOf(pythons);
        state.counters["median_us"] = client.medianUs;
        state.counters["python_median_us"] = python.medianUs;
        state.counters["median_ratio"] = client.medianUs / python.medianUs;
        state.counters["p99_us"] = client.p99Us;
        state.counters["python_p99_us"] = python.p99Us;
        state.counters["p99_ratio"] = client.p99Us / python.p99Us;
        state.counters["round_trip_ratio_goal_max"] = 1.0;
        state.counters["per_s"] = client.perSecond;
        state.counters["python_per_s"] = python.perSecond;
        state.counters["rate_ratio"] = client.perSecond / python.perSecond;
        state.counters["rate_ratio_goal_min"] = 1.0;
    }

    g_http.wsClose(id);
    pollUntil("closed", 1);
    g_lua.closeState();
    if (previous)
        setenv("SSL_CERT_FILE", restore.c_str(), 1);
    else
        unsetenv("SSL_CERT_FILE");
}
BENCHMARK(BM_WebsocketEcho)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
