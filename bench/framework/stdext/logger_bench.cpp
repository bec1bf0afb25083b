// Lines per second of Logger::log against fprintf + fflush of the same line to the same two sinks
// (standard output and a log file). Standard output goes to /dev/null while a benchmark runs.
#include <framework/stdext/Logger.h>

#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

const std::string kLine = "Loaded module 'game_interface' (priority 1000) from /modules/game_interface";

// Sends standard output to /dev/null for the scope; the benchmark reporter writes after it ends.
class QuietStdout
{
public:
    QuietStdout()
    {
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
    }

private:
    int m_saved;
};

std::string logPath(const char* name) { return "/tmp/velorix-bench-" + std::to_string(getpid()) + "-" + name; }

void writeBaseline(std::FILE* file)
{
    std::fprintf(stdout, "%s\n", kLine.c_str());
    std::fflush(stdout);
    std::fprintf(file, "%s\n", kLine.c_str());
    std::fflush(file);
}

double baselineSeconds(int64_t lines)
{
    const std::string path = logPath("baseline.log");
    std::FILE* file = std::fopen(path.c_str(), "w");
    const auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < lines; ++i)
        writeBaseline(file);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::fclose(file);
    std::remove(path.c_str());
    return elapsed.count();
}

void BM_FprintfFlush(benchmark::State& state)
{
    QuietStdout quiet;
    const std::string path = logPath("fprintf.log");
    std::FILE* file = std::fopen(path.c_str(), "w");
    for (auto _ : state)
        writeBaseline(file);
    std::fclose(file);
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FprintfFlush);

void BM_LoggerLog(benchmark::State& state)
{
    QuietStdout quiet;
    const std::string path = logPath("logger.log");
    Logger logger;
    logger.setLogFile(path);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        logger.info(kLine);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetItemsProcessed(state.iterations());
    // Time per line relative to fprintf + fflush of the same lines (1.0 = as fast).
    reportRatio(state, elapsed.count() / baselineSeconds(static_cast<int64_t>(state.iterations())), 0);
    std::remove(path.c_str());
}
BENCHMARK(BM_LoggerLog);

} // namespace
