// The thing types as a script and a player wait for them: g_things.loadDat of a 40,000-item,
// 1,500-outfit file beside a raw read of the same bytes (goal: at most 3x), with the heap each record
// keeps; and the first texture of a large outfit (4 directions x 3 addon rows x 2 mounts x 3 phases,
// 2 x 2 cells, 2 layers), the hitch when a new creature appears, beside a copy of the texture image
// (goal: under 5 ms).
#include "GameDataFiles.h"

#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <client/data/ThingTypeManager.h>
#include <cstring>
#include <framework/resources/ResourceManager.h>
#include <support/HeapBytes.h>

namespace {

void BM_LoadDatBesideRawRead(benchmark::State& state)
{
    benchdata::sandbox();
    static const bool written = (benchdata::put("bench.dat", benchdata::thingTypeFile()), true);
    (void)written;
    ThingTypeManager things;
    things.init();

    const size_t before = heapBytesInUse();
    if (!things.loadDat("/bench")) {
        state.SkipWithError("the synthetic file does not load");
        return;
    }
    const double records = benchdata::kItems + benchdata::kOutfits;
    state.counters["bytes_per_record"] = double(heapBytesInUse() - before) / records;
    const double perRecord = state.counters["bytes_per_record"];

    size_t read = 0;
    compare(
        state, [&] { benchmark::DoNotOptimize(things.loadDat("/bench")); },
        [&] { read += g_resources.readFileContents("/bench.dat").size(); }, 3.0, 3);
    benchmark::DoNotOptimize(read);
    state.counters["bytes_per_record"] = perRecord;
    things.terminate();
}
BENCHMARK(BM_LoadDatBesideRawRead)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FirstTextureOfALargeOutfit(benchmark::State& state)
{
    benchdata::sandbox();
    static const bool written = (benchdata::putSpriteFiles(), true);
    (void)written;
    g_sprites.loadSpr("/bench.spr");
    benchdata::put("outfit.dat", datfile::file(1, {.items = 99, .creatures = 1}, {benchdata::outfitRecord(2, 0)}));
    ThingTypeManager things;
    things.init();
    if (!things.loadDat("/outfit")) {
        state.SkipWithError("the outfit does not load");
        return;
    }
    const ThingTypePtr outfit = things.getThingType(1, ThingCategory::Creature);
    const TexturePtr texture = outfit->getTexture(0);
    const size_t imageBytes = size_t(texture->getWidth()) * texture->getHeight() * 4;
    std::vector<uint8_t> from(imageBytes, 1), to(imageBytes);

    const double seconds = compare(
        state,
        [&] {
            outfit->unloadTextures();
            benchmark::DoNotOptimize(outfit->getTexture(0).get());
        },
        [&] {
            std::memcpy(to.data(), from.data(), imageBytes);
            benchmark::DoNotOptimize(to.data());
        },
        0, 20);
    reportTimeGoal(state, "ms", seconds * 1e3, 5, "ms");
    state.counters["texture_px"] = double(texture->getWidth());
    things.terminate();
    g_sprites.unload();
}
BENCHMARK(BM_FirstTextureOfALargeOutfit)->Unit(benchmark::kMillisecond);

} // namespace
