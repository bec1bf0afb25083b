// 200 creatures walking at once: one second of game time run frame by frame (16 ms of the settable
// clock, then a poll of the logic dispatcher), in which each creature takes two steps of 490 ms on a
// field of ground squares and its "nextWalkUpdate" events advance it (walked pixels, foot phases,
// offsets, the tile under it). Beside it the dispatcher's raw cost: the same frames with 200 bare
// events rescheduling themselves at the walk's own delay, as many in all as the walk ran. The ratio is
// per event (subject time per walk event ÷ yardstick time per bare event); the subject's time per
// second of game time and its events per second are reported too. Feature 120 off and on; without
// drawn frames the rate counts as one frame a second, so under 120 a step updates once.
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <client/Client.h>
#include <client/data/SpriteManager.h>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/world/Creature.h>
#include <client/world/Item.h>
#include <client/world/Map.h>
#include <filesystem>
#include <framework/core/Clock.h>
#include <framework/core/EventDispatcher.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/resources/ResourceManager.h>
#include <framework/scripting/LuaInterface.h>
#include <physfs.h>
#include <support/DatFiles.h>
#include <support/Files.h>
#include <support/NameFont.h>
#include <support/SpriteFiles.h>
#include <unistd.h>
#include <vector>
#include <support/WriteDirSandbox.h>

namespace {

constexpr int kCreatures = 200;
constexpr int kFrameMillis = 16;
constexpr int kStepsPerSecond = 2;
constexpr int kStepMillis = 500;
// 150 000 / 306 = 490 ms a step on ground of speed 150 under version 860.
constexpr uint16 kSpeed = 306;
constexpr uint16 kGround = 100;
constexpr uint16 kLook = 1;

// Thing types (one ground, one creature look of three phases) and one sprite, loaded through g_things.
class WalkingWorld
{
public:
    WalkingWorld()
        : m_root(std::filesystem::temp_directory_path() / ("velorix_bench_walk_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_root);
        PHYSFS_mount(m_root.c_str(), "/", 1);
        // The names registered as the program registers them: arrivals raise their script events.
        g_lua.closeState(); // a fresh state: an earlier benchmark may have registered into the old one
        g_lua.init();
        luaapi::registerFramework();
        Client::registerLuaFunctions();
        importNameFont(m_root);
        datfile::use(860);
        g_things.init();
        datfile::Group walker;
        walker.phases = 3;
        walker.sprites.assign(3, 1);
        writeFile(m_root / "walk.dat", datfile::file(1, {kGround, 1, 0, 0},
                                                     {datfile::plain(datfile::u8(0) + datfile::u16(150), 1),
                                                      datfile::record("", {walker})}));
        const std::string pixel("\x40\x80\xC0", 3);
        writeFile(m_root / "walk.spr", sprfile::classic(1, {sprfile::pixelRun(0, 1024, sprfile::repeat(pixel, 1024))}));
        m_ok = g_things.loadDat("/walk.dat") && g_sprites.loadSpr("/walk.spr");
        g_clock.updateTo(int64(1000000) * 1000);
        // Two rows of squares, each creature on the eastern one of its pair.
        for (int i = 0; i < kCreatures; ++i) {
            const Position to(1000 + 2 * (i % 50), 1000 + 2 * (i / 50), 7);
            for (const Position& pos : {to, to.translated(-1, 0)})
                g_map.addThing(Item::create(kGround, 1), pos);
            const CreaturePtr creature(new Creature);
            Outfit outfit;
            outfit.setId(kLook);
            creature->setOutfit(outfit);
            creature->setSpeed(kSpeed);
            g_map.addThing(creature, to);
            m_creatures.push_back(creature);
        }
        g_dispatcher.poll();
        g_dispatcher.setEventsCounter([this](int events) { m_events += events; });
    }
    ~WalkingWorld()
    {
        g_dispatcher.setEventsCounter(nullptr);
        for (const CreaturePtr& creature : m_creatures)
            creature->stopWalk();
        m_creatures.clear();
        g_map.clean();
        g_things.terminate();
        runFrames(1000);
        g_sprites.unload();
        g_fonts.clearFonts();
        g_lua.closeState();
        PHYSFS_unmount(m_root.c_str());
        g_game.resetFeatures();
        g_game.setClientVersion(0);
        std::filesystem::remove_all(m_root);
    }
    bool ok() const { return m_ok; }

    // The frames of `millis` ms of game time.
    static void runFrames(int millis)
    {
        for (int t = 0; t < millis; t += kFrameMillis) {
            g_clock.updateTo((g_clock.millis() + kFrameMillis) * 1000);
            g_dispatcher.poll();
        }
    }
    // One second: each creature steps from the western square of its pair twice.
    void walkOneSecond()
    {
        for (int step = 0; step < kStepsPerSecond; ++step) {
            for (const CreaturePtr& creature : m_creatures)
                creature->walk(creature->getPosition().translated(-1, 0), creature->getPosition());
            runFrames(kStepMillis);
        }
    }
    int64_t takeEvents()
    {
        const int64_t events = m_events;
        m_events = 0;
        return events;
    }

private:
    // Shared with any other sandbox alive, so a data set an earlier benchmark keeps stays usable.
    WriteDirSandbox m_sandbox{"walk"};
    std::filesystem::path m_root;
    bool m_ok = false;
    std::vector<CreaturePtr> m_creatures;
    int64_t m_events = 0;
};

// A bare event that schedules itself again `delay` ms later until it has run `runs` times.
struct Ticker
{
    int delay = 0;
    int left = 0;
    void run()
    {
        if (--left > 0)
            g_dispatcher.scheduleEvent(
                "nextWalkUpdate", [this] { run(); }, delay);
    }
};

void BM_CreaturesWalking(benchmark::State& state)
{
    const bool smooth = state.range(0) != 0;
    WalkingWorld world;
    if (!world.ok()) {
        state.SkipWithError("the thing types did not load");
        return;
    }
    g_game.setFeature(Kav::GameSmoothWalkTiming, smooth);

    // The walk's own rhythm: its delay and how many events each creature runs in a step.
    world.takeEvents();
    world.walkOneSecond();
    const int64_t walkEvents = world.takeEvents();
    const int perStep = int(walkEvents / (kCreatures * kStepsPerSecond));
    const int delay = smooth ? 490 : 490 / 32;

    std::vector<Ticker> tickers(kCreatures);
    auto yardstick = [&] {
        for (int step = 0; step < kStepsPerSecond; ++step) {
            for (Ticker& ticker : tickers) {
                ticker = Ticker{delay, perStep};
                g_dispatcher.scheduleEvent(
                    "nextWalkUpdate", [&ticker] { ticker.run(); }, 0);
            }
            WalkingWorld::runFrames(kStepMillis);
        }
    };
    // The walk's last finish events are still pending: they run now, not on the yardstick's count.
    WalkingWorld::runFrames(1000);
    world.takeEvents();
    yardstick();
    const int64_t bareEvents = world.takeEvents();

    auto subject = [&] { world.walkOneSecond(); };
    for (auto _ : state)
        subject();
    double best[2] = {1e9, 1e9};
    for (int round = 0; round < 5; ++round) {
        best[0] = std::min(best[0], measureSubject(subject, 3));
        WalkingWorld::runFrames(1000); // nor on its time
        best[1] = std::min(best[1], measureYardstick(yardstick, 3));
    }
    const double subjectPerEvent = best[0] / 3 / double(walkEvents);
    const double yardstickPerEvent = best[1] / 3 / double(bareEvents);
    reportRatio(state, subjectPerEvent / yardstickPerEvent, 2.0);
    state.counters["walk_events_per_s"] = double(walkEvents);
    state.counters["bare_events_per_s"] = double(bareEvents);
    state.counters["us_per_game_second"] = best[0] / 3 * 1e6;
}
BENCHMARK(BM_CreaturesWalking)->ArgName("feature120")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
