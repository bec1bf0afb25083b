// The server's messages where a player waits on them.
//
// BM_ParseServerStream: what a walking player receives, one network message a step. The player walks
// 8 squares north, 8 east, 8 south and 8 west (32 messages), so each step's slice is another row or
// column of the world (varied grounds, items and stacks on the ground floor, a few roofs above, bare
// squares in skip markers) and the rows left behind are dropped; each message also holds a rat's move
// by creature id right after the slice, the player's statistics, and on alternate steps a talk or a
// text message. The description around the start (3,168 tiles) comes first, outside the timing. As in
// the other protocol benchmarks the protocol is made bare, without a session's local player: Bob is a
// player creature like any other, and the statistics are read in full but applied to nobody. Read by ProtocolGame::parseMessage, its parsers, the g_game handlers and the scripts' trivial
// handlers, and the events they queue run; beside the receive path's own work on the same 32 frames as
// a server sends them (checksum mark, XTEA, raw deflate): Protocol's frame reader deciphering and
// inflating them, handing the messages to nobody. Goal: ratio <= 2.
#include <bench/client/data/GameDataFiles.h>
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <client/Client.h>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/session/MessageMode.h>
#include <client/session/ProtocolGame.h>
#include <client/world/Creature.h>
#include <client/world/Map.h>
#include <client/world/Minimap.h>
#include <framework/core/EventDispatcher.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/net/InputMessage.h>
#include <framework/net/Protocol.h>
#include <framework/scripting/LuaInterface.h>
#include <support/GameServer.h>
#include <support/MapMessages.h>
#include <vector>

namespace {

using namespace mapmsg;

constexpr double kRatioGoal = 2.0;
constexpr int kStartX = 1000, kStartY = 1000, kFloor = 7;
constexpr int kSideSteps = 8;
constexpr uint32_t kBob = 0x10000001, kRat = 0x40000000;
// The rat paces between two squares inside the player's walk, always in view.
constexpr int kRatX = kStartX + 4, kRatY = kStartY - 4;
const standin::XteaKey kKey{0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210};

// The same things each time the square comes into view: grounds with items, stacks and animated items
// on the ground floor, a roof on one square in six above it.
std::string squareThings(int x, int y, int z)
{
    const uint32_t h = (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u) ^ (uint32_t(z) * 83492791u);
    if (z != kFloor) return h % 6 == 0 ? item(Ground) : "";
    const std::string stack = u16(Stack) + u8(1 + h % 50) + u32(0);
    switch (h % 8) {
    case 0:
    case 1: return item(Ground) + item(Plain);
    case 2: return item(Ground) + item(Animated);
    case 3: return item(Ground) + item(Plain) + item(Animated);
    case 4: return item(Ground) + stack;
    default: return item(Ground);
    }
}

// Tile descriptions as a server writes them: a run of bare squares becomes one marker, at most 255.
class TileWriter
{
public:
    void square(const std::string& things)
    {
        if (things.empty()) {
            if (++m_bare == 0xFF) {
                m_out += skip(0xFF);
                m_bare = -1;
            }
            return;
        }
        if (m_bare >= 0) m_out += skip(m_bare);
        m_out += things;
        m_bare = 0;
    }
    std::string finish()
    {
        if (m_bare >= 0) m_out += skip(m_bare);
        return m_out;
    }

private:
    std::string m_out;
    int m_bare = -1;
};

// The squares the client visits for a description of (x, y, width, height) around a centre on the
// ground floor, with the creatures standing there.
std::string describe(int x, int y, int width, int height)
{
    TileWriter writer;
    for (int z = kFloor; z >= 0; --z) {
        const int offset = kFloor - z;
        for (int i = 0; i < width; ++i)
            for (int j = 0; j < height; ++j) {
                const int sx = x + offset + i, sy = y + offset + j;
                std::string things = squareThings(sx, sy, z);
                if (z == kFloor && sx == kStartX && sy == kStartY)
                    things = item(Ground) + newCreature(0, kBob, "Bob");
                else if (z == kFloor && sx == kRatX && sy == kRatY)
                    things = item(Ground) + newCreature(0, kRat, "Rat");
                writer.square(things);
            }
    }
    return writer.finish();
}

std::string description()
{
    const AwareRange r;
    return u8(0x64) + pos(kStartX, kStartY, kFloor) +
           describe(kStartX - r.left, kStartY - r.top, r.horizontal(), r.vertical());
}

std::string statistics(int health)
{
    return u8(0xA0) + u16(health) + u16(200) + u16(4000) + u32(125000) + u16(25) + u8(40) + u16(90) + u16(120) +
           u8(12) + u8(30) + u8(100);
}

// One message a step: the player's move, the slice in view, the rat's move, the statistics, and a talk
// or a text message.
std::vector<std::string> walk()
{
    struct Side
    {
        int opcode, dx, dy;
    };
    const Side sides[] = {{0x65, 0, -1}, {0x66, 1, 0}, {0x67, 0, 1}, {0x68, -1, 0}};
    const AwareRange r;
    std::vector<std::string> messages;
    int x = kStartX, y = kStartY, step = 0;
    for (const Side& side : sides)
        for (int n = 0; n < kSideSteps; ++n, ++step) {
            const int nx = x + side.dx, ny = y + side.dy;
            std::string msg = u8(0x6D) + pos(x, y, kFloor) + u8(1) + pos(nx, ny, kFloor);
            x = nx;
            y = ny;
            const int sliceX = side.dx > 0 ? x + r.right : x - r.left;
            const int sliceY = side.dy > 0 ? y + r.bottom : y - r.top;
            msg += u8(side.opcode) + describe(sliceX, sliceY, side.dx ? 1 : r.horizontal(), side.dy ? 1 : r.vertical());
            msg += u8(0x6D) + u16(0xFFFF) + u32(kRat) + pos(kRatX + (step % 2 == 0 ? 1 : 0), kRatY, kFloor);
            msg += statistics(150 + step % 20);
            if (step % 2 == 0)
                msg += u8(0xAA) + str("Bob") + u8(messagemode::toServer(1)) + pos(x, y, kFloor) + str("hello there");
            else
                msg += u8(0xB4) + u8(messagemode::toServer(20)) + str("You see a rat.");
            messages.push_back(msg);
        }
    messages.back() += lightMark(); // read only when every message before it was read to its end
    return messages;
}

// The receive path alone: frames taken apart, deciphered and inflated, the message handed to nobody.
class TransportOnly final : public Protocol
{
public:
    TransportOnly()
    {
        m_checksumEnabled = true;
        m_xteaEncryptionEnabled = true;
        setXteaKey(kKey[0], kKey[1], kKey[2], kKey[3]);
    }
    void take(const std::string& frame)
    {
        recvFrame(reinterpret_cast<const uint8*>(frame.data()), static_cast<uint32>(frame.size()));
    }
    uint64 delivered = 0;

protected:
    void onRecv(const InputMessagePtr& message) override { delivered += message->getUnreadSize(); }
};

// Each frame deflated on its own, so the walk's frames can follow themselves on one inflate stream.
std::string serverFrame(const std::string& payload)
{
    standin::Deflater deflater;
    return standin::gameFrame(deflater.compress(payload), standin::Frame{
                                                              .checksum = true,
                                                              .sequence = std::nullopt,
                                                              .xtea = kKey,
                                                              .compressedMark = true,
                                                          });
}

// Where the walk must leave the world when every message was read to its end.
bool walkedInStep()
{
    const CreaturePtr bob = g_map.getCreatureById(kBob), rat = g_map.getCreatureById(kRat);
    return bob && bob->getPosition() == Position(kStartX, kStartY, kFloor) && rat &&
           rat->getPosition() == Position(kRatX, kRatY, kFloor) && g_map.getLight().intensity == 7;
}

void BM_ParseServerStream(benchmark::State& state)
{
    benchdata::sandbox();
    g_lua.init();
    luaapi::registerFramework();
    Client::registerLuaFunctions();
    g_lua.executeBuffer("function g_game.onTalk() end function g_game.onTextMessage() end", "=handlers");
    g_things.init();
    if (!mapmsg::loadThings(benchdata::sandbox().writeDir())) {
        state.SkipWithError("the thing types did not load");
        return;
    }
    g_game.setProtocolVersion(860);
    const ProtocolGamePtr protocol(new ProtocolGame);
    const InputMessagePtr message(new InputMessage);
    const auto read = [&](const std::string& bytes) {
        message->setBuffer(bytes);
        protocol->parseMessage(message);
        g_dispatcher.poll();
    };
    read(description());
    const std::vector<std::string> messages = walk();
    std::vector<std::string> frames;
    size_t payloadBytes = 0, frameBytes = 0;
    for (const std::string& m : messages) {
        frames.push_back(serverFrame(m));
        payloadBytes += m.size();
        frameBytes += frames.back().size();
    }
    const stdext::shared_object_ptr<TransportOnly> transport(new TransportOnly);
    for (const std::string& m : messages)
        read(m);
    if (!walkedInStep()) state.SkipWithError("the walk was not read in step");

    compare(
        state,
        [&] {
            for (const std::string& m : messages)
                read(m);
        },
        [&] {
            for (const std::string& f : frames)
                transport->take(f);
        },
        kRatioGoal);
    state.counters["messages"] = double(messages.size());
    state.counters["payload_bytes"] = double(payloadBytes);
    state.counters["frame_bytes"] = double(frameBytes);
    if (transport->delivered == 0 || transport->delivered % payloadBytes != 0)
        state.SkipWithError("the transport did not deliver whole messages");
    g_game.resetGameStates(); // the first map message started a game
    g_map.clean();
    g_minimap.clean();
    g_game.resetFeatures();
    g_things.terminate();
    g_lua.closeState();
}

} // namespace

BENCHMARK(BM_ParseServerStream)->Unit(benchmark::kMicrosecond);
