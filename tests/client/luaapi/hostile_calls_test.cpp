// Every client Lua name called with hostile values (hostile_calls.lua) on a started client with item
// types loaded and a few things on the map: while it runs, and after the stop, when scripts still hold
// game objects and the Lua state closes over them. Nothing may crash; under the sanitizer build
// nothing may be reported.
//
// Left out: g_game.loginWorld and ProtocolGame.login, which would resolve and reach whatever host name
// they are given; g_map.isSightClear, which walks square by square between the two positions (2^32
// squares apart here: minutes under the sanitizer).
#include <client/Client.h>
#include <client/world/AnimatedText.h>
#include <client/world/Container.h>
#include <client/world/Item.h>
#include <client/world/LocalPlayer.h>
#include <client/world/Map.h>
#include <client/world/Player.h>
#include <client/world/Tile.h>
#include <gtest/gtest.h>
#include <support/ClientApiTest.h>
#include <support/QuietStdout.h>
#include <support/WorldItems.h>

namespace {

using namespace worlditems;

class HostileCallsTest : public ClientApiTest
{
protected:
    void SetUp() override
    {
        ClientApiTest::SetUp();
        ASSERT_TRUE(load(m_sandbox));
        giveSamples();
        run("SKIP = {['g_game.loginWorld'] = true, ['ProtocolGame.login'] = true, ['g_map.isSightClear'] = true}");
        g_lua.executeBuffer(readFile(VELORIX_SOURCE_DIR "/tests/support/hostile_names.lua"), "@hostile_names.lua");
        g_lua.executeBuffer(readFile(VELORIX_SOURCE_DIR "/tests/client/luaapi/hostile_calls.lua"), "@hostile_calls.lua");
    }
    void TearDown() override
    {
        run("destroySamples()");
        ClientApiTest::TearDown();
        unload();
    }

    // Objects of the classes that scripts cannot make themselves, some of them placed on the map.
    void giveSamples()
    {
        const Position at(100, 100, 7);
        g_map.addThing(Item::create(Ground, 1), at);
        const ItemPtr box = Item::create(Box, 1);
        g_map.addThing(box, at);
        const CreaturePtr monster(new Monster);
        monster->setId(0x40000001);
        g_map.addThing(monster, at);
        const ContainerPtr container(new Container(0, 8, "box", box, false, true, false, 1, 0));
        container->onAddItem(Item::create(Coins, 7), 0);

        g_lua.createTable(0, 10);
        const std::pair<const char*, LuaObjectPtr> samples[] = {
            {"Container", container},
            {"ItemType", g_things.getItemType(serverId(Box))},
            {"Item", box},
            {"AnimatedText", AnimatedTextPtr(new AnimatedText)},
            {"Player", CreaturePtr(new Player)},
            {"Npc", CreaturePtr(new Npc)},
            {"Monster", monster},
            {"LocalPlayer", LocalPlayerPtr(new LocalPlayer)},
            {"Tile", g_map.getTile(at)},
        };
        for (const auto& [name, object] : samples) {
            g_lua.createTable(1, 0);
            g_lua.pushShared(object);
            g_lua.rawSeti(1);
            g_lua.setField(name);
        }
        g_lua.setGlobal("SAMPLES");
    }

    // Runs the whole pass (`light`: without the 10 MB string); answers the number of calls made.
    int hostilePass(bool light)
    {
        {
            QuietStdout quiet;
            run(light ? "hostilePass(true)" : "hostilePass(false)");
        }
        return std::stoi(eval("return CALLS"));
    }
};

TEST_F(HostileCallsTest, EveryNameEndsWithoutACrash)
{
    // 836 names, more than 200 calls each.
    EXPECT_GT(hostilePass(false), 836 * 200);
}

TEST_F(HostileCallsTest, HeldObjectsOutliveTheStop)
{
    // As in the program's end: the stop, then scripts still running (widgets' handlers as the UI goes),
    // then the state closing over the objects they hold.
    Client::terminate();
    EXPECT_GT(hostilePass(true), 836 * 200);
    run("collectgarbage()");
}

} // namespace
