// Outfits crossing to and from Lua: which keys a table carries follows the game's feature bits.
#include <support/LuaTest.h>

#include <client/session/Game.h>
#include <client/view/Outfit.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

using ::testing::HasSubstr;

namespace {

// Each test sends an outfit through Lua in one direction: argOf reads a table into an Outfit,
// resultOf hands an Outfit back as a table. The features live in the global g_game, so TearDown
// clears them before the base class closes Lua, and the next test starts with none.
class OutfitTest : public OpenLuaTest
{
protected:
    void TearDown() override
    {
        g_game.resetFeatures();
        OpenLuaTest::TearDown();
    }

    // Replaces the whole set instead of adding to it: {12} after {12, 44, 104, 113} leaves only 12
    // on.
    static void enableFeatures(std::set<int> features)
    {
        g_game.resetFeatures();
        for (int feature : features)
            g_game.enableFeature(Kav::GameFeature(feature));
    }
};

TEST_F(OutfitTest, ArgumentsReadTheKeysTheirFeaturesAllow)
{
    const std::string all = "{type = 130, auxType = 2, addons = 3, head = 4, body = 5, legs = 6, feet = 7, mount = 8, "
                            "wings = 9, aura = 10, birds = 11, shader = 'glow', healthBar = 300, manaBar = -1}";
    Outfit plain = argOf<Outfit>(all);
    EXPECT_EQ(plain.getId(), 130);
    EXPECT_EQ(plain.getAuxId(), 2);
    EXPECT_EQ(plain.getFeet(), 7);
    EXPECT_EQ(plain.getShader(), "glow"); // read whatever the features say
    EXPECT_EQ(plain.getAddons(), 0);
    EXPECT_EQ(plain.getMount(), 0);
    EXPECT_EQ(plain.getWings() + plain.getAura() + plain.getBirds(), 0);
    EXPECT_EQ(plain.getHealthBar(), 0);
    EXPECT_EQ(plain.getCategory(), 1);

    enableFeatures({12, 44, 104, 113});
    Outfit full = argOf<Outfit>(all);
    EXPECT_EQ(full.getAddons(), 3);
    EXPECT_EQ(full.getMount(), 8);
    EXPECT_EQ(full.getBirds(), 11);
    // 300 is 256 + 44, so eight bits keep 44; by the same cut -1 becomes 255.
    EXPECT_EQ(full.getHealthBar(), 44); // low 8 bits
    EXPECT_EQ(full.getManaBar(), 255);

    enableFeatures({12});
    Outfit mounted = argOf<Outfit>("{type = 130, mount = 5}");
    EXPECT_EQ(mounted.getId(), 130);
    EXPECT_EQ(mounted.getAuxId(), 0);
    EXPECT_EQ(mounted.getMount(), 5);
    EXPECT_EQ(argOf<Outfit>("{}").getId(), 0); // a missing key reads 0

    // The lambda ignores its argument, so the errors below come from the conversion of the
    // argument alone.
    g_lua.bindGlobal("outfit", bindLambda([](const Outfit&) {}));
    EXPECT_THAT(errorOf("outfit(nil)"), HasSubstr("attempt to cast a 'nil' lua value to 'Outfit'"));
    EXPECT_THAT(errorOf("outfit(128)"), HasSubstr("attempt to cast a 'number' lua value to 'Outfit'"));
}

TEST_F(OutfitTest, ResultKeysFollowTheGameFeatures)
{
    Outfit outfit;
    outfit.setId(130);
    outfit.setAddons(3);
    outfit.setMount(5);
    outfit.setWings(6);
    outfit.setShader("glow");
    outfit.setHealthBar(7);
    // pairs visits keys in no fixed order, so they are sorted before they are joined.
    const std::string keys =
        "(function() local t = {} for k in pairs(v) do t[#t + 1] = k end table.sort(t) return table.concat(t, ',') end)()";

    // With no feature on, even the shader that was set is left out, though reading a table takes
    // it regardless.
    EXPECT_EQ(resultOf(outfit, keys), "auxType,body,feet,head,legs,type");
    EXPECT_EQ(resultOf(outfit, "v.type"), "130");

    enableFeatures({12, 106, 113});
    EXPECT_EQ(resultOf(outfit, keys), "auxType,body,feet,head,healthBar,legs,manaBar,mount,shader,type");
    EXPECT_EQ(resultOf(outfit, "v.mount .. v.shader .. v.healthBar"), "5glow7");

    enableFeatures({44, 104});
    // Aura and birds appear without having been set: the feature decides on the key, not the
    // value.
    EXPECT_EQ(resultOf(outfit, keys), "addons,aura,auxType,birds,body,feet,head,legs,type,wings");
}

} // namespace
