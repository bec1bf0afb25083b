#pragma once

// A fixture base for tests of the client's Lua API: a write directory of the test's own (files put
// there are found by absolute resource paths), a Lua state with the framework's names, and the
// client started as the program starts it (its Lua names, its singletons) and stopped afterwards.
#include <client/Client.h>
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>
#include <client/world/Map.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <new>
#include <string>
#include <support/Files.h>
#include <support/LuaTest.h>
#include <support/WriteDirSandbox.h>
#include <vector>

class ClientApiTest : public LuaTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sandbox.ok());
        g_lua.init();
        luaapi::registerFramework();
        Client::init();
    }
    void TearDown() override
    {
        // The program ends a session before the stop; a session a script began (a replay) would
        // otherwise outlive the test, and its end would reach the next test's session through g_game.
        if (const ProtocolGamePtr protocol = g_game.getProtocolGame()) protocol->disconnect();
        Client::terminate();
        g_game.resetFeatures();
        g_game.setClientVersion(0);
        EXPECT_EQ(g_lua.stackSize(), 0);
        g_lua.closeState();
        // The stop keeps what scripts set on g_map (its size, its central position); the next test
        // starts with the map a new program has. Scripts hold only its address, which stays.
        g_map.~Map();
        new (&g_map) Map();
    }

    void put(const std::string& name, const std::string& bytes) { writeFile(m_sandbox.writeDir() / name, bytes); }

    WriteDirSandbox m_sandbox{"clientapi"};
};
