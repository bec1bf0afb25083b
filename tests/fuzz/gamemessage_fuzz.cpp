// Server messages as the game protocol's dispatcher reads them. The first input byte switches features
// 24 (plain pings), 25 (numbered pings), 35 (pending game), 36 (speed coefficients), 73 (store), 89
// (newest generation) and 63 (the login a challenge brings goes under RSA, without a key here), and bit
// 7 picks protocol version 1281 instead of 860; the rest is one network message. Any bytes are handled,
// or end the message with the logged report (its dump goes to "packet.log" in a scratch directory),
// and leave the Lua stack as they found it.
#include "FuzzGameSession.h"
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>
#include <cstdint>
#include <cstdlib>
#include <framework/net/InputMessage.h>
#include <framework/scripting/LuaInterface.h>
#include <string>

namespace {

constexpr Kav::GameFeature kSwitched[] = {
    Kav::GameClientPing,  Kav::GameNumberedPing,     Kav::GameLoginPending,         Kav::GameNewSpeedLaw,
    Kav::GameIngameStore, Kav::GameNewestGeneration, Kav::GameLoginPacketEncryption};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (setUpFuzzGame("gamemessage"), true);
    (void)ready;
    if (size < 1 || size - 1 > InputMessage::BufferMaxSize - InputMessage::MaxHeaderSize) return 0;

    g_game.resetGameStates();
    g_game.resetFeatures();
    for (size_t bit = 0; bit < std::size(kSwitched); ++bit)
        g_game.setFeature(kSwitched[bit], (data[0] >> bit) & 1);
    g_game.setProtocolVersion(data[0] & 0x80 ? 1281 : 860);

    const ProtocolGamePtr protocol(new ProtocolGame);
    const InputMessagePtr message(new InputMessage);
    message->setBuffer(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    const int top = g_lua.stackSize();
    protocol->parseMessage(message);
    if (g_lua.stackSize() != top) std::abort();
    g_game.resetGameStates();
    return 0;
}
