// The client's Lua names against the list in registry.txt, as the client's start registers them:
// every listed name with its kind and nothing more, and every method refusing a nil object.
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
    static inline std::vector<luaregistry::Owner> s_owners;
};

TEST_F(ClientRegistryTest, EveryListedNameExistsWithItsKindAndNothingElse)
{
    luaregistry::expectRegistered(s_owners);
}

TEST_F(ClientRegistryTest, EveryMethodRefusesANilObject)
{
    EXPECT_GT(luaregistry::expectMethodsRefuseNil(s_owners), 0);
}

} // namespace
