// Map, tile, creature, effect and text messages, and those of the player, its containers, inventory and
// trades, as the game protocol reads them, over the tests' thing types (items 100 to 106, three creature
// looks, thirteen effects, two missiles); the server's feature switches reach any other feature. The
// first input byte picks the reader's settings: bit 0 a protocol of its own without a local player (as
// a script makes one) instead of a replayed session with one; bit 1 version 1281 with feature 89 instead
// of 860; bits 2 to 7 features 90, 41, 126, 122, 31 and, together, 19, 108 and 121. The rest is one
// network message. Any bytes are handled, or end the message with the logged report; the map is
// emptied after each.
#include "FuzzWriteDir.h"

#include <client/Client.h>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>
#include <client/world/Map.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <framework/core/Clock.h>
#include <framework/core/EventDispatcher.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/net/Connection.h>
#include <framework/net/InputMessage.h>
#include <framework/scripting/LuaInterface.h>
#include <fstream>
#include <string>
#include <support/MapMessages.h>

namespace {

// Replays are read from "records/" of the current directory.
std::filesystem::path recordsDir;

void setUp()
{
    setUpFuzzWriteDir("mapmessage", [] {
        g_map.clean();
        g_things.terminate();
    });
    const std::filesystem::path dir = g_resources.getWriteDir();
    recordsDir = dir / "records";
    std::filesystem::create_directories(recordsDir);
    std::filesystem::current_path(dir);
    g_lua.init();
    luaapi::registerFramework();
    Client::registerLuaFunctions();
    g_game.init();
    g_things.init();
    if (!mapmsg::loadThings(dir)) std::abort();
    g_clock.updateTo(1000000000LL);
}

void setFeatures(uint8_t bits)
{
    g_game.resetFeatures();
    const bool newest = bits & 2;
    g_game.setProtocolVersion(newest ? 1281 : 860);
    g_game.setFeature(Kav::GameNewestGeneration, newest);
    g_game.setFeature(Kav::GameNewWalking, bits & 4);
    g_game.setFeature(Kav::GameThingMarks, bits & 8);
    g_game.setFeature(Kav::GameItemCustomAttributes, bits & 16);
    g_game.setFeature(Kav::GameCreatureManaPercent, bits & 32);
    g_game.setFeature(Kav::GameMapMovePosition, bits & 64);
    for (const auto feature : {Kav::GameTileAddStackPos, Kav::GameCountU16, Kav::GameUnlimitedTileThings})
        g_game.setFeature(feature, bits & 128);
}

std::string hex(const uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// The session the replay makes: a local player, the message delivered after the replay's start delay,
// then the end of file.
void replay(const uint8_t* data, size_t size)
{
    std::ofstream(recordsDir / "fuzz.rec") << "< 0 " << hex(data, size) << "\n";
    g_game.playRecord("fuzz.rec");
    for (int polls = 0; polls < 100 && g_game.getProtocolGame(); ++polls) {
        g_clock.updateTo(g_clock.micros() + 100000);
        Connection::poll(); // replayed messages pass through the network loop
        g_dispatcher.poll();
    }
    if (g_game.getProtocolGame()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (setUp(), true);
    (void)ready;
    if (size < 1 || size - 1 > InputMessage::BufferMaxSize - InputMessage::MaxHeaderSize) return 0;

    g_game.resetGameStates();
    setFeatures(data[0]);
    const int top = g_lua.stackSize();
    if (data[0] & 1) {
        const ProtocolGamePtr protocol(new ProtocolGame);
        const InputMessagePtr message(new InputMessage);
        message->setBuffer(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
        protocol->parseMessage(message);
    } else {
        replay(data + 1, size - 1);
    }
    if (g_lua.stackSize() != top) std::abort();
    g_game.resetGameStates();
    g_dispatcher.poll();
    g_map.clean();
    return 0;
}
