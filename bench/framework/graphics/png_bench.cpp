// PNG coding of a screenshot-sized picture against zlib alone on the same bytes: the ratio is what
// the PNG framing, row filters and pixel expansion cost over the compression itself.
#include <benchmark/benchmark.h>
#include <framework/graphics/PngCodec.h>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// A picture with smooth gradients and some noise, like a game screen.
std::vector<uint8> picture(int side)
{
    std::vector<uint8> pixels(static_cast<size_t>(side) * side * 4);
    uint32 noise = 12345;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            noise = noise * 1103515245 + 12345;
            uint8* p = &pixels[(static_cast<size_t>(y) * side + x) * 4];
            p[0] = uint8(x);
            p[1] = uint8(y);
            p[2] = uint8((x ^ y) + ((noise >> 16) & 7));
            p[3] = 255;
        }
    return pixels;
}

void BM_PngEncode(benchmark::State& state)
{
    const int side = int(state.range(0));
    const auto pixels = picture(side);
    for (auto _ : state)
        benchmark::DoNotOptimize(PngCodec::encode(side, side, 4, pixels.data()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_PngEncode)->Arg(512)->Unit(benchmark::kMillisecond);

void BM_ZlibCompressBaseline(benchmark::State& state)
{
    const int side = int(state.range(0));
    const auto pixels = picture(side);
    std::string out(compressBound(uLong(pixels.size())), '\0');
    for (auto _ : state) {
        uLongf size = uLongf(out.size());
        compress2(reinterpret_cast<Bytef*>(out.data()), &size, pixels.data(), uLong(pixels.size()),
                  Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_ZlibCompressBaseline)->Arg(512)->Unit(benchmark::kMillisecond);

void BM_PngDecode(benchmark::State& state)
{
    const int side = int(state.range(0));
    const auto pixels = picture(side);
    const std::string png = PngCodec::encode(side, side, 4, pixels.data());
    for (auto _ : state) {
        PngCodec::Decoded decoded;
        std::string error;
        benchmark::DoNotOptimize(
            PngCodec::decode(reinterpret_cast<const uint8*>(png.data()), png.size(), decoded, error));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_PngDecode)->Arg(512)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompressBaseline(benchmark::State& state)
{
    const int side = int(state.range(0));
    const auto pixels = picture(side);
    std::string packed(compressBound(uLong(pixels.size())), '\0');
    uLongf packedSize = uLongf(packed.size());
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, pixels.data(), uLong(pixels.size()),
              Z_DEFAULT_COMPRESSION);
    std::vector<uint8> out(pixels.size());
    for (auto _ : state) {
        uLongf size = uLongf(out.size());
        uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(packed.data()), packedSize);
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_ZlibUncompressBaseline)->Arg(512)->Unit(benchmark::kMillisecond);

} // namespace
