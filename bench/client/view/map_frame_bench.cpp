// One whole frame of the map as the player waits for it: the background pass recorded by the map view
// and replayed into the map frame buffer, and the foreground pass recorded and replayed over it. The
// world fills the default 15 x 11 view's 18 x 14 squares on eight floors (0 to 7) with four things a
// square, a creature and an effect on each square of the camera's floor and 50 speech bubbles there;
// lights off. Beside it the yardstick appends as many plain textured-quad records as the frame's two
// queues hold and replays them into the same frame buffer. Goal: ratio <= 3 and at most 10 GL draw
// calls a frame (reported as draw_calls).
#include <bench/support/Compare.h>
#include <bench/support/GraphicsUp.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <client/view/MapView.h>
#include <client/world/Effect.h>
#include <client/world/StaticText.h>
#include <client/world/Tile.h>
#include <framework/graphics/FrameBuffer.h>
#include <support/WorldTiles.h>

namespace {

using namespace worldtiles;

const Position kCamera(30000, 30000, 7);
constexpr int kTexts = 50;
constexpr double kGoal = 3.0;
constexpr int kDrawCallGoal = 10;

bool loadWorld(WriteDirSandbox& sandbox)
{
    // Each run of the benchmark opens a fresh Lua state: the names go into it.
    luaapi::registerFramework();
    Client::registerLuaFunctions();
    datfile::use(860);
    g_things.init();
    writeFile(sandbox.writeDir() / "world.dat", datfile::file(0x4343, {Last, kCreatureTypes, kEffects, kMissiles}, records()));
    writeFile(sandbox.writeDir() / "world.spr", spriteFile());
    importNameFont(sandbox.writeDir());
    return g_things.loadDat("/world.dat") && g_sprites.loadSpr("/world.spr");
}

void fillWorld(const MapView& view)
{
    const Size draw = view.getDrawDimension();
    const Point centre = view.getVirtualCenterOffset();
    for (int z = 0; z <= 7; ++z) {
        const int n = kCamera.z - z; // upper floors are seen one square south-east per floor
        for (int y = 0; y < draw.height(); ++y) {
            for (int x = 0; x < draw.width(); ++x) {
                const Position pos(kCamera.x + x - centre.x + n, kCamera.y + y - centre.y + n, int16(z));
                // Grounds that let the floors below show through, except on the camera's floor.
                for (const uint16 id : {uint16(z == 7 ? Ground : SeeThrough), uint16(Border), uint16(Plain), uint16(Top)})
                    g_map.addThing(Item::create(id, 1), pos);
                if (z != 7) continue;
                const CreaturePtr creature(new Creature);
                Outfit outfit;
                outfit.setId(1);
                creature->setOutfit(outfit);
                creature->setName("Rat");
                g_map.addThing(creature, pos);
                const EffectPtr effect(new Effect);
                effect->setId(TenPhases);
                g_map.addThing(effect, pos);
            }
        }
    }
    for (int i = 0; i < kTexts; ++i) {
        const StaticTextPtr text(new StaticText);
        text->addMessage("Rat", Kav::MessageMode(1), "squeak " + std::to_string(i));
        g_map.addThing(text, kCamera.translated(i % 15 - 7, i / 15 - 5));
    }
}

void BM_MapFrame(benchmark::State& state)
{
    if (!graphicsUp()) {
        state.SkipWithError("needs an X display with GLX");
        return;
    }
    g_lua.init();
    {
        WriteDirSandbox sandbox("mapframe");
        if (!sandbox.ok() || !loadWorld(sandbox)) {
            state.SkipWithError("the world files did not load");
            g_lua.closeState();
            return;
        }
        g_clock.update();
        const MapViewPtr view(new MapView);
        view->setCameraPosition(kCamera);
        fillWorld(*view);
        const Rect mapRect(0, 0, 480, 352);
        const FrameBufferPtr buffer = g_framebuffers.createFrameBuffer();
        buffer->resize(view->getFrameBufferSize());

        size_t items = 0;
        uint32 drawCalls = 0;
        const auto subject = [&] {
            g_drawQueue = DrawQueuePtr(new DrawQueue);
            view->draw(mapRect, nullptr);
            const DrawQueuePtr background = g_drawQueue;
            g_drawQueue = DrawQueuePtr(new DrawQueue);
            view->drawForeground(mapRect);
            const DrawQueuePtr foreground = std::exchange(g_drawQueue, nullptr);
            items = background->size() + foreground->size();
            g_painter->drawCallCounter = 0;
            buffer->bind();
            background->draw();
            foreground->draw();
            buffer->release();
            drawCalls = g_painter->drawCallCounter;
        };
        subject();
        const TexturePtr sprite = g_things.getThingType(Ground, ThingCategory::Item)->getTexture(0);
        const auto yardstick = [&] {
            const DrawQueuePtr queue(new DrawQueue);
            for (size_t i = 0; i < items; ++i)
                queue->addTexturedRect(Rect(int(i % 18) * 32, int(i / 18 % 14) * 32, 32, 32), sprite, Rect(0, 0, 32, 32));
            buffer->bind();
            queue->draw();
            buffer->release();
        };
        const double seconds = compare(state, subject, yardstick, kGoal);
        state.counters["frame_us"] = seconds * 1e6;
        state.counters["items"] = double(items);
        state.counters["draw_calls"] = double(drawCalls);
        char label[160];
        const double ratio = state.counters["ratio"];
        std::snprintf(label, sizeof label, "ratio %.2f, goal <= %.1f: %s; draw calls %u, goal <= %d: %s", ratio, kGoal,
                      ratio <= kGoal ? "holds" : "MISSED", drawCalls, kDrawCallGoal,
                      drawCalls <= uint32(kDrawCallGoal) ? "holds" : "MISSED");
        state.SetLabel(label);
        g_map.clean();
        g_things.terminate();
        g_sprites.unload();
        g_fonts.clearFonts();
    }
    g_lua.closeState();
}
BENCHMARK(BM_MapFrame)->Unit(benchmark::kMicrosecond);

} // namespace
