// The map messages where a player waits on them.
//
// BM_ParseMapDescription: a full map description (22 x 18 squares on 8 floors, 3,168 tiles, a ground
// and an item on each and a second item on every other one: 7,920 things) read by
// ProtocolGame::parseMessage into g_map (tiles, items, the minimap's records, the queued callbacks run),
// beside a plain reader that walks the same bytes into flat records (position, item id) with the same
// skip markers. Goal: ratio <= 3 and under 2 ms a description.
// BM_ParseMapDescriptionChanging: the same, but every description changes every square (two stacks that
// swap their upper items take turns), so no square is kept as it stood. Same goal.
// BM_ParseMapSlices: a slice north then one south (176 tiles each, the centre back where it was), beside
// the plain reader over the same bytes. Goal: ratio <= 3.
#include <bench/client/data/GameDataFiles.h>
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>
#include <client/world/Map.h>
#include <client/world/Minimap.h>
#include <client/world/Tile.h>
#include <cstring>
#include <framework/core/EventDispatcher.h>
#include <framework/net/InputMessage.h>
#include <support/MapMessages.h>
#include <vector>

namespace {

using namespace mapmsg;

constexpr double kRatioGoal = 3.0;
constexpr double kDescriptionMillisGoal = 2.0;
constexpr int kCentreX = 1000, kCentreY = 1000;

bool loadThings()
{
    benchdata::sandbox();
    g_things.init();
    const bool loaded = mapmsg::loadThings(benchdata::sandbox().writeDir());
    g_game.setProtocolVersion(860);
    return loaded;
}

// `tiles` tiles, each a ground and an item, every other one a second item. `swapped` swaps the two
// upper items, so each square differs from the unswapped one.
std::string filledTiles(int tiles, bool swapped = false)
{
    const uint16_t first = swapped ? Animated : Plain, second = swapped ? Plain : Animated;
    std::string out;
    for (int i = 0; i < tiles; ++i) {
        out += item(Ground) + item(first);
        if (i % 2 == 0) out += item(second);
        out += skip(0);
    }
    return out;
}

// The flat record the yardstick writes per thing.
struct FlatThing
{
    uint16_t x, y;
    uint8_t z;
    uint16_t id;
};

// The plain reader: the same traversal and markers as the client's, items only (id and rarity).
class FlatReader
{
public:
    explicit FlatReader(const std::string& bytes) : m_bytes(bytes) {}

    void readMessage(std::vector<FlatThing>& out)
    {
        m_at = 0;
        out.clear();
        while (m_at < m_bytes.size()) {
            const int opcode = u8();
            int x = u16(), y = u16(), z = u8();
            if (opcode == 0x64) {
                describe(out, x - 10, y - 8, z, 22, 18);
            } else {
                y += opcode == 0x65 ? -1 : 1;
                describe(out, x - 10, opcode == 0x65 ? y - 8 : y + 9, z, 22, 1);
            }
        }
    }

private:
    uint8_t u8() { return uint8_t(m_bytes[m_at++]); }
    uint16_t peek16() const
    {
        uint16_t v;
        std::memcpy(&v, m_bytes.data() + m_at, 2);
        return v;
    }
    uint16_t u16()
    {
        const uint16_t v = peek16();
        m_at += 2;
        return v;
    }
    void describe(std::vector<FlatThing>& out, int x, int y, int z, int width, int height)
    {
        int skip = 0;
        for (int nz = 7; nz >= 0; --nz) {
            const int offset = z - nz;
            for (int i = 0; i < width; ++i)
                for (int j = 0; j < height; ++j) {
                    if (skip > 0) {
                        --skip;
                        continue;
                    }
                    while (peek16() < 0xFF00) {
                        out.push_back({uint16_t(x + offset + i), uint16_t(y + offset + j), uint8_t(nz), u16()});
                        m_at += 4; // rarity
                    }
                    skip = u16() & 0xFF;
                }
        }
    }

    const std::string& m_bytes;
    size_t m_at = 0;
};

// The client's side: the protocol reads the message, then the callbacks it queued run.
class ClientReader
{
public:
    ClientReader() : m_protocol(new ProtocolGame), m_message(new InputMessage) {}
    void read(const std::string& bytes)
    {
        m_message->setBuffer(bytes);
        m_protocol->parseMessage(m_message);
        g_dispatcher.poll();
    }

private:
    ProtocolGamePtr m_protocol;
    InputMessagePtr m_message;
};

std::string description(bool swapped = false)
{
    return u8(0x64) + pos(kCentreX, kCentreY, 7) + filledTiles(3168, swapped);
}

std::string slices()
{
    // South moves the centre back: the message carries no position without feature 31, so the flat
    // reader is told the centre the same way.
    return u8(0x65) + pos(kCentreX, kCentreY, 7) + filledTiles(176) + u8(0x67) + pos(kCentreX, kCentreY - 1, 7) +
           filledTiles(176);
}

void BM_ParseMapDescription(benchmark::State& state)
{
    if (!loadThings()) {
        state.SkipWithError("the thing types did not load");
        return;
    }
    g_game.enableFeature(Kav::GameMapMovePosition);
    const std::string bytes = description();
    ClientReader client;
    std::vector<FlatThing> flat;
    FlatReader reader(bytes);
    const double seconds = compare(
        state, [&] { client.read(bytes); },
        [&] {
            reader.readMessage(flat);
            benchmark::DoNotOptimize(flat.data());
        },
        kRatioGoal);
    reportTimeGoal(state, "description_ms", seconds * 1000.0, kDescriptionMillisGoal, "ms");
    state.counters["tiles"] = double(g_map.getTiles(-1).size());
    state.counters["things"] = double(flat.size());
    g_game.resetGameStates(); // the first map message started a game
    g_map.clean();
    g_minimap.clean();
    g_game.resetFeatures();
    g_things.terminate();
}

void BM_ParseMapDescriptionChanging(benchmark::State& state)
{
    if (!loadThings()) {
        state.SkipWithError("the thing types did not load");
        return;
    }
    g_game.enableFeature(Kav::GameMapMovePosition);
    const std::string bytes[2] = {description(), description(true)};
    ClientReader client;
    std::vector<FlatThing> flat;
    FlatReader readers[2] = {FlatReader(bytes[0]), FlatReader(bytes[1])};
    int next = 0, nextFlat = 0;
    const double seconds = compare(
        state,
        [&] {
            client.read(bytes[next]);
            next ^= 1;
        },
        [&] {
            readers[nextFlat].readMessage(flat);
            nextFlat ^= 1;
            benchmark::DoNotOptimize(flat.data());
        },
        kRatioGoal);
    reportTimeGoal(state, "description_ms", seconds * 1000.0, kDescriptionMillisGoal, "ms");
    g_game.resetGameStates();
    g_map.clean();
    g_minimap.clean();
    g_game.resetFeatures();
    g_things.terminate();
}

void BM_ParseMapSlices(benchmark::State& state)
{
    if (!loadThings()) {
        state.SkipWithError("the thing types did not load");
        return;
    }
    g_game.enableFeature(Kav::GameMapMovePosition);
    ClientReader client;
    client.read(description());
    const std::string bytes = slices();
    std::vector<FlatThing> flat;
    FlatReader reader(bytes);
    compare(
        state, [&] { client.read(bytes); },
        [&] {
            reader.readMessage(flat);
            benchmark::DoNotOptimize(flat.data());
        },
        kRatioGoal);
    state.counters["things"] = double(flat.size());
    g_game.resetGameStates(); // the first map message started a game
    g_map.clean();
    g_minimap.clean();
    g_game.resetFeatures();
    g_things.terminate();
}

} // namespace

BENCHMARK(BM_ParseMapDescription)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseMapDescriptionChanging)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseMapSlices)->Unit(benchmark::kMicrosecond);
