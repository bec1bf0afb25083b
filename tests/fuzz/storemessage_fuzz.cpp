// Store messages as the game protocol reads them and hands them to scripts. The first input byte picks
// the reader's settings: bits 0 to 2 the protocol version (1096, 1097, 1211, 1212, 1219, 1220, 1239,
// 1240, each beside a threshold of the store's fields), bit 3 feature 89, bit 4 feature 74, bits 5 to 7
// the store message (coin balance, purchase, error, resource balance, categories, offers, history;
// offers twice). The rest is the message after its opcode. Every callback is set, so each record list
// is pushed to Lua. Any bytes are handled, or end the message with the logged report (its dump goes to
// "packet.log" in a scratch directory), and leave the Lua stack as they found it.
#include "FuzzGameSession.h"
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>
#include <cstdint>
#include <cstdlib>
#include <framework/net/InputMessage.h>
#include <framework/scripting/LuaInterface.h>
#include <string>

namespace {

constexpr int kVersions[] = {1096, 1097, 1211, 1212, 1219, 1220, 1239, 1240};
constexpr uint8_t kOpcodes[] = {0xDF, 0xFE, 0xE0, 0xEE, 0xFB, 0xFC, 0xFD, 0xFC};

void setUp()
{
    setUpFuzzGame("storemessage");
    // Each handler walks what it gets, as a store window would.
    g_lua.executeBuffer(R"lua(
local function walk(value)
    if type(value) == 'table' then for _, v in pairs(value) do walk(v) end end
end
for _, name in ipairs({'onCoinBalance', 'onStorePurchase', 'onStoreError', 'onResourceBalance',
                       'onStoreCategories', 'onStoreOffers', 'onStoreTransactionHistory'}) do
    g_game[name] = function(...) for i = 1, select('#', ...) do walk((select(i, ...))) end end
end
)lua",
                        "=storemessage");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (setUp(), true);
    (void)ready;
    if (size < 1 || size > InputMessage::BufferMaxSize - InputMessage::MaxHeaderSize) return 0;

    g_game.resetGameStates();
    g_game.resetFeatures();
    g_game.setProtocolVersion(kVersions[data[0] & 7]);
    g_game.setFeature(Kav::GameNewestGeneration, data[0] & 8);
    g_game.setFeature(Kav::GameIngameStoreHighlights, data[0] & 16);

    const ProtocolGamePtr protocol(new ProtocolGame);
    const InputMessagePtr message(new InputMessage);
    message->setBuffer(static_cast<char>(kOpcodes[data[0] >> 5]) +
                       std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    const int top = g_lua.stackSize();
    protocol->parseMessage(message);
    if (g_lua.stackSize() != top) std::abort();
    g_game.resetGameStates();
    return 0;
}
