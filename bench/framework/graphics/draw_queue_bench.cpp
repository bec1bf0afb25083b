// A synthetic full game frame recorded and replayed: 8 floors of 15 x 11 tiles with 2 or 3 items
// each (32-pixel sprites from 200 textures), 100 creatures (64-pixel outfits from 100 textures) and
// a light overlay (one translucent plain-colour quad: the light view is the world view's) in the
// map queue, and 50 shadowed texts of 10 glyphs in a second queue (their glyph geometry is laid by
// hand, so no font file is needed).
// BM_RecordAndReplayMapFrame: what a frame of the map costs the player, per item: recording the map
// queue (as the logic thread does), replaying it with a warm atlas, and freeing it, beside a plain-C
// loop that writes the same quads, texture coordinates and colours into preallocated arrays. The
// replay's own CPU leaves out the time inside glDrawArrays (the driver's vertex and pixel work) and
// the GL work that finishes after the replay; "with_driver_ns_per_item" keeps the first. Counters:
// "ns_per_item" (the subject: "record_ns_per_item" + "replay_ns_per_item" + "free_ns_per_item"),
// "yardstick_ns_per_item", "ratio" (with "goal_max" 3 and the verdict in the label), "draw_calls" of
// the map queue (with "draw_calls_goal_max" 10) and "goal_met" for both.
// BM_ReplayTexts: the text queue with a font in the atlas's font layer (glyphs join the batch).
// BM_RecordFrame: recording both queues on the logic thread.
#include <algorithm>
#include <bench/support/Compare.h>
#include <bench/support/GraphicsUp.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <dlfcn.h>
#include <framework/graphics/Atlas.h>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/FrameBuffer.h>
#include <framework/graphics/Image.h>
#include <framework/graphics/TextCache.h>
#include <framework/graphics/gl.h>
#include <memory>
#include <string>
#include <vector>

using SteadyClock = std::chrono::steady_clock;

// The driver's share of a replay: time spent inside glDrawArrays, which the software rasterizer of
// a machine without a GPU fills with vertex and pixel work that a GPU does on its own. This program's
// glDrawArrays stands in front of the library's, times it and passes the call on.
static double g_drawArraysSeconds = 0;

extern "C" void glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    using DrawArrays = void (*)(GLenum, GLint, GLsizei);
    static const auto next = reinterpret_cast<DrawArrays>(dlsym(RTLD_NEXT, "glDrawArrays"));
    const auto start = SteadyClock::now();
    next(mode, first, count);
    g_drawArraysSeconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
}

namespace {

constexpr int kFloors = 8, kTilesX = 15, kTilesY = 11, kCreatures = 100, kTexts = 50, kGlyphs = 10;

// Its glyph image copied into the atlas's font layer, as a loaded font's is.
class LoadedFont : public BitmapFont
{
public:
    explicit LoadedFont(const TexturePtr& texture) : BitmapFont("bench")
    {
        origin = g_atlas.findFontSpace(texture);
        m_texture = g_atlas.getFontTexture();
    }
    Point origin;
};

TexturePtr texture(int side, int seed)
{
    std::vector<uint8> bytes(size_t(side) * side * 4);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8((i * 7 + size_t(seed) * 31) | (i % 4 == 3 ? 0x80 : 0));
    return TexturePtr(new Texture(ImagePtr(new Image(Size(side, side), 4, bytes.data()))));
}

struct Scene
{
    FrameBufferPtr target;
    std::vector<TexturePtr> sprites, outfits;
    BitmapFontPtr font;

    Scene()
    {
        target = g_framebuffers.createFrameBuffer();
        target->resize(Size(kTilesX * 32, kTilesY * 32));
        for (int i = 0; i < 200; ++i)
            sprites.push_back(texture(32, i));
        for (int i = 0; i < kCreatures; ++i)
            outfits.push_back(texture(64, 1000 + i));
        font = new LoadedFont(texture(64, 7));
    }

    // What the map view would walk: each thing's place and texture, laid out once (the yardstick's
    // quads are precomputed too, so neither side pays for the scene's own arithmetic).
    struct Thing
    {
        Rect dest, src;
        const TexturePtr* texture;
    };
    std::vector<Thing> things;

    const std::vector<Thing>& mapThings()
    {
        if (!things.empty()) return things;
        for (int floor = 0; floor < kFloors; ++floor)
            for (int y = 0; y < kTilesY; ++y)
                for (int x = 0; x < kTilesX; ++x) {
                    const int items = 2 + (x + y + floor) % 2;
                    for (int k = 0; k < items; ++k)
                        things.push_back({Rect(x * 32 - floor, y * 32 - floor, 32, 32), Rect(0, 0, 32, 32),
                                          &sprites[size_t(x * 7 + y * 13 + floor * 3 + k) % sprites.size()]});
                }
        for (int i = 0; i < kCreatures; ++i)
            things.push_back({Rect((i * 37) % 420, (i * 53) % 290, 64, 64), Rect(0, 0, 64, 64), &outfits[size_t(i)]});
        return things;
    }

    DrawQueuePtr recordMap()
    {
        DrawQueuePtr queue(new DrawQueue);
        for (const Thing& thing : mapThings())
            queue->emplace<DrawQueueItemTexturedRect>(thing.dest, *thing.texture, thing.src);
        QuadBuffer light;
        light.addRect(Rect(0, 0, kTilesX * 32, kTilesY * 32));
        queue->emplace<DrawQueueItemFillCoords>(light, Color(0.0f, 0.0f, 0.1f, 0.3f));
        return queue;
    }

    DrawQueuePtr recordTexts() const
    {
        DrawQueuePtr queue(new DrawQueue);
        for (int i = 0; i < kTexts; ++i)
            queue->addText(font, "Creature " + std::to_string(i), Rect((i * 37) % 400, (i * 53) % 330, 80, 14),
                           Fw::AlignTopLeft, Color::white, true);
        return queue;
    }

    // What the font will build at a text's first draw: one quad per glyph.
    void layOut(const DrawQueue& texts) const
    {
        const Point origin = static_cast<const LoadedFont&>(*font).origin;
        for (size_t i = 0; i < texts.size(); ++i) {
            const auto* item = static_cast<const DrawQueueItemText*>(texts.getItem(i));
            const TextRenderCachePtr entry = g_textCache.touch(item->getKey());
            if (!entry || entry->coordinates.vertexCount() > 0) continue;
            for (int g = 0; g < kGlyphs; ++g)
                entry->coordinates.addRect(Rect(g * 7, 0, 7, 12), Rect(origin.x + (g % 8) * 8, origin.y, 7, 12));
        }
    }

    // Replay into the target with the GL work drained outside the timing; seconds of one replay.
    double replay(DrawQueue& queue, benchmark::State* state = nullptr)
    {
        target->bind();
        const auto start = SteadyClock::now();
        queue.draw(0);
        const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
        target->release();
        if (state) state->PauseTiming();
        glFinish();
        if (state) state->ResumeTiming();
        return seconds;
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

// The yardstick: the same quads written by a plain loop into preallocated arrays.
struct PlainQuads
{
    struct Quad
    {
        float x1, y1, x2, y2, s1, t1, s2, t2;
        float rgba[4];
    };
    std::vector<Quad> quads;
    std::unique_ptr<float[]> vertices{new float[65536 * 2]}, texCoords{new float[65536 * 2]},
        colors{new float[65536 * 4]};

    explicit PlainQuads(const DrawQueue& map)
    {
        for (size_t i = 0; i < map.size(); ++i) {
            Rect dest(0, 0, 32, 32), src(0, 0, 32, 32);
            if (const auto* item = dynamic_cast<const DrawQueueItemTexturedRect*>(map.getItem(i))) {
                dest = item->getDest();
                src = item->getSrc();
            }
            const Color c = map.getItem(i)->getColor();
            quads.push_back({float(dest.left()),
                             float(dest.top()),
                             float(dest.right() + 1),
                             float(dest.bottom() + 1),
                             float(src.left()),
                             float(src.top()),
                             float(src.right() + 1),
                             float(src.bottom() + 1),
                             {c.rF(), c.gF(), c.bF(), c.aF()}});
        }
    }

    void write()
    {
        float* v = vertices.get();
        float* t = texCoords.get();
        float* c = colors.get();
        for (const Quad& q : quads) {
            const float pos[12] = {q.x1, q.y1, q.x2, q.y1, q.x1, q.y2, q.x1, q.y2, q.x2, q.y1, q.x2, q.y2};
            const float tex[12] = {q.s1, q.t1, q.s2, q.t1, q.s1, q.t2, q.s1, q.t2, q.s2, q.t1, q.s2, q.t2};
            for (int k = 0; k < 12; ++k) {
                v[k] = pos[k];
                t[k] = tex[k];
            }
            for (int k = 0; k < 6; ++k)
                for (int ch = 0; ch < 4; ++ch)
                    c[k * 4 + ch] = q.rgba[ch];
            v += 12;
            t += 12;
            c += 24;
        }
        benchmark::DoNotOptimize(vertices.get());
        benchmark::DoNotOptimize(texCoords.get());
        benchmark::DoNotOptimize(colors.get());
        benchmark::ClobberMemory();
    }
};

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

void BM_RecordAndReplayMapFrame(benchmark::State& state)
{
    if (!graphicsUp()) {
        state.SkipWithError("needs an X display with GLX");
        return;
    }
    Scene& s = scene();
    DrawQueuePtr map = s.recordMap();
    PlainQuads plain(*map);
    s.replay(*map); // the textures go into the atlas once
    map = nullptr;
    // Turns of subject and yardstick alternate, so both see the caches the rasterizer left and the
    // same load on the machine; the medians are compared.
    std::vector<double> recordNs, replayNs, freeNs, totalNs, driverNs, yardstickNs;
    for (auto _ : state) {
        auto start = SteadyClock::now();
        DrawQueuePtr queue = s.recordMap();
        const double record = std::chrono::duration<double>(SteadyClock::now() - start).count();
        g_drawArraysSeconds = 0;
        const double replay = s.replay(*queue, &state);
        start = SteadyClock::now();
        queue = nullptr;
        const double freed = std::chrono::duration<double>(SteadyClock::now() - start).count();
        recordNs.push_back(record * 1e9);
        replayNs.push_back((replay - g_drawArraysSeconds) * 1e9);
        freeNs.push_back(freed * 1e9);
        totalNs.push_back((record + replay - g_drawArraysSeconds + freed) * 1e9);
        driverNs.push_back((record + replay + freed) * 1e9);
        state.PauseTiming();
        start = SteadyClock::now();
        plain.write();
        yardstickNs.push_back(std::chrono::duration<double>(SteadyClock::now() - start).count() * 1e9);
        state.ResumeTiming();
    }

    map = s.recordMap();
    g_painter->drawCallCounter = 0;
    s.replay(*map);
    const uint32 drawCalls = g_painter->drawCallCounter;

    const double items = double(map->size());
    const double perItem = median(totalNs) / items;
    const double yardstick = median(yardstickNs) / items;
    state.counters["items"] = items;
    state.counters["ns_per_item"] = perItem;
    state.counters["record_ns_per_item"] = median(recordNs) / items;
    state.counters["replay_ns_per_item"] = median(replayNs) / items;
    state.counters["free_ns_per_item"] = median(freeNs) / items;
    state.counters["with_driver_ns_per_item"] = median(driverNs) / items;
    state.counters["yardstick_ns_per_item"] = yardstick;
    reportRatio(state, perItem / yardstick, 3.0);
    state.counters["draw_calls"] = drawCalls;
    state.counters["draw_calls_goal_max"] = 10;
    state.counters["goal_met"] = perItem <= 3 * yardstick && drawCalls <= 10;
}
BENCHMARK(BM_RecordAndReplayMapFrame)->Unit(benchmark::kMicrosecond);

void BM_ReplayTexts(benchmark::State& state)
{
    if (!graphicsUp()) {
        state.SkipWithError("needs an X display with GLX");
        return;
    }
    Scene& s = scene();
    const DrawQueuePtr texts = s.recordTexts();
    s.layOut(*texts);
    for (auto _ : state)
        s.replay(*texts, &state);
    g_painter->drawCallCounter = 0;
    s.replay(*texts);
    state.counters["texts"] = double(texts->size());
    state.counters["draw_calls"] = g_painter->drawCallCounter;
}
BENCHMARK(BM_ReplayTexts)->Unit(benchmark::kMicrosecond);

void BM_RecordFrame(benchmark::State& state)
{
    if (!graphicsUp()) {
        state.SkipWithError("needs an X display with GLX");
        return;
    }
    Scene& s = scene();
    size_t items = 0;
    for (auto _ : state) {
        const DrawQueuePtr map = s.recordMap();
        const DrawQueuePtr texts = s.recordTexts();
        items = map->size() + texts->size();
    }
    state.counters["items"] = double(items);
}
BENCHMARK(BM_RecordFrame)->Unit(benchmark::kMicrosecond);

} // namespace
