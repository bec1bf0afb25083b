// The client's messages where the player waits on them: one sender of each shape (opcode alone,
// positions and ids, a string with feature fields, a path, an outfit with every feature, a
// version-dependent record) called as Game calls it, on a protocol without a connection, so the whole
// of the sender runs: a new OutputMessage, its fields, the send gate, the frame's size header and the
// release. Beside it the yardstick: the same bytes written field by field into a plain buffer of the
// same size (new, uninitialised, freed afterwards), with the same size header. The other senders of a
// shape differ only in their opcode and field values. Goal: subject <= 2x the yardstick, which holds
// only while a message's 320 KiB buffer is never cleared. Thread CPU time.
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>
#include <client/view/Outfit.h>
#include <cstring>
#include <framework/net/OutputMessage.h>
#include <framework/scripting/LuaInterface.h>
#include <memory>
#include <string>

namespace {

constexpr double kGoal = 2.0;

// The yardstick's writer: a raw buffer with the protocol's header reserve, fields copied in place.
class PlainBuffer
{
public:
    PlainBuffer() : m_data(new uint8[OutputMessage::BufferMaxSize]) {}
    template<class T> void put(T value)
    {
        std::memcpy(m_data.get() + m_pos, &value, sizeof value);
        m_pos += sizeof value;
    }
    void putString(const std::string& text)
    {
        put(static_cast<uint16>(text.size()));
        std::memcpy(m_data.get() + m_pos, text.data(), text.size());
        m_pos += text.size();
    }
    void putPosition(const Position& position)
    {
        put(static_cast<uint16>(position.x));
        put(static_cast<uint16>(position.y));
        put(static_cast<uint8>(position.z));
    }
    // The size header in front, as the protocol frames an unencrypted message.
    void finish()
    {
        const uint16 size = static_cast<uint16>(m_pos - OutputMessage::MaxHeaderSize);
        std::memcpy(m_data.get() + OutputMessage::MaxHeaderSize - 2, &size, 2);
        benchmark::DoNotOptimize(m_data.get());
        benchmark::ClobberMemory();
    }

private:
    std::unique_ptr<uint8[]> m_data;
    size_t m_pos = OutputMessage::MaxHeaderSize;
};

const Position kFrom(32000, 31000, 7);
const Position kTo(32001, 31000, 7);

// g_game speaking the newest generation, with the Lua state the version change tells.
class Session
{
public:
    Session()
    {
        g_lua.init();
        for (int feature : {12, 42, 44, 89, 90, 104, 106, 108, 113})
            g_game.enableFeature(Kav::GameFeature(feature));
        g_game.setProtocolVersion(1281);
    }
    ~Session()
    {
        g_game.resetFeatures();
        g_game.terminate();
        g_lua.closeState();
    }
    ProtocolGamePtr protocol{new ProtocolGame};
};

void BM_SendWalkNorth(benchmark::State& state)
{
    Session session;
    compare(
        state, [&] { session.protocol->sendWalkNorth(); },
        [] {
            PlainBuffer b;
            b.put(uint8(0x65));
            b.finish();
        },
        kGoal);
}
BENCHMARK(BM_SendWalkNorth);

void BM_SendMove(benchmark::State& state)
{
    Session session;
    compare(
        state, [&] { session.protocol->sendMove(kFrom, 3031, 1, kTo, 100); },
        [] {
            PlainBuffer b;
            b.put(uint8(0x78));
            b.putPosition(kFrom);
            b.put(uint16(3031));
            b.put(uint8(1));
            b.putPosition(kTo);
            b.put(uint16(100));
            b.finish();
        },
        kGoal);
}
BENCHMARK(BM_SendMove);

void BM_SendTalk(benchmark::State& state)
{
    Session session;
    const std::string text = "hello there, would you trade that sword?";
    compare(
        state, [&] { session.protocol->sendTalk(Kav::MessageMode(1), 0, "", text, kFrom, Kav::SouthWest); },
        [&] {
            PlainBuffer b;
            b.put(uint8(0x96));
            b.put(uint8(1));
            b.putString(text);
            b.putPosition(kFrom);
            b.put(uint8(5));
            b.finish();
        },
        kGoal);
}
BENCHMARK(BM_SendTalk);

void BM_SendNewWalk(benchmark::State& state)
{
    Session session;
    const std::vector<Kav::Direction> path = {Kav::North, Kav::North, Kav::East, Kav::East,      Kav::SouthEast,
                                              Kav::South, Kav::South, Kav::West, Kav::NorthWest, Kav::North};
    compare(
        state, [&] { session.protocol->sendNewWalk(77, 3, kFrom, 4, path); },
        [&] {
            static constexpr uint8 codes[8] = {3, 1, 7, 5, 2, 8, 6, 4};
            PlainBuffer b;
            b.put(uint8(0x45));
            b.put(uint32(77));
            b.put(uint32(3));
            b.putPosition(kFrom);
            b.put(uint8(4));
            b.put(static_cast<uint16>(path.size()));
            for (const Kav::Direction direction : path)
                b.put(codes[direction]);
            b.finish();
        },
        kGoal);
}
BENCHMARK(BM_SendNewWalk);

void BM_SendChangeOutfit(benchmark::State& state)
{
    Session session;
    Outfit outfit;
    outfit.setId(128);
    outfit.setHead(78);
    outfit.setBody(69);
    outfit.setLegs(58);
    outfit.setFeet(76);
    outfit.setAddons(3);
    outfit.setMount(370);
    outfit.setShader("outfit_default");
    compare(
        state, [&] { session.protocol->sendChangeOutfit(outfit); },
        [&] {
            PlainBuffer b;
            b.put(uint8(0xD3));
            b.put(uint8(0));
            b.put(static_cast<uint16>(outfit.getId()));
            b.put(static_cast<uint8>(outfit.getHead()));
            b.put(static_cast<uint8>(outfit.getBody()));
            b.put(static_cast<uint8>(outfit.getLegs()));
            b.put(static_cast<uint8>(outfit.getFeet()));
            b.put(static_cast<uint8>(outfit.getAddons()));
            b.put(static_cast<uint16>(outfit.getMount()));
            b.put(static_cast<uint16>(outfit.getWings()));
            b.put(static_cast<uint16>(outfit.getAura()));
            b.put(static_cast<uint16>(outfit.getBirds()));
            b.putString(outfit.getShader());
            b.put(static_cast<uint16>(outfit.getHealthBar()));
            b.put(static_cast<uint16>(outfit.getManaBar()));
            b.finish();
        },
        kGoal);
}
BENCHMARK(BM_SendChangeOutfit);

void BM_SendRequestTransactionHistory(benchmark::State& state)
{
    Session session;
    compare(
        state, [&] { session.protocol->sendRequestTransactionHistory(3, 20); },
        [] {
            PlainBuffer b;
            b.put(uint8(0xFE));
            b.put(uint32(3));
            b.put(uint8(20));
            b.finish();
        },
        kGoal);
}
BENCHMARK(BM_SendRequestTransactionHistory);

} // namespace
