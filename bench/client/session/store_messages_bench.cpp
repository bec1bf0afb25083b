// BM_StoreOffers: a store message of 500 offers (older layout, version 1098) read by
// ProtocolGame::parseMessage and handed to a script's "onStoreOffers", beside building the same Lua
// tables from values already in memory with the raw Lua API and calling the same handler. The subject
// also reads the bytes, which the yardstick never does: what a script waits for, against the least
// work that gives it the tables. Goal: ratio <= 2.
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <client/Client.h>
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/net/InputMessage.h>
#include <framework/scripting/LuaInterface.h>
#include <lua.hpp>
#include <string>
#include <support/MapMessages.h>
#include <vector>

namespace {

using namespace mapmsg;

constexpr double kRatioGoal = 2.0;
constexpr int kOffers = 500;

struct Offer
{
    int id;
    std::string name, description;
    int price, state;
    std::string icon;
};

std::vector<Offer> offers()
{
    std::vector<Offer> out;
    for (int i = 0; i < kOffers; ++i) {
        const std::string n = std::to_string(i);
        out.push_back({1000 + i, "Offer " + n, "A fine thing for the player, number " + n, 250 + i, i % 3,
                       "offer" + n + ".png"});
    }
    return out;
}

std::string storeMessage(const std::vector<Offer>& list)
{
    std::string out = u8(0xFC) + str("Mounts") + u16(uint32_t(list.size()));
    for (const Offer& o : list)
        out += u32(o.id) + str(o.name) + str(o.description) + u32(o.price) + u8(o.state) + u8(0) + u8(1) +
               str(o.icon) + u16(0);
    return out;
}

void setInt(lua_State* L, const char* key, int value)
{
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}
void setString(lua_State* L, const char* key, const std::string& value)
{
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, key);
}

// The handler fetched, the name and the array of offer tables pushed, a protected call.
void rawCall(lua_State* L, const std::vector<Offer>& list)
{
    lua_getglobal(L, "g_game");
    lua_getfield(L, -1, "onStoreOffers");
    lua_pushstring(L, "Mounts");
    lua_createtable(L, int(list.size()), 0);
    int index = 1;
    for (const Offer& o : list) {
        lua_createtable(L, 0, 6);
        setInt(L, "id", o.id);
        setString(L, "name", o.name);
        setString(L, "description", o.description);
        setInt(L, "price", o.price);
        setInt(L, "state", o.state);
        setString(L, "icon", o.icon);
        lua_rawseti(L, -2, index++);
    }
    if (lua_pcall(L, 2, 0, 0) != 0) lua_pop(L, 1);
    lua_pop(L, 1);
}

void BM_StoreOffers(benchmark::State& state)
{
    // Bound as the program's: the protocol looks its script hook up on its class.
    g_lua.init();
    luaapi::registerFramework();
    Client::registerLuaFunctions();
    lua_State* L = g_lua.getState();
    luaL_dostring(L, "count = 0 function g_game.onStoreOffers(name, offers) count = #offers end");
    g_game.setProtocolVersion(1098);
    const std::vector<Offer> list = offers();
    const std::string bytes = storeMessage(list);
    {
        const ProtocolGamePtr protocol(new ProtocolGame);
        const InputMessagePtr message(new InputMessage);
        compare(
            state,
            [&] {
                message->setBuffer(bytes);
                protocol->parseMessage(message);
            },
            [&] { rawCall(L, list); }, kRatioGoal);
    }
    g_game.resetGameStates(); // the first message started a game
    lua_getglobal(L, "count");
    state.counters["offers"] = lua_tonumber(L, -1);
    lua_pop(L, 1);
    state.counters["message_bytes"] = double(bytes.size());
    g_lua.closeState();
}
BENCHMARK(BM_StoreOffers)->Unit(benchmark::kMicrosecond);

} // namespace
