// One frame's recording of 100 creatures: each drawn from its tile's pass (the outfit, a static square)
// and its information block in the foreground pass (name, health bar, mana bar), into a new draw queue;
// beside appending as many plain filled-rectangle records to a new queue as the creatures recorded.
// Goal: ratio <= 4.
#include <bench/client/data/GameDataFiles.h>
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <client/Client.h>
#include <client/data/SpriteManager.h>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/world/Player.h>
#include <framework/core/Clock.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <support/NameFont.h>

namespace {

constexpr int kCreatures = 100;
constexpr double kGoal = 4.0;
constexpr int kInformationFlags = 0x1000 | 0x2000 | 0x8000;
// Doubles as the creature count in the thing-type file, so raising it calls for as many creature
// records in thingsFile().
constexpr uint16 kLook = 1;

// Item ids start at 100, so a last id of 99 declares no items and the only record is the
// creature's.
std::string thingsFile()
{
    using namespace datfile;
    Group body;
    body.patternX = 4;
    body.phases = 3;
    // One sprite id for each direction and phase: 4 x 3 = 12, all showing sprite 1. Changing
    // either factor changes this count.
    body.sprites.assign(12, 1);
    return file(1, {.items = 99, .creatures = kLook}, {record("", {body})});
}

bool loadThings()
{
    benchdata::sandbox();
    // The creatures tell scripts of their changes: their classes must be known.
    luaapi::registerFramework();
    Client::registerLuaFunctions();
    const std::string pixel("\x40\x80\xC0", 3);
    // A static initialiser, so the files are written on the first call only, while the managers
    // below load them again on each call.
    static const bool written =
        (benchdata::put("creatures.dat", thingsFile()),
         benchdata::put("creatures.spr",
                        sprfile::classic(0x66, {sprfile::pixelRun(0, 1024, sprfile::repeat(pixel, 1024))})),
         importNameFont(benchdata::sandbox().writeDir()), true);
    (void)written;
    g_game.setClientVersion(860);
    // Features are global to the process, so those another benchmark enabled must not carry over
    // into this one.
    g_game.resetFeatures();
    g_things.init();
    g_clock.update();
    return g_things.loadDat("/creatures") && g_sprites.loadSpr("/creatures");
}

void BM_CreatureDraw(benchmark::State& state)
{
    if (!loadThings()) {
        state.SkipWithError("the thing types did not load");
        return;
    }
    std::vector<CreaturePtr> creatures;
    for (int i = 0; i < kCreatures; ++i) {
        const CreaturePtr c(new Monster);
        Outfit outfit;
        outfit.setId(kLook);
        c->setOutfit(outfit);
        c->setName("Monster " + std::to_string(i));
        // Runs from 40 to 99 and starts over at i = 60, so no bar is empty or full.
        c->setHealthPercent(uint8(40 + i % 60));
        c->setManaPercent(int8(i % 100));
        c->setDirection(Kav::Direction(i % 4));
        if (i % 10 == 0) c->showStaticSquare(Color::red);
        creatures.push_back(c);
    }
    const Rect parent(0, 0, 640, 480);
    // Bodies first, then all the information blocks, as two passes over the same grid of 20
    // columns and 5 rows. Creature 99 is drawn at (608, 224) with its block at (624, 212), still
    // inside the parent rectangle.
    const auto subject = [&] {
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        for (int i = 0; i < kCreatures; ++i) {
            const Point dest(32 * (i % 20), 48 * (i / 20) + 32);
            creatures[i]->draw(dest, true, nullptr);
        }
        for (int i = 0; i < kCreatures; ++i) {
            const Point point(32 * (i % 20) + 16, 48 * (i / 20) + 20);
            creatures[i]->drawNameAndBars(point, false, parent, kInformationFlags);
        }
        // Releasing the queue is part of the measured time, here and in the yardstick alike.
        g_drawQueue = nullptr;
    };
    g_drawQueue = DrawQueuePtr(new DrawQueue);
    subject();
    // The subject leaves the global queue null, so counting needs a new one.
    g_drawQueue = DrawQueuePtr(new DrawQueue);
    // These calls mirror the subject's; a change to what it draws has to be made here too, or the
    // yardstick appends the wrong number of records.
    for (const CreaturePtr& c : creatures) {
        c->draw(Point(0, 0), true, nullptr);
        c->drawNameAndBars(Point(16, 16), false, parent, kInformationFlags);
    }
    const size_t items = g_drawQueue->size();
    g_drawQueue = nullptr;
    const auto yardstick = [&] {
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        // One pixel apart, 640 to a row: record 640 lands at (0, 1).
        for (size_t i = 0; i < items; ++i)
            g_drawQueue->addFilledRect(Rect(int(i % 640), int(i / 640), 27, 4), Color::black);
        g_drawQueue = nullptr;
    };
    compare(state, subject, yardstick, kGoal);
    state.counters["items_per_frame"] = double(items);
}
BENCHMARK(BM_CreatureDraw)->Unit(benchmark::kMicrosecond);

} // namespace
