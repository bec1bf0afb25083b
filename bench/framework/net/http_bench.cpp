// The HTTP client against the local peer of tests/support/http_peer.py (loopback):
// - a 256 MiB download through g_http beside `curl -o /dev/null` of the same URL: throughput ratio
//   (goal: at least 0.5 of curl's) and the peak memory the download added, as a multiple of the
//   body (goal: at most 2.2);
// - the logic thread's cost of one progress event (dispatcher event, record read, Lua handler) beside
//   a hand-made event calling the same Lua handler with the same arguments (goal: at most 1.5).
// Each runs once (manual time) and reports its figures and ratios as counters.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <framework/core/EventDispatcher.h>
#include <framework/net/Http.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/scripting/LuaInterface.h>
#include <fstream>
#include <string>
#include <tests/support/HttpPeer.h>
#include <thread>

namespace {

constexpr size_t kBodySize = 256u << 20;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A field of /proc/self/status in bytes.
double statusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) * 1024;
    return 0;
}

HttpPeer* peer()
{
    // Stopped, and its certificates removed, at exit.
    static HttpPeer running;
    static const bool started = [] {
        if (!running.start(VELORIX_SOURCE_DIR "/tests/support/http_peer.py").empty()) return false;
        setenv("SSL_CERT_FILE", running.caFile().c_str(), 1);
        g_http.init();
        return true;
    }();
    return started ? &running : nullptr;
}

// Downloads `url` through g_http, polling the logic dispatcher as the logic thread does; `poll`
// wraps each poll. Returns the finished record.
template<typename Poll>
HttpResultPtr downloadThroughClient(const std::string& url, const std::string& path, Poll&& poll)
{
    const HttpResultPtr before = g_http.getFile(path);
    g_http.download(url, path, 30);
    for (;;) {
        poll();
        const HttpResultPtr after = g_http.getFile(path);
        if (after && after != before) return after;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void BM_Download256MiB(benchmark::State& state)
{
    if (!peer()) {
        state.SkipWithError("the HTTP peer did not start");
        return;
    }
    const std::string listener = state.range(0) ? "tls" : "plain";
    const std::string url = peer()->url("/bytes/" + std::to_string(kBodySize), listener);
    for (auto _ : state) {
        // The peak resident size counts from here (clear_refs 5 resets it).
        std::ofstream("/proc/self/clear_refs") << "5";
        const double resident = statusBytes("VmRSS");
        const double start = now();
        const HttpResultPtr result = downloadThroughClient(url, "bench.bin", [] { g_dispatcher.poll(); });
        const double client = now() - start;
        const double peak = statusBytes("VmHWM") - resident;
        if (result->response.size() != kBodySize) {
            state.SkipWithError(("download failed: " + result->error).c_str());
            return;
        }

        const std::string command = "curl -s -o /dev/null --cacert '" + peer()->caFile() + "' '" + url + "'";
        const double curlStart = now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
        const double curl = now() - curlStart;

        state.SetIterationTime(client);
        state.counters["client_MiB_per_s"] = kBodySize / client / (1 << 20);
        state.counters["curl_MiB_per_s"] = kBodySize / curl / (1 << 20);
        state.counters["throughput_ratio"] = curl / client;
        state.counters["throughput_goal_min"] = 0.5;
        state.counters["peak_memory_x_body"] = peak / kBodySize;
        state.counters["peak_memory_goal_max"] = 2.2;
    }
}
BENCHMARK(BM_Download256MiB)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ProgressEventCost(benchmark::State& state)
{
    if (!peer()) {
        state.SkipWithError("the HTTP peer did not start");
        return;
    }
    g_lua.init();
    g_lua.executeBuffer("g_http = {}\n"
                        "function g_http.onDownloadProgress(id, url, progress, speed) last = progress end",
                        "=bench");
    constexpr size_t size = 64u << 20;
    const std::string url = peer()->url("/bytes/" + std::to_string(size));
    for (auto _ : state) {
        // Only polls that ran something are counted: the one-percent steps give about 100 progress
        // events and one final event.
        double spent = 0;
        int polls = 0;
        downloadThroughClient(url, "progress.bin", [&] {
            const size_t queued = g_dispatcher.queuedCount();
            const double start = now();
            g_dispatcher.poll();
            if (queued > 0) {
                spent += now() - start;
                polls += static_cast<int>(queued);
            }
        });
        const double perEvent = spent / std::max(polls, 1);

        // The yardstick: the least an event that calls the same handler costs, a hand-made event
        // with the same call, posted and polled at the same pace.
        double plain = 0;
        for (int i = 0; i < polls; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            g_dispatcher.addEvent("plain", [&url, i] {
                g_lua.pop(g_lua.callGlobalField("g_http", "onDownloadProgress", 1, url, i % 100, 1000));
            });
            const double start = now();
            g_dispatcher.poll();
            plain += now() - start;
        }
        plain /= std::max(polls, 1);

        state.SetIterationTime(spent);
        state.counters["events"] = polls;
        state.counters["event_us"] = perEvent * 1e6;
        state.counters["plain_event_us"] = plain * 1e6;
        state.counters["ratio"] = perEvent / plain;
        state.counters["ratio_goal_max"] = 1.5;
    }
    g_lua.closeState();
}
BENCHMARK(BM_ProgressEventCost)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
