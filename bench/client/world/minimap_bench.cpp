// The minimap file and drawing, on 5,000 seen blocks of terrain-like records (runs of a few colours
// per row, as the game's maps show them) on one floor.
// BM_LoadZumm / BM_SaveZumm: a whole load into an empty minimap (file read from the write directory,
// blocks created and filled) and a whole save (temporary file, rename), beside zlib's uncompress and
// compress2 (level 3) of the same 5,000 blocks in memory. Goal: ratio <= 1.3.
// BM_MinimapDraw/<scale>: recording one frame of a 200 x 200 pixel minimap widget at scales 1 to 8,
// block textures already built; the time per frame is reported, with the blocks drawn.
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <client/world/Minimap.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <framework/graphics/DrawQueue.h>
#include <framework/resources/ResourceManager.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>
#include <support/WriteDirSandbox.h>

namespace {

constexpr int kBlocks = 5000;
constexpr int kBlocksPerRow = 100;
constexpr int kFloor = 7;
constexpr double kGoal = 1.3;

// A write directory under /tmp for the program's life, shared with any other benchmark's sandbox.
void setUpWriteDir()
{
    static WriteDirSandbox box("minimap");
    if (!box.ok()) std::abort();
}

struct Fixture
{
    Minimap minimap;
    std::vector<std::string> plain;      // each block's record bytes
    std::vector<std::string> compressed; // at level 3

    Fixture()
    {
        setUpWriteDir();
        // Colour, flags and speed of a few kinds of ground.
        const uint8 kinds[][3] = {{1, 24, 10}, {1, 24, 10}, {1, 129, 15}, {5, 86, 10}, {7, 40, 10}, {1, 210, 20}};
        uint32 seed = 7;
        auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
        for (int b = 0; b < kBlocks; ++b) {
            const Position first(b % kBlocksPerRow * 64, b / kBlocksPerRow * 64, kFloor);
            const MinimapBlockPtr block = minimap.getBlock(first);
            uint8* out = block->bytes();
            for (int row = 0; row < 64; ++row)
                for (int x = 0; x < 64;) {
                    const uint8* kind = kinds[next() % 6];
                    for (int run = 4 + int(next() % 28); run > 0 && x < 64; --run, ++x)
                        std::memcpy(out + (row * 64 + x) * 3, kind, 3);
                }
            block->setWasSeen();
            block->setMustUpdate();
            plain.emplace_back(reinterpret_cast<const char*>(block->bytes()), MinimapBlock::kBytes);
            uLongf size = compressBound(MinimapBlock::kBytes);
            std::string data(size, '\0');
            compress2(reinterpret_cast<Bytef*>(data.data()), &size, block->bytes(), MinimapBlock::kBytes, 3);
            data.resize(size);
            compressed.push_back(std::move(data));
        }
        minimap.saveZumm("/bench.zumm");
        if (!g_resources.fileExists("/bench.zumm")) std::abort();
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_LoadZumm(benchmark::State& state)
{
    Fixture& f = fixture();
    Minimap loaded;
    std::vector<uint8> out(MinimapBlock::kBytes);
    compare(
        state,
        [&] {
            loaded.clean();
            if (!loaded.loadZumm("/bench.zumm")) std::abort();
        },
        [&] {
            for (const std::string& data : f.compressed) {
                uLongf size = out.size();
                uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()));
                benchmark::DoNotOptimize(out.data());
            }
        },
        kGoal, 3);
}
BENCHMARK(BM_LoadZumm)->Unit(benchmark::kMillisecond);

void BM_SaveZumm(benchmark::State& state)
{
    Fixture& f = fixture();
    std::vector<uint8> out(compressBound(MinimapBlock::kBytes));
    compare(
        state, [&] { f.minimap.saveZumm("/saved.zumm"); },
        [&] {
            for (const std::string& data : f.plain) {
                uLongf size = out.size();
                compress2(out.data(), &size, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()), 3);
                benchmark::DoNotOptimize(out.data());
            }
        },
        kGoal, 3);
}
BENCHMARK(BM_SaveZumm)->Unit(benchmark::kMillisecond);

void BM_MinimapDraw(benchmark::State& state)
{
    Fixture& f = fixture();
    const float scale = float(state.range(0));
    const Rect widget(0, 0, 200, 200);
    const Position center(50 * 64 + 10, 25 * 64 + 20, kFloor);
    g_drawQueue = DrawQueuePtr(new DrawQueue);
    f.minimap.draw(widget, center, scale, Color::black); // builds the textures
    size_t items = 0;
    for (auto _ : state) {
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        f.minimap.draw(widget, center, scale, Color::black);
        items = g_drawQueue->size();
    }
    g_drawQueue = nullptr;
    state.counters["blocks_drawn"] = double(items - 1);
}
BENCHMARK(BM_MinimapDraw)->DenseRange(1, 8)->Unit(benchmark::kMicrosecond);

} // namespace
