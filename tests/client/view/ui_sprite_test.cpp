// The sprite widget: sprite numbers before and after a sprite file is loaded, what it records, and its
// style keys.
#include "GameWidgetTest.h"

#include <client/data/SpriteManager.h>
#include <client/view/UISprite.h>
#include <framework/graphics/Graphics.h>
#include <framework/graphics/Texture.h>
#include <support/Files.h>
#include <support/PngFiles.h>
#include <support/SpriteFiles.h>
#include <support/WriteDirSandbox.h>

using namespace sprfile;

namespace {

class UISpriteTest : public GameWidgetTest
{
protected:
    void SetUp() override
    {
        GameWidgetTest::SetUp();
        ASSERT_TRUE(m_sandbox.ok());
        // A failed load leaves the sprites unloaded, whatever an earlier test loaded.
        EXPECT_FALSE(g_sprites.loadSpr("/none"));
    }
    void TearDown() override
    {
        g_sprites.unload();
        GameWidgetTest::TearDown();
    }
    // Sprite 1 has two red pixels, sprite 2 is blank.
    void loadSprites()
    {
        writeFile(m_sandbox.writeDir() / "things.spr",
                  classic(1, {pixelRun(0, 2, std::string("\xFF\0\0\xFF\0\0", 6)), std::nullopt}));
        ASSERT_TRUE(g_sprites.loadSpr("/things"));
    }

    WriteDirSandbox m_sandbox{"uisprite"};
};

TEST_F(UISpriteTest, NumbersAreIgnoredUntilASpriteFileIsLoaded)
{
    const UISpritePtr s = make<UISprite>();
    s->setSpriteId(5);
    s->applyStyle(style("UISprite\n  sprite-id: 5"));
    EXPECT_EQ(s->getSpriteId(), 0u);
    EXPECT_FALSE(s->hasSprite());

    loadSprites();
    const struct
    {
        uint32 id;
        bool texture;
    } cases[] = {{1, true}, {2, false}, {3, false}, {0, false}, {0xFFFFFFFF, false}, {0x80000001, false}};
    for (const auto& c : cases) {
        s->setSpriteId(1); // a texture to lose
        s->setSpriteId(c.id);
        EXPECT_EQ(s->getSpriteId(), c.id);
        EXPECT_EQ(s->hasSprite(), c.texture) << c.id;
    }
    s->setSpriteId(1);
    s->clearSprite();
    EXPECT_EQ(s->getSpriteId(), 0u);
    EXPECT_FALSE(s->hasSprite());
}

TEST_F(UISpriteTest, TheWholeSpriteCoversThePaddingRectangleInItsColour)
{
    loadSprites();
    const UISpritePtr s = make<UISprite>(Rect(10, 10, 40, 40));
    s->setPadding(4);
    s->setBackgroundColor(Color(0.0f, 0.0f, 1.0f, 1.0f));
    s->setBorderWidth(1);
    s->applyStyle(style("UISprite\n  sprite-id: 1\n  sprite-color: #00ff0080"));
    ASSERT_TRUE(s->hasSprite());
    const DrawQueuePtr queue = record(s);
    ASSERT_EQ(queue->size(), 1u + 1u + 4u); // background, sprite, border
    const auto* sprite = dynamic_cast<const DrawQueueItemTexturedRect*>(queue->getItem(1));
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getDest(), Rect(14, 14, 32, 32));
    EXPECT_EQ(sprite->getSrc(), Rect(0, 0, 32, 32));
    EXPECT_EQ(sprite->getTexture(), s->getSpriteTexture());
    EXPECT_EQ(sprite->getColor(), Color::fromRGBA8(0, 255, 0, 128));

    s->applyStyle(style("UISprite\n  sprite-visible: false"));
    EXPECT_EQ(record(s)->size(), 1u + 4u);
    EXPECT_EQ(record(s, Fw::MapBackgroundPane)->size(), 0u);

    for (const char* bad : {"sprite-id: first", "sprite-visible: 2", "sprite-color: greenish"}) {
        logged();
        s->applyStyle(style(std::string("UISprite\n  ") + bad));
        EXPECT_THAT(logged(), testing::Contains(testing::HasSubstr("failed to apply style"))) << bad;
    }
    EXPECT_EQ(s->getSpriteId(), 1u);
}

TEST_F(UISpriteTest, ASpriteFileLoadedAfterwardsIsTheOneShown)
{
    loadSprites();
    const UISpritePtr s = make<UISprite>();
    expose("s", s);
    run("s:setSpriteId(1)");
    const auto sprites = [&] { return itemsOf<DrawQueueItemTexturedRect>(record(s)).size(); };
    ASSERT_EQ(sprites(), 1u);
    // Sprite 1 of the next file is blank.
    writeFile(m_sandbox.writeDir() / "blank.spr", classic(1, {std::nullopt, std::nullopt}));
    ASSERT_TRUE(g_sprites.loadSpr("/blank"));
    EXPECT_EQ(sprites(), 0u);
    g_sprites.unload();
    EXPECT_EQ(sprites(), 0u);
    loadSprites();
    EXPECT_EQ(sprites(), 1u);
    EXPECT_EQ(eval("return s:getSpriteId()"), "1");
}

// A sprite the file cannot give (cut short, or not deciphering) shows nothing: the style keys after
// its number still apply, the frame is still drawn, and one error tells of it.
TEST_F(UISpriteTest, ASpriteThatDoesNotDecodeShowsNothing)
{
    std::string cut = classic(1, {pixelRun(0, 2, std::string("\xFF\0\0\xFF\0\0", 6))});
    cut.resize(cut.size() - 2);
    const struct
    {
        const char* name;
        std::string file;
        const char* error;
    } cases[] = {
        {"cut short", cut, "ERROR: sprite 1 cannot be read: in file '/broken.spr': read failed"},
        {"not deciphered", own(7, {"\x02" + pixelRun(0, 1, std::string("\xFF\0\0", 3))}),
         "ERROR: sprite 1 cannot be read: Invalid sprite encryption"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(m_sandbox.writeDir() / "broken.spr", c.file);
        ASSERT_TRUE(g_sprites.loadSpr("/broken"));
        logged();
        const UISpritePtr s = make<UISprite>();
        s->applyStyle(style("UISprite\n  sprite-id: 1\n  sprite-color: #00ff0080"));
        EXPECT_EQ(s->getSpriteId(), 1u);
        EXPECT_FALSE(s->hasSprite());
        EXPECT_EQ(s->getSpriteColor(), Color::fromRGBA8(0, 255, 0, 128));
        EXPECT_THAT(logged(), testing::ElementsAre(testing::StartsWith(c.error)));

        // A widget showing sprite 1 of an earlier file meets the broken one at its next frame.
        loadSprites();
        s->setBorderWidth(1);
        EXPECT_EQ(record(s)->size(), 5u); // the sprite and the border
        ASSERT_TRUE(s->hasSprite());
        ASSERT_TRUE(g_sprites.loadSpr("/broken"));
        EXPECT_EQ(record(s)->size(), 4u); // the border alone
        EXPECT_EQ(record(s)->size(), 4u);
        EXPECT_THAT(logged(), testing::ElementsAre(testing::StartsWith(c.error))) << "told once, not at each frame";
    }
}

// A CWM sprite is a PNG of any size: one wider than a texture may be shows nothing and the program goes on.
TEST_F(UISpriteTest, ASpriteWiderThanATextureShowsNothing)
{
    const int max = g_graphics.getMaxTextureSize();
    g_graphics.setMaxTextureSize(16);
    const auto png = [](int width) {
        return pngtest::makePng(width, 1, 8, 6, pngtest::rgbaRows(width, std::vector<uint8>(size_t(width) * 4, 255)));
    };
    writeFile(m_sandbox.writeDir() / "wide.cwm", cwm(1, 32, {{"1", png(16)}, {"2", png(17)}}));
    ASSERT_TRUE(g_sprites.loadSpr("/wide"));
    logged();
    const UISpritePtr s = make<UISprite>();
    s->setSpriteId(1);
    EXPECT_TRUE(s->hasSprite());
    s->setSpriteId(2);
    EXPECT_FALSE(s->hasSprite());
    EXPECT_EQ(record(s)->size(), 0u);
    g_graphics.setMaxTextureSize(max);
    EXPECT_THAT(logged(), testing::ElementsAre("ERROR: sprite 2 is 17x1 pixels, too large"));
}

} // namespace
