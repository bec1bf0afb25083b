// Recording and drawing outfits, on thing types of the usual shape (two-layer bodies with three
// addon patterns and mounted frames, 2 x 2 mounts, wings and auras) read from a thing-type file.
// BM_OutfitDraw: one frame's recording of 100 outfits, each with mount, wings, aura (behind and in
// front) and both addons (7 items an outfit), into a new draw queue, beside appending the same 700
// plain textured-quad records to a new queue. Goal: ratio <= 3.
// BM_OutfitAtlasHitRate: 600 frames of a scene of 30 creatures in 10 sets of colours with both addons
// (25 standing, 5 walking and turning every 150 frames) recorded and drawn into a frame buffer;
// counts the colourings (the draw calls beyond the one batch of each frame) against the outfit
// items drawn. Goal: hit rate >= 99 %. Needs an X display.
#include <bench/client/data/GameDataFiles.h>
#include <bench/support/Compare.h>
#include <bench/support/GraphicsUp.h>
#include <benchmark/benchmark.h>
#include <client/data/SpriteManager.h>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/view/LightView.h>
#include <client/view/Outfit.h>
#include <client/view/OutfitItems.h>
#include <client/world/Position.h>
#include <framework/core/Clock.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/FrameBuffer.h>

namespace {

constexpr int kOutfits = 100;
constexpr int kItemsPerOutfit = 7;
constexpr double kDrawGoal = 3.0;
constexpr int kFrames = 600;
constexpr double kHitRateGoal = 0.99;

enum Look : int
{
    Body = 1,
    Mount,
    Wings,
    Aura,
};

std::string thingsFile()
{
    using namespace datfile;
    const auto group = [](int layers, int ny, int nz, int phases, int size) {
        Group g;
        g.width = g.height = size;
        g.realSize = 32 * size;
        g.layers = layers;
        g.patternX = 4;
        g.patternY = ny;
        g.patternZ = nz;
        g.phases = phases;
        g.sprites.assign(size_t(phases) * size * size * layers * 4 * ny * nz, 1);
        return g;
    };
    std::string offsets = u8(38);
    for (int i = 0; i < 8; ++i)
        offsets += u16(uint32_t(8 + i));
    return file(1, {.items = 99, .creatures = Aura},
                {record(offsets, {group(2, 3, 2, 3, 1)}), record(u8(24) + u16(8) + u16(8), {group(1, 1, 1, 3, 2)}),
                 record(offsets, {group(1, 1, 2, 1, 2)}), record("", {group(2, 1, 2, 1, 2)})});
}

// A sprite with a few opaque pixels in each corner region.
std::string spritesFile()
{
    std::string runs;
    int at = 0;
    for (const int start : {0, 31, 496, 1023}) {
        runs += sprfile::pixelRun(start - at, 1, std::string("\x80\x40\x20", 3));
        at = start + 1;
    }
    return sprfile::classic(0x77, {runs});
}

// g_things and g_sprites loaded from the files, in the benchmarks' write directory; again for each
// benchmark, since the others load theirs into the same managers.
bool loadThings()
{
    benchdata::sandbox();
    static const bool written =
        (benchdata::put("outfits.dat", thingsFile()), benchdata::put("outfits.spr", spritesFile()), true);
    (void)written;
    g_game.setClientVersion(860);
    g_things.init();
    if (!g_things.loadDat("/outfits") || !g_sprites.loadSpr("/outfits")) return false;
    g_game.resetFeatures();
    for (const auto feature : {Kav::GameWingOffset, Kav::GameAuraFrontAndBack, Kav::GameAuraSizeOffset,
                               Kav::GamePlayerMounts, Kav::GamePlayerAddons})
        g_game.enableFeature(feature);
    g_clock.update();
    return true;
}

Outfit dressed(int colors)
{
    Outfit outfit;
    outfit.setId(Body);
    outfit.setHead(colors % 133), outfit.setBody((colors * 7) % 133), outfit.setLegs((colors * 13) % 133);
    outfit.setFeet((colors * 29) % 133);
    outfit.setAddons(3);
    return outfit;
}

void BM_OutfitDraw(benchmark::State& state)
{
    if (!loadThings()) {
        state.SkipWithError("the thing types did not load");
        return;
    }
    std::vector<Outfit> outfits;
    for (int i = 0; i < kOutfits; ++i) {
        Outfit outfit = dressed(i);
        outfit.setMount(Mount), outfit.setWings(Wings), outfit.setAura(Aura);
        outfits.push_back(outfit);
    }
    LightView light(nullptr, Size(18, 14), Rect(), Rect(), Color::black, 0.0f);
    const auto subject = [&] {
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        for (int i = 0; i < kOutfits; ++i) {
            Point dest(32 * (i % 10), 32 * (i / 10));
            outfits[i].draw(dest, i % 4, i % 3, true, &light, false);
        }
        g_drawQueue = nullptr;
    };
    const TexturePtr texture = g_things.getThingTypes(ThingCategory::Creature)[Body]->getTexture(0);
    const auto yardstick = [&] {
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        for (int i = 0; i < kOutfits * kItemsPerOutfit; ++i)
            g_drawQueue->add(new DrawQueueItemTexturedRect(Rect(i % 320, i / 320, 32, 32), texture, Rect(0, 0, 32, 32),
                                                           Color::white));
        g_drawQueue = nullptr;
    };
    // The outfits record what they are counted as.
    g_drawQueue = DrawQueuePtr(new DrawQueue);
    Point dest(0, 0);
    outfits[0].draw(dest, 0, 0, true, &light, false);
    const size_t items = g_drawQueue->size();
    g_drawQueue = nullptr;
    if (items != size_t(kItemsPerOutfit)) {
        state.SkipWithError("an outfit records another number of items");
        return;
    }
    compare(state, subject, yardstick, kDrawGoal);
}
BENCHMARK(BM_OutfitDraw)->Unit(benchmark::kMicrosecond);

void BM_OutfitAtlasHitRate(benchmark::State& state)
{
    if (!graphicsUp()) {
        state.SkipWithError("needs an X display");
        return;
    }
    if (!loadThings()) {
        state.SkipWithError("the thing types did not load");
        return;
    }
    constexpr int kCreatures = 30, kWalkers = 5;
    const FrameBufferPtr target = g_framebuffers.createFrameBuffer();
    target->resize(Size(512, 256));
    double hitRate = 0;
    for (auto _ : state) {
        int64 colourings = 0, outfitItems = 0;
        for (int frame = 0; frame < kFrames; ++frame) {
            g_drawQueue = DrawQueuePtr(new DrawQueue);
            for (int c = 0; c < kCreatures; ++c) {
                const bool walking = c < kWalkers;
                const int direction = walking ? (c + frame / 150) % 4 : c % 4;
                const int walkPhase = walking ? 1 + (frame / 8) % 2 : 0;
                Point dest(48 * (c % 10) + 32, 64 * (c / 10) + 32);
                dressed(c % 10).draw(dest, direction, walkPhase, true, nullptr, false);
            }
            outfitItems += int64(g_drawQueue->size());
            target->bind();
            g_painter->clear(Color::black);
            g_painter->drawCallCounter = 0;
            g_drawQueue->draw();
            // Every colouring is a draw call into the atlas; the frame's own items make one batch.
            colourings += int64(g_painter->drawCallCounter) - 1;
            target->release();
            g_drawQueue = nullptr;
        }
        hitRate = 1.0 - double(colourings) / double(outfitItems);
    }
    state.counters["hit_rate"] = hitRate;
    state.counters["goal_min"] = kHitRateGoal;
    char label[96];
    std::snprintf(label, sizeof label, "hit rate %.4f, goal >= %.2f: %s", hitRate, kHitRateGoal,
                  hitRate >= kHitRateGoal ? "holds" : "MISSED");
    state.SetLabel(label);
}
BENCHMARK(BM_OutfitAtlasHitRate)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
