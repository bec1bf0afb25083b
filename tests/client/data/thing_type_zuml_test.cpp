// ZUML thing files through g_things' loader: what each key changes on a loaded thing type, and the
// files that fail with the changes made before the failure kept.
#include <client/data/SpriteManager.h>
#include <client/data/ThingTypeManager.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/DatFiles.h>
#include <support/Files.h>
#include <support/LogLines.h>
#include <support/LuaTest.h>
#include <support/SpriteFiles.h>
#include <support/WriteDirSandbox.h>

using namespace datfile;
using ::testing::ElementsAre;

namespace {

// Each test gets its own manager, loaded from a small dat written to a sandbox. The sprites and
// the client version are globals that outlive a test, so whatever a test changes there has to be
// put back.
class ThingTypeZumlTest : public OpenLuaTest
{
protected:
    void SetUp() override
    {
        OpenLuaTest::SetUp();
        ASSERT_TRUE(m_sandbox.ok());
        // Five records follow for three items and two creatures, in id order: the one with u8(30)
        // is item 101, and the last two are creatures 1 and 2.
        use(860);
        // Items 100 to 102, the second a full ground; creatures 1 and 2.
        put("things.dat", file(1, {.items = 102, .creatures = 2},
                               {plain("", 1), plain(u8(30), 2), plain("", 3), plain("", 4), plain("", 5)}));
        ASSERT_TRUE(things.loadDat("/things"));
    }
    void TearDown() override
    {
        // g_game is shared with the tests that run after this one, so the version goes back to 0.
        g_game.setClientVersion(0);
        OpenLuaTest::TearDown();
    }

    void put(const std::string& name, const std::string& bytes) { writeFile(m_sandbox.writeDir() / name, bytes); }
    ThingTypePtr item(uint16 id) { return things.getThingType(id, ThingCategory::Item); }

    // Declared before the manager, so it is destroyed after it: the sandbox outlasts the things
    // loaded from it.
    WriteDirSandbox m_sandbox{"thingzuml"};
    ThingTypeManager things;
};

TEST_F(ThingTypeZumlTest, EachKeyPatchesItsThingType)
{
    // Gives the empty "image:" key of item 102 something to clear.
    item(102)->setCustomImage("/old.png");
    // A texture built before the image changes would keep showing the old picture.
    put("one.spr", sprfile::classic(1, {sprfile::pixelRun(0, 1, std::string("\xFF\x00\x00", 3))}));
    ASSERT_TRUE(g_sprites.loadSpr("/one"));
    // Asking for the texture builds it, so the later hasTexturesLoaded check can only pass if the
    // image key dropped it.
    ASSERT_TRUE(item(100)->getTexture(0));
    // The nesting is category, id, key, two spaces a level. "shine" is a key the loader doesn't
    // know: it is skipped, and the empty log below shows that nothing is reported.
    put("patch.zuml", "items\n"
                      "  100\n"
                      "    opacity: 0.25\n"
                      "    image: /custom.png\n"
                      "    full-ground: true\n"
                      "    notprewalkable: false\n"
                      "    shine: whatever\n"
                      "  101\n"
                      "    full-ground: false\n"
                      "    opacity: 0.5\n"
                      "    opacity: 0.75\n"
                      "  102\n"
                      "    image:\n"
                      "    full-ground: false\n"
                      "creatures\n"
                      "  2\n"
                      "    notprewalkable: true\n");
    LogLines log;
    // The name is completed with "zuml".
    ASSERT_TRUE(things.loadZuml("/patch"));
    EXPECT_TRUE(log.lines().empty());

    EXPECT_EQ(item(100)->getOpacity(), 0.25f);
    EXPECT_EQ(item(100)->getCustomImage(), "/custom.png");
    EXPECT_FALSE(item(100)->hasTexturesLoaded());
    // The sprites were loaded into a global, so they are dropped once the texture check is done.
    g_sprites.unload();
    EXPECT_TRUE(item(100)->isFullGround());
    // "false" is a value, and the attribute is present with it.
    EXPECT_TRUE(item(100)->hasAttribute(ThingAttr::NotPreWalkable));
    // Item 101 was a full ground in the dat, so here "false" takes the attribute away, unlike
    // notprewalkable, where it is stored.
    EXPECT_FALSE(item(101)->isFullGround());
    EXPECT_EQ(item(101)->getOpacity(), 0.75f); // the later key wins
    EXPECT_TRUE(item(102)->getCustomImage().empty());
    EXPECT_FALSE(item(102)->isFullGround());
    EXPECT_EQ(item(102)->getOpacity(), 1.0f);
    // Ids count within their category: the key under creature 2 leaves creature 1 alone.
    EXPECT_TRUE(things.getThingType(2, ThingCategory::Creature)->hasAttribute(ThingAttr::NotPreWalkable));
    EXPECT_FALSE(things.getThingType(1, ThingCategory::Creature)->hasAttribute(ThingAttr::NotPreWalkable));
}

TEST_F(ThingTypeZumlTest, FailuresAreLoggedAndKeepTheChangesBeforeThem)
{
    const std::string before = "items\n  100\n    opacity: 0.5\n";
    const struct
    {
        const char* name;
        std::string text;
        // The whole log in order. An id past the last creature gives two lines, the lookup's own
        // and then the loader's, while id 0 gives only the loader's. 70000 is above 65535, the
        // most a uint16 holds, and fails as a cast instead of wrapping to 4464.
        std::vector<std::string> lines;
    } cases[] = {
        {"category",
         before + "monsters\n  1\n    opacity: 0.5\n",
         {"ERROR: Failed to read dat zuml '/bad.zuml': ZUML error in '/bad.zuml:4': not a valid thing category'"}},
        {"id 0",
         before + "creatures\n  0\n    opacity: 0.5\n",
         {"ERROR: Failed to read dat zuml '/bad.zuml': ZUML error in '/bad.zuml:5': thing not found'"}},
        {"id beyond",
         before + "creatures\n  3\n    opacity: 0.5\n",
         {"ERROR: invalid thing type client id 3 in category 1",
          "ERROR: Failed to read dat zuml '/bad.zuml': ZUML error in '/bad.zuml:5': thing not found'"}},
        {"id not a number",
         before + "creatures\n  70000\n    opacity: 0.5\n",
         {"ERROR: Failed to read dat zuml '/bad.zuml': ZUML error in '/bad.zuml:5': failed to cast node tag '70000' to "
          "type 'unsigned short''"}},
        {"value",
         before + "creatures\n  1\n    full-ground: yes\n",
         {"ERROR: Failed to read dat zuml '/bad.zuml': ZUML error in '/bad.zuml:6': failed to cast node value 'yes' "
          "to type 'bool''"}},
        {"syntax",
         before + "   odd indentation\n",
         {"ERROR: Failed to read dat zuml '/bad.zuml': ZUML error in '/bad.zuml' at line 4: must indent every 2 "
          "spaces'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the 0.5 left by the case before, which would otherwise hide whether this load
        // applied its first lines.
        item(100)->setOpacity(1.0f);
        put("bad.zuml", c.text);
        // Made anew for each case, so the comparison sees the lines of this load alone.
        LogLines log;
        EXPECT_FALSE(things.loadZuml("/bad.zuml"));
        EXPECT_EQ(log.lines(), c.lines);
        // A parse error applies nothing; otherwise the items before the failure keep their change.
        EXPECT_EQ(item(100)->getOpacity(), std::string(c.name) == "syntax" ? 1.0f : 0.5f);
    }
    LogLines log;
    // The extension is added before the file is opened, so the message names '/missing.zuml'. Only
    // the start of the line is compared, leaving the text after it open.
    EXPECT_FALSE(things.loadZuml("/missing"));
    EXPECT_THAT(log.lines(),
                ElementsAre(::testing::StartsWith(
                    "ERROR: Failed to read dat zuml '/missing.zuml': unable to open file '/missing.zuml'")));
}

} // namespace
