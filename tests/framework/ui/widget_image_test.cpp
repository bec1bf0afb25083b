// The widget's image sources and keys: files, Base64 data and QR codes, the resize to a new texture,
// and the refusals of data that gives no picture.
#include "UITest.h"

#include <algorithm>
#include <climits>
#include <framework/graphics/DrawQueueItem.h>
#include <framework/graphics/Graphics.h>
#include <framework/graphics/QuadBuffer.h>
#include <framework/graphics/Texture.h>
#include <framework/graphics/TextureManager.h>
#include <framework/resources/Crypt.h>
#include <framework/stdext/cast.h>
#include <support/Files.h>
#include <support/PngFiles.h>
#include <support/WriteDirSandbox.h>

namespace {

// Builds an 8-bit RGBA PNG (colour type 6) in one opaque colour. Pictures made here differ only in
// their size, so a test can tell them apart by width and height alone.
std::string solidPng(int width, int height)
{
    std::vector<uint8> texels;
    // One round per pixel, four bytes each: 32 x 16 gives 512 rounds and 2048 bytes.
    for (int i = 0; i < width * height; ++i)
        texels.insert(texels.end(), {200, 100, 50, 255});
    return pngtest::makePng(width, height, 8, 6, pngtest::rgbaRows(width, texels));
}

// Gives the tests a write directory of their own with a 32 x 16 picture, which they load as
// "/images/wide.png". The texture limit and the texture cache belong to globals that outlive a
// test, so the teardown puts both back.
class WidgetImage : public UITest
{
protected:
    void SetUp() override
    {
        // The base comes up before anything of this fixture. A failed ASSERT in here makes
        // googletest skip the test body, but TearDown still runs.
        UITest::SetUp();
        sandbox = std::make_unique<WriteDirSandbox>("ui-image");
        ASSERT_TRUE(sandbox->ok());
        writeFile(sandbox->writeDir() / "images/wide.png", solidPng(32, 16));
    }
    void TearDown() override
    {
        // The Base64 test lowers the limit to 4. Left that way, later tests in the same process
        // would have their pictures refused.
        g_graphics.setMaxTextureSize(maxTextureSize);
        // Tests use the same path for files they write anew, so a cached texture could otherwise
        // answer for a file that has since changed.
        g_textures.clearCache();
        UITest::TearDown();
        sandbox.reset();
    }

    std::unique_ptr<WriteDirSandbox> sandbox;
    // Read while the fixture object is constructed, which googletest does anew for each test
    // before SetUp, so it holds the limit from before the test touched it.
    const int maxTextureSize = g_graphics.getMaxTextureSize();
};

// A side of zero length takes the texture's length and a side with a length keeps it, unless auto
// resizing replaces both. The top left corner stays where it was in every row.
TEST_F(WidgetImage, ANewTextureSizesTheWidgetOnlyWhereItHasNoSizeUnlessAutoResizing)
{
    const struct
    {
        Rect rect;
        bool autoResize;
        // Corners are inclusive, so top 20 with height 16 ends at 35. The row from 20 to 19
        // therefore has height 0 and takes the texture's 16. In the last row the right edge would
        // be INT_MAX - 5 + 31, which an int cannot hold, so it stops at INT_MAX.
        Rect expected;
    } cases[] = {
        {Rect(), false, Rect(0, 0, 32, 16)},
        {Rect(), true, Rect(0, 0, 32, 16)},
        {Rect(10, 20, 100, 50), false, Rect(10, 20, 100, 50)},
        {Rect(10, 20, 100, 50), true, Rect(10, 20, 32, 16)},
        {Rect(10, 20, 0, 50), false, Rect(10, 20, 32, 50)},   // no width: the texture's, height kept
        {Rect(10, 20, 0, 0), false, Rect(10, 20, 32, 16)},    // neither
        {Rect(10, 20, 100, 0), false, Rect(10, 20, 100, 16)}, // no height: the texture's, width kept
        // 2^31 wide (more than an int counts), then near the end of the int range: the far edge stops there.
        {Rect::fromCorners(-1, -1, INT_MAX - 1, INT_MAX - 1), false,
         Rect::fromCorners(-1, -1, INT_MAX - 1, INT_MAX - 1)},
        {Rect::fromCorners(-1, 20, INT_MAX - 1, 19), false, Rect::fromCorners(-1, 20, INT_MAX - 1, 35)},
        {Rect::fromCorners(INT_MAX - 5, 20, INT_MAX, 69), true, Rect::fromCorners(INT_MAX - 5, 20, INT_MAX, 35)},
    };
    for (const auto& c : cases) {
        const UIWidgetPtr w = make();
        w->setRect(c.rect);
        // Rectangle and flag are set before the source, because the size is decided when the
        // texture arrives.
        w->setImageAutoResize(c.autoResize);
        w->setImageSource("/images/wide.png");
        ASSERT_TRUE(w->getImageTexture());
        EXPECT_EQ(w->getRect(), c.expected) << stdext::to_string(c.rect) << " " << c.autoResize;
        // The texture reports its own size whatever rectangle the widget ended up with.
        EXPECT_EQ(w->getImageTextureWidth(), 32);
        EXPECT_EQ(w->getImageTextureHeight(), 16);
    }

    // An empty source drops the image and keeps the size.
    const UIWidgetPtr w = make("w");
    // The widget has no size yet, so it becomes 32 x 16 whichever of the two keys is applied
    // first, as the first two rows above show.
    w->setStyleFromNode(style("Widget\n  image-source: /images/wide.png\n  image-auto-resize: true"));
    EXPECT_EQ(w->getSize(), Size(32, 16));
    w->mergeStyle(style("Widget\n  image-source:"));
    EXPECT_FALSE(w->getImageTexture());
    EXPECT_EQ(w->getImageTextureWidth(), 0);
    EXPECT_EQ(w->getSize(), Size(32, 16));
    EXPECT_THAT(logged(), ::testing::IsEmpty());

    // A missing file: no image, no resize, the texture manager's message.
    const UIWidgetPtr missing = make();
    missing->setImageSource("/images/none.png");
    EXPECT_FALSE(missing->getImageTexture());
    EXPECT_FALSE(missing->getRect().isValid());
    // logged() hands back only what came since the previous call, so an exact match here also
    // proves that the failed load wrote one line and no more.
    EXPECT_THAT(logged(), ::testing::ElementsAre(::testing::HasSubstr("Unable to load texture '/images/none.png'")));
}

// Whatever the bad data is, the old picture must go and the widget must keep the size that picture
// gave it. The cases differ in whether a message is logged.
TEST_F(WidgetImage, Base64DataShowsItsPictureAndBadDataDropsTheImage)
{
    const std::string good = g_crypt.base64Encode(solidPng(8, 4));
    // With whole groups of four, "!!!!" + good still has a valid length, so that case tests the
    // foreign characters and not the length.
    ASSERT_EQ(good.size() % 4, 0u);
    const struct
    {
        // The empty text and the lengths 5 and 6, which are no multiple of four, drop the image
        // silently. The last two have a proper length but hold no PNG, and that is reported.
        std::string data;
        const char* message; // null: no message
    } cases[] = {
        {"", nullptr},
        {"abcde", nullptr},
        {"abcdef", nullptr},
        {g_crypt.base64Encode("no picture at all"), "ERROR: unable to load base64 image: no PNG data"},
        {"!!!!" + good, "ERROR: unable to load base64 image: no PNG data"},
    };
    for (const auto& c : cases) {
        const UIWidgetPtr w = make();
        // Starts from a good picture. On a fresh widget the missing texture would prove nothing,
        // since there was none to drop.
        w->setImageSourceBase64(good);
        ASSERT_TRUE(w->getImageTexture());
        EXPECT_EQ(w->getSize(), Size(8, 4));
        w->setImageSourceBase64(c.data);
        EXPECT_FALSE(w->getImageTexture()) << c.data;
        EXPECT_EQ(w->getSize(), Size(8, 4));
        const std::vector<std::string> lines = logged();
        if (c.message)
            EXPECT_THAT(lines, ::testing::ElementsAre(c.message)) << c.data;
        else
            EXPECT_THAT(lines, ::testing::IsEmpty()) << c.data;
    }

    // Larger than the device takes: refused before it is decoded, and the program goes on.
    g_graphics.setMaxTextureSize(4);
    // The picture is 8 x 4, so its width is over the limit of 4 while its height only reaches it.
    const UIWidgetPtr w = make("w");
    w->setStyleFromNode(style("Widget\n  image-source-base64: " + good));
    EXPECT_FALSE(w->getImageTexture());
    EXPECT_THAT(logged(), ::testing::ElementsAre("ERROR: unable to load base64 image: too large"));
}

// Replacing an animated picture must also take it off the texture manager's count. Otherwise a
// widget that is updated often would pile up animations nobody sees.
TEST_F(WidgetImage, AnAnimatedBase64PictureGoesWhenNoWidgetShowsIt)
{
    // Two 2 x 2 frames.
    std::string rows;
    for (int i = 0; i < 2; ++i)
        rows += pngtest::rgbaRows(2, std::vector<uint8>(16, 255));
    // An fcTL chunk before IDAT makes the default image the first frame, and the second one
    // follows as fdAT. Together they are the two frames that acTL announces; its play count of 0
    // means endless.
    const std::string apng = pngtest::signature() + pngtest::ihdr(2, 2, 8, 6) + pngtest::actl(2, 0) +
                             pngtest::fctl({2, 2}) + pngtest::idat(rows) + pngtest::fctl({2, 2}) +
                             pngtest::fdat(rows) + pngtest::iend();
    const std::string data = g_crypt.base64Encode(apng);

    const UIWidgetPtr w = make();
    w->setImageSourceBase64(data);
    // Holding the first texture here keeps the object alive after the widget lets go, so that its
    // reference count can be read at the end.
    const TexturePtr first = w->getImageTexture();
    ASSERT_TRUE(first && first->isAnimatedTexture());
    // Counted with one picture on show. A replaced picture that stayed registered would raise the
    // number by one a call, up to 200 more.
    const size_t animations = g_textures.animatedTextureCount();
    // A picture shown again and again, as a script updating it from server data does.
    for (int i = 0; i < 200; ++i)
        w->setImageSourceBase64(data);
    EXPECT_EQ(g_textures.animatedTextureCount(), animations);
    w->setImageSourceBase64("");
    EXPECT_EQ(first->ref_count(), 1); // only this test holds it
}

TEST_F(WidgetImage, QRCodesStayOutOfTheAtlasAndTextsThatDoNotFitDropTheImage)
{
    const UIWidgetPtr w = make("qr");
    w->setStyleFromNode(style("Widget\n  qr: hello"));
    ASSERT_TRUE(w->getImageTexture());
    EXPECT_FALSE(w->getImageTexture()->isCacheable());
    // Version 1 is 21 modules a side, plus one quiet module on each side.
    EXPECT_EQ(w->getSize(), Size(23, 23));
    w->setQRCode("hello", 4);
    // Five letters still fit version 1: 21 + 2 x 4 = 29.
    EXPECT_EQ(w->getImageTextureWidth(), 29);

    const struct
    {
        std::string text;
        // 4000 bytes are more than the largest QR code can hold, a border cannot be negative, and
        // a border of 2^30 on both sides gives 2^31 + 21 modules, more than an int counts.
        int border;
    } refusals[] = {{std::string(4000, 'x'), 1}, {"hello", -1}, {"hello", 1 << 30}};
    for (const auto& c : refusals) {
        // Puts a valid code back first, so that the refusal has an image to drop in every round.
        w->setQRCode("hello", 1);
        w->setQRCode(c.text, c.border);
        EXPECT_FALSE(w->getImageTexture()) << c.border;
        EXPECT_THAT(logged(), ::testing::ElementsAre("ERROR: unable to create QR code for widget 'qr'")) << c.border;
    }
    // From scripts too.
    EXPECT_EQ(eval("local w = UIWidget.create() w:setQRCode('abc', 2) local s = w:getImageTextureWidth()"
                   " w:destroy() return s"),
              "25");
}

TEST_F(WidgetImage, AReloadedPictureOfAnotherSizeIsDrawnWhole)
{
    // A picture edited to another size and reloaded: the widget keeps its place and shows the new
    // picture whole, as a plain image and as a frame of one-pixel borders.
    for (const bool bordered : {false, true}) {
        // The round before left a 48 x 40 file and its texture behind, so both the file and the
        // cache go back to the start.
        writeFile(sandbox->writeDir() / "images/wide.png", solidPng(32, 16));
        g_textures.clearCache();
        const UIWidgetPtr w = make();
        // A fixed 64 x 64 rectangle differs from both pictures, so neither of them decides where
        // the widget is drawn.
        w->setRect(Rect(0, 0, 64, 64));
        w->setImageSource("/images/wide.png");
        if (bordered) w->setImageBorder(1);
        // Draws once at the old size, so that coordinates worked out for 32 x 16 exist before the
        // reload makes them stale.
        record(w);
        writeFile(sandbox->writeDir() / "images/wide.png", solidPng(48, 40));
        g_textures.reload();
        // The widget was not given its source again: the new width comes through the texture it
        // already holds.
        ASSERT_EQ(w->getImageTextureWidth(), 48);

        const DrawQueuePtr queue = record(w);
        ASSERT_EQ(queue->size(), 1u);
        const auto* item = dynamic_cast<const DrawQueueItemTextureCoords*>(queue->getItem(0));
        ASSERT_TRUE(item);
        const VertexArray& texels = item->getCoords().getTextureCoordArray();
        float right = 0, bottom = 0;
        // The array is flat, with x and y in turn, so the largest value of each is the lower right
        // corner of the part drawn. Coordinates are counted in texels here: whole means 48 and 40,
        // and stale ones would end at 32 and 16.
        for (uint32 i = 0; i + 1 < texels.count(); i += 2)
            right = std::max(right, texels.at(i)), bottom = std::max(bottom, texels.at(i + 1));
        EXPECT_EQ(right, 48.0f) << bordered;
        EXPECT_EQ(bottom, 40.0f) << bordered;
    }
}

// Several keys write to the same property, so the later, narrower key has to change its own part
// and leave the rest.
TEST_F(WidgetImage, StyleKeysSetTheImageProperties)
{
    const UIWidgetPtr w = make("w");
    w->setStyleFromNode(style("Widget\n"
                              "  image-rect: 1 2 30 40\n"
                              "  image-offset-x: 5\n"
                              "  image-height: 10\n"
                              "  image-clip: 0 0 8 8\n"
                              "  image-color: #ff000080\n"
                              "  image-fixed-ratio: true\n"
                              "  image-repeated: true\n"
                              "  image-smooth: false\n"
                              "  image-auto-resize: true\n"
                              "  image-border: 3\n"
                              "  image-border-left: 1\n"
                              "  image-shader: glow"));
    // The rectangle 1 2 30 40 has its corners at 1,2 and 30,41. The x offset moves only the left
    // edge, to 5, and the right edge stays at 30. Height 10 puts the bottom at 2 + 10 - 1 = 11.
    EXPECT_EQ(w->getImageRect(), Rect::fromCorners(5, 2, 30, 11));
    EXPECT_EQ(w->getImageClip(), Rect(0, 0, 8, 8));
    EXPECT_EQ(w->getImageColor(), Color::fromString("#ff000080"));
    EXPECT_TRUE(w->isImageFixedRatio());
    EXPECT_TRUE(w->isImageRepeated());
    EXPECT_FALSE(w->isImageSmooth());
    EXPECT_TRUE(w->isImageAutoResize());
    EXPECT_TRUE(w->isImageBordered());
    // Joined as top, right, bottom, left: image-border gives 3 to every side and image-border-left
    // then lowers the last one to 1.
    EXPECT_EQ(std::to_string(w->getImageBorderTop()) + std::to_string(w->getImageBorderRight()) +
                  std::to_string(w->getImageBorderBottom()) + std::to_string(w->getImageBorderLeft()),
              "3331");
    EXPECT_EQ(w->getImageShader(), "glow");

    // Setting the borders back to 0 leaves the widget bordered.
    w->setImageBorder(0);
    EXPECT_TRUE(w->isImageBordered());
    w->mergeStyle(style("Widget\n  image-offset: 7 8\n  image-size: 3 4"));
    EXPECT_EQ(w->getImageRect(), Rect(7, 8, 3, 4));
    // This is the root widget, whose image rectangle is still empty, with its bottom at -1. Moving
    // the top to 3 leaves the bottom there, so the height is -1 - 3 + 1 = -3, and a script gets it
    // unclamped.
    EXPECT_EQ(eval("local w = g_ui.getRootWidget() w:setImageWidth(12) w:setImageOffsetY(3)"
                   " local s = w:getImageSize() return w:getImageOffsetY() .. ' ' .. s.width .. ' ' .. s.height"),
              "3 12 -3");
    EXPECT_THAT(logged(), ::testing::IsEmpty());
}

} // namespace
