#pragma once

// A Lua state with the framework's and the client's names, registered as the program registers them,
// over g_game at its start state; what a test changed in g_game is undone afterwards. The logic
// dispatcher is polled by hand.
#include <client/Client.h>
#include <client/session/Game.h>
#include <framework/core/EventDispatcher.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <support/GameTestState.h>
#include <support/LuaTest.h>

class GameLuaTest : public LuaTest
{
protected:
    void SetUp() override
    {
        g_lua.init();
        luaapi::registerFramework();
        Client::registerLuaFunctions();
        g_game.init();
    }
    void TearDown() override
    {
        EXPECT_EQ(g_lua.stackSize(), 0);
        // As the program stops: the session's repeating events (ping, connection check) go with it.
        g_game.terminate();
        g_dispatcher.poll();
        g_lua.closeState();
        GameTestState::restart(g_game);
    }
};
