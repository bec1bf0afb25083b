// The client's Lua names against the list in registry.txt, as the client's start registers them:
// every listed name with its kind and nothing more, in the listed order, the list's totals, and every
// method refusing a nil object and an object of another class.
#include <client/world/AnimatedText.h>
#include <client/world/Container.h>
#include <client/world/LocalPlayer.h>
#include <client/world/Player.h>
#include <framework/core/EventDispatcher.h>
#include <framework/ui/UIManager.h>
#include <gtest/gtest.h>
#include <support/ClientApiTest.h>
#include <support/LuaRegistry.h>

namespace {

class ClientRegistryTest : public ClientApiTest
{
protected:
    static void SetUpTestSuite()
    {
        s_owners = luaregistry::read(VELORIX_SOURCE_DIR "/tests/client/luaapi/registry.txt");
    }
    // The client's start as ClientApiTest runs it, with what its registration creates noted in order.
    void SetUp() override
    {
        ASSERT_TRUE(m_sandbox.ok());
        g_lua.init();
        luaapi::registerFramework();
        m_order = luaregistry::recordRegistration([] { Client::init(); });
    }

    static inline std::vector<luaregistry::Owner> s_owners;
    std::vector<std::string> m_order;
};

TEST_F(ClientRegistryTest, EveryListedNameExistsWithItsKindAndNothingElse)
{
    luaregistry::expectRegistered(s_owners);
}

TEST_F(ClientRegistryTest, TheStartRegistersTablesGlobalsAndClassesInTheListedOrder)
{
    luaregistry::expectSameOrder(m_order, luaregistry::expectedOrder(s_owners));
}

TEST_F(ClientRegistryTest, TheListHoldsTheClientsNamesAndWithTheFrameworksMakes1539)
{
    const luaregistry::Totals client = luaregistry::totals(s_owners);
    EXPECT_EQ(client.tables, 9);
    EXPECT_EQ(client.functions, 286);
    EXPECT_EQ(client.globals, 3);
    EXPECT_EQ(client.classes, 28);
    EXPECT_EQ(client.methods, 528);
    EXPECT_EQ(client.statics, 19);
    EXPECT_EQ(client.names(), 836);
    const auto framework = luaregistry::read(VELORIX_SOURCE_DIR "/tests/framework/luaapi/registry.txt");
    EXPECT_EQ(client.names() + luaregistry::totals(framework).names(), 1539);
}

TEST_F(ClientRegistryTest, EveryMethodRefusesANilObject)
{
    EXPECT_EQ(luaregistry::expectMethodsRefuseNil(s_owners), 528);
}

// Each class's methods are tried on the nearest object of another class: a plain player for the local
// player's names, a creature for an item's, another widget for a widget's.
TEST_F(ClientRegistryTest, EveryMethodRefusesAnObjectOfAnotherClass)
{
    g_ui.init(false);
    setGlobalObject("aContainer", ContainerPtr(new Container(1, 8, "bag", nullptr, false, true, false, 0, 0)));
    setGlobalObject("anAnimatedText", AnimatedTextPtr(new AnimatedText));
    setGlobalObject("aPlayer", CreaturePtr(new Player));
    setGlobalObject("aNpc", CreaturePtr(new Npc));
    setGlobalObject("aMonster", CreaturePtr(new Monster));
    setGlobalObject("aLocalPlayer", CreaturePtr(new LocalPlayer));
    const std::string samples =
        "{ProtocolGame.create(), aContainer, House.create(), Spawn.create(), Town.create(), CreatureType.create(),"
        " Creature.create(), g_things.findItemTypeByClientId(0), ThingType.create(), Item.create(), Effect.create(),"
        " Missile.create(), StaticText.create(), anAnimatedText, aPlayer, aNpc, aMonster, aLocalPlayer,"
        " g_map.createTile({x = 100, y = 100, z = 7}), UIItem.create(), UISprite.create(), UICreature.create(),"
        " UIMap.create(), UIMinimap.create(), UIProgressRect.create(), UIGraph.create()}";
    // All 528 but the five that Item takes as a Thing, which a creature is too.
    EXPECT_EQ(luaregistry::expectMethodsRefuseOtherClasses(s_owners, samples), 528 - 5);

    EXPECT_EQ(eval("local n = 0 for i in pairs(registrySamples) do n = n + 1 end return n"), "26")
        << "a sample was nil";
    run("for _, s in ipairs(registrySamples) do if s:getClassName():find('^UI') then s:destroy() end end"
        " registrySamples, aContainer, anAnimatedText, aPlayer, aNpc, aMonster, aLocalPlayer = nil");
    g_ui.terminate();
    g_dispatcher.poll();
}

} // namespace
