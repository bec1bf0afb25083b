// The server's messages where a player waits on them.
//
// BM_ParseServerStream: one network message of mixed server messages (a map slice north and one
// south, 176 tiles each; a talk; two text messages; a creature's move east and back) read by
// ProtocolGame::parseMessage, its parsers, the g_game handlers and the scripts' trivial handlers, and
// the events they queue run; beside the receive path's own work on the same bytes as a server frames
// them (checksum mark, XTEA, raw deflate): Protocol's frame reader deciphering and inflating them,
// handing the message to nobody. Goal: ratio <= 2.
#include <bench/client/data/GameDataFiles.h>
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <client/Client.h>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/session/MessageMode.h>
#include <client/session/ProtocolGame.h>
#include <client/world/Map.h>
#include <client/world/Minimap.h>
#include <framework/core/EventDispatcher.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/net/InputMessage.h>
#include <framework/net/Protocol.h>
#include <framework/scripting/LuaInterface.h>
#include <support/GameServer.h>
#include <support/MapMessages.h>

namespace {

using namespace mapmsg;

constexpr double kRatioGoal = 2.0;
constexpr int kCentreX = 1000, kCentreY = 1000;
constexpr uint32_t kRat = 0x40000000;
const standin::XteaKey kKey{0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210};

std::string filledTiles(int tiles)
{
    std::string out;
    for (int i = 0; i < tiles; ++i)
        out += item(Ground) + item(Plain) + skip(0);
    return out;
}

std::string description()
{
    std::string body;
    for (int i = 0; i < 12; ++i)
        body += skip(0xFF);
    return u8(0x64) + pos(kCentreX, kCentreY, 7) + body + skip(0x5F) + u8(0x6A) + pos(kCentreX + 2, kCentreY, 7) +
           newCreature(0, kRat, "Rat");
}

// The mixed stream; the centre and the rat end where they started.
std::string stream()
{
    const std::string rat = u16(0xFFFF) + u32(kRat);
    const std::string look = u8(0xB4) + u8(messagemode::toServer(20)) + str("You see a rat.");
    const std::string status = u8(0xB4) + u8(messagemode::toServer(19)) + str("You are poisoned.");
    // A slice's reader takes trailing bytes that read as skip markers: the move by creature id (FF FF)
    // must not follow it directly.
    return u8(0x65) + pos(kCentreX, kCentreY, 7) + filledTiles(176) + u8(0x67) + pos(kCentreX, kCentreY - 1, 7) +
           filledTiles(176) + u8(0xAA) + str("Bob") + u8(messagemode::toServer(1)) + pos(kCentreX, kCentreY, 7) +
           str("hello there") + look + u8(0x6D) + rat + pos(kCentreX + 3, kCentreY, 7) + u8(0x6D) + rat +
           pos(kCentreX + 2, kCentreY, 7) + status;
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
    uint32 delivered = 0;

protected:
    void onRecv(const InputMessagePtr& message) override { delivered += message->getUnreadSize(); }
};

// Each frame deflated on its own, so the same frame can follow itself on one inflate stream.
std::string serverFrame(const std::string& payload)
{
    standin::Deflater deflater;
    return standin::gameFrame(deflater.compress(payload),
                              standin::Frame{.checksum = true, .xtea = kKey, .compressedMark = true});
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
    g_game.enableFeature(Kav::GameMapMovePosition);
    const ProtocolGamePtr protocol(new ProtocolGame);
    const InputMessagePtr message(new InputMessage);
    const auto read = [&](const std::string& bytes) {
        message->setBuffer(bytes);
        protocol->parseMessage(message);
        g_dispatcher.poll();
    };
    read(description());
    const std::string bytes = stream();
    const std::string frame = serverFrame(bytes);
    const stdext::shared_object_ptr<TransportOnly> transport(new TransportOnly);

    compare(
        state, [&] { read(bytes); }, [&] { transport->take(frame); }, kRatioGoal);
    state.counters["payload_bytes"] = double(bytes.size());
    state.counters["frame_bytes"] = double(frame.size());
    if (transport->delivered == 0) state.SkipWithError("the transport delivered nothing");
    g_game.resetGameStates(); // the first map message started a game
    g_map.clean();
    g_minimap.clean();
    g_game.resetFeatures();
    g_things.terminate();
    g_lua.closeState();
}

} // namespace

BENCHMARK(BM_ParseServerStream)->Unit(benchmark::kMicrosecond);
