// Adler-32 over message-sized and file-sized buffers: ours against zlib's; the "ratio" counter is
// subject time / baseline time over the same number of runs.
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <framework/stdext/numeric.h>
#include <vector>
#include <zlib.h>

namespace {

std::vector<unsigned char> bytes(size_t n)
{
    std::vector<unsigned char> data(n);
    for (size_t i = 0; i < n; ++i)
        data[i] = static_cast<unsigned char>(i * 131 + 7);
    return data;
}

void BM_Adler32(benchmark::State& state)
{
    const auto data = bytes(static_cast<size_t>(state.range(0)));
    compare(
        state, [&] { benchmark::DoNotOptimize(stdext::adler32(data.data(), data.size())); },
        [&] { benchmark::DoNotOptimize(::adler32(1, data.data(), static_cast<uInt>(data.size()))); });
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Adler32)->Arg(1024)->Arg(1 << 20);

} // namespace
