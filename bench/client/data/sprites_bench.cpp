// Sprite decoding, per sprite, as g_sprites gives images to the textures: the classic file, the own
// format (deciphered on the first request only, so the first pass is measured apart) and the CWM
// archive, each beside a 4 KB memcpy (the image's bytes), and CWM also beside a raw inflate of the
// sprite's PNG data. No goals: the ratios are reported.
#include "GameDataFiles.h"

#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <cstring>
#include <framework/graphics/Image.h>
#include <zlib.h>

namespace {

constexpr size_t kImageBytes = 32 * 32 * 4;

// A 4 KB copy per sprite: the least any decoder does.
struct Copy
{
    std::vector<uint8_t> from = std::vector<uint8_t>(kImageBytes, 7), to = std::vector<uint8_t>(kImageBytes);
    void operator()()
    {
        std::memcpy(to.data(), from.data(), kImageBytes);
        benchmark::DoNotOptimize(to.data());
    }
};

// Decodes the next sprite id, cycling through the file.
struct Decode
{
    int id = 0;
    void operator()()
    {
        id = id % benchdata::kSprites + 1;
        benchmark::DoNotOptimize(g_sprites.getSpriteImage(id).get());
    }
};

bool loadSprites(const std::string& file)
{
    benchdata::sandbox();
    static const bool written = [] {
        benchdata::putSpriteFiles();
        // The own format as the program writes it, from the classic file.
        g_sprites.loadSpr("/bench.spr");
        g_sprites.encryptSprites("/bench_own.spr");
        return true;
    }();
    (void)written;
    return g_sprites.loadSpr(file);
}

void BM_DecodeClassicSprite(benchmark::State& state)
{
    if (!loadSprites("/bench.spr")) return state.SkipWithError("no classic file");
    compare(state, Decode(), Copy());
}
BENCHMARK(BM_DecodeClassicSprite);

void BM_DecodeOwnFormatSprite(benchmark::State& state)
{
    if (!loadSprites("/bench_own.spr")) return state.SkipWithError("no own-format file");
    Decode firstPass;
    for (int i = 0; i < benchdata::kSprites; ++i)
        firstPass();
    compare(state, Decode(), Copy());
}
BENCHMARK(BM_DecodeOwnFormatSprite);

// Loading the file and decoding every sprite once, per sprite: the deciphering included.
void BM_DecodeOwnFormatSpriteFirstPass(benchmark::State& state)
{
    if (!loadSprites("/bench_own.spr")) return state.SkipWithError("no own-format file");
    Copy copy;
    compare(
        state,
        [] {
            g_sprites.loadSpr("/bench_own.spr");
            Decode decode;
            for (int i = 0; i < benchdata::kSprites; ++i)
                decode();
        },
        [&] {
            for (int i = 0; i < benchdata::kSprites; ++i)
                copy();
        },
        0, 2);
}
BENCHMARK(BM_DecodeOwnFormatSpriteFirstPass)->Unit(benchmark::kMillisecond);

void BM_DecodeCwmSprite(benchmark::State& state)
{
    if (!loadSprites("/bench")) return state.SkipWithError("no CWM archive");
    compare(state, Decode(), Copy());
}
BENCHMARK(BM_DecodeCwmSprite);

// The PNG of one sprite without its container: the inflate the PNG decoder cannot avoid.
void BM_DecodeCwmSpriteBesideRawInflate(benchmark::State& state)
{
    if (!loadSprites("/bench")) return state.SkipWithError("no CWM archive");
    std::vector<std::string> deflated;
    for (int id = 1; id <= benchdata::kSprites; ++id)
        deflated.push_back(pngtest::zlibBytes(pngtest::rgbaRows(32, benchdata::spritePixels(id))));
    std::vector<uint8_t> rows(32 * (32 * 4 + 1));
    size_t next = 0;
    compare(state, Decode(), [&] {
        uLongf size = uLongf(rows.size());
        const std::string& z = deflated[next++ % deflated.size()];
        uncompress(rows.data(), &size, reinterpret_cast<const Bytef*>(z.data()), uLong(z.size()));
        benchmark::DoNotOptimize(rows.data());
    });
}
BENCHMARK(BM_DecodeCwmSpriteBesideRawInflate);

} // namespace
