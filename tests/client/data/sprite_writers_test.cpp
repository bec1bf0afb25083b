// Writing sprites: the copy of the classic file, the classic file doubled to 64 pixels, the own
// enciphered format and the PNG dump, checked byte by byte and by reading the results back.
#include <client/data/SpriteManager.h>
#include <client/session/Game.h>
#include <filesystem>
#include <framework/graphics/Image.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/Errors.h>
#include <support/FileSizeLimit.h>
#include <support/Files.h>
#include <support/LogLines.h>
#include <support/PngFiles.h>
#include <support/SpriteFiles.h>
#include <support/WriteDirSandbox.h>

using namespace sprfile;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using Painted = std::vector<std::pair<int, uint32_t>>;

namespace {

class SpriteWritersTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_sandbox.ok()); }
    void TearDown() override { g_game.resetFeatures(); }

    void put(const std::string& name, const std::string& bytes) { writeFile(m_sandbox.writeDir() / name, bytes); }
    std::string written(const std::string& name) { return readFile(m_sandbox.writeDir() / name); }
    static Painted paintedOf(SpriteManager& from, int id)
    {
        const ImagePtr image = from.getSpriteImage(id);
        return image ? painted(*image) : Painted{{-1, 0}};
    }

    WriteDirSandbox m_sandbox{"sprite-writers"};
    SpriteManager sprites;
};

TEST_F(SpriteWritersTest, SaveSprCopiesEachSpriteOncePerId)
{
    for (const bool u32Count : {false, true}) {
        SCOPED_TRACE(u32Count ? "U32 count" : "U16 count");
        g_game.setFeature(Kav::GameSpritesU32, u32Count);
        const std::string file =
            classic(0x5EED, {pixelRun(3, 2, "abcdef"), std::nullopt, pixelRun(0, 1, "xyz")}, u32Count);
        put("in.spr", file);
        ASSERT_TRUE(sprites.loadSpr("/in"));
        sprites.saveSpr("/copy.spr");
        EXPECT_EQ(written("copy.spr"), file);
    }

    // Two ids sharing one sprite get a copy each.
    g_game.resetFeatures();
    std::string shared = classic(1, {pixelRun(1, 1, "abc"), std::nullopt});
    shared.replace(10, 4, shared.substr(6, 4));
    put("shared.spr", shared);
    ASSERT_TRUE(sprites.loadSpr("/shared"));
    sprites.saveSpr("/unshared.spr");
    EXPECT_EQ(written("unshared.spr"), classic(1, {pixelRun(1, 1, "abc"), pixelRun(1, 1, "abc")}));
}

TEST_F(SpriteWritersTest, SaveSpr64DoublesEachSpriteIntoRgbRuns)
{
    g_game.enableFeature(Kav::GameSpritesAlphaChannel);
    // Pixel 0 opaque, pixel 33 (x 1, y 1) half transparent: the copy keeps no alpha.
    put("small.spr",
        classic(7, {pixelRun(0, 1, "\x01\x02\x03\xFF") + pixelRun(32, 1, "\x04\x05\x06\x80"), std::nullopt}));
    ASSERT_TRUE(sprites.loadSpr("/small"));
    sprites.saveSpr64("/big.spr");

    const std::string a = "\x01\x02\x03", b = "\x04\x05\x06";
    // 64 pixels a row: pixel 0 covers 0, 1, 64, 65 and pixel 33 covers 130, 131, 194, 195.
    const std::string runs = pixelRun(0, 2, a + a) + pixelRun(62, 2, a + a) + pixelRun(64, 2, b + b) +
                             pixelRun(62, 2, b + b) + pixelRun(4096 - 196, 0, "");
    EXPECT_EQ(written("big.spr"), classic(7, {runs, std::nullopt}));
}

TEST_F(SpriteWritersTest, EncryptSpritesWritesTheOwnFormatThatReadsBack)
{
    g_game.enableFeature(Kav::GameSpritesAlphaChannel);
    const uint32_t signature = 0xFFFFFFF0;
    put("src.spr", classic(signature, {pixelRun(1, 2, "\x01\x02\x03\xFF\x04\x05\x06\xFF"), std::nullopt,
                                       pixelRun(0, 1, "\x07\x08\x09\x80") + pixelRun(1022, 1, "\x0A\x0B\x0C\xFF")}));
    ASSERT_TRUE(sprites.loadSpr("/src"));
    sprites.encryptSprites("/own.spr");

    // Alphas of only 0 and 255 take format 0 and 3 bytes a pixel; any other alpha format 1 and 4 bytes.
    const std::string first = '\0' + pixelRun(1, 2, "\x01\x02\x03\x04\x05\x06") + pixelRun(1021, 0, "");
    const std::string third = '\1' + pixelRun(0, 1, "\x07\x08\x09\x80") + pixelRun(1022, 1, "\x0A\x0B\x0C\xFF");
    EXPECT_EQ(written("own.spr"), own(signature, {first, "", third}));

    // Read back without the alpha feature, which only the classic file knows.
    const Painted firstImage = paintedOf(sprites, 1), thirdImage = paintedOf(sprites, 3);
    g_game.resetFeatures();
    SpriteManager reread;
    ASSERT_TRUE(reread.loadSpr("/own"));
    EXPECT_EQ(reread.getSprSignature(), signature);
    EXPECT_EQ(paintedOf(reread, 1), firstImage);
    EXPECT_EQ(paintedOf(reread, 3), thirdImage);
    EXPECT_FALSE(reread.getSpriteImage(2));
}

// An archive of 32-pixel sprites whose PNGs are larger.
TEST_F(SpriteWritersTest, EncryptSpritesOfOversizedArchiveImages)
{
    // A 512-pixel image with one opaque pixel at its end: its transparent count goes over several runs.
    std::vector<uint8_t> corner(512 * 512 * 4, 0);
    std::copy_n("\x01\x02\x03\xFF", 4, corner.end() - 4);
    const std::string cornerPng = pngtest::makePng(512, 512, 8, 6, pngtest::rgbaRows(512, corner));
    put("corner.cwm", cwm(1, 32, {{"1", cornerPng}}));
    ASSERT_TRUE(sprites.loadSpr("/corner"));
    sprites.encryptSprites("/large.spr");
    const std::string file = written("large.spr");
    const size_t size = uint8_t(file[12]) | uint8_t(file[13]) << 8;
    const std::string split = repeat(pixelRun(65535, 0, ""), 4) + pixelRun(3, 1, "\x01\x02\x03");
    EXPECT_EQ(decipher(file.substr(14, size), 1), '\0' + split);

    // A 256-pixel opaque image needs more than the 65535 bytes that a record's size can say: the save
    // fails, and the file saved before stays as it was.
    std::vector<uint8_t> full(256 * 256 * 4, 0xFF);
    put("full.cwm",
        cwm(1, 32, {{"1", cornerPng}, {"2", pngtest::makePng(256, 256, 8, 6, pngtest::rgbaRows(256, full))}}));
    ASSERT_TRUE(sprites.loadSpr("/full"));
    EXPECT_EQ(thrownMessage([&] { sprites.encryptSprites("/large.spr"); }),
              "failed to save '/large.spr': sprite 2 takes 196617 bytes, more than 65535");
    EXPECT_EQ(written("large.spr"), file);
}

// An archive may leave ids out: it counts two entries, but its sprites go up to 3.
TEST_F(SpriteWritersTest, ArchivesThatLeaveIdsOutAreWrittenWhole)
{
    const std::string png = pngtest::makePng(1, 1, 8, 6, pngtest::rgbaRows(1, {1, 2, 3, 255}));
    put("gaps.cwm", cwm(1, 32, {{"3", png}, {"1", png}}));
    ASSERT_TRUE(sprites.loadSpr("/gaps"));
    EXPECT_EQ(sprites.getSpritesCount(), 2);

    sprites.encryptSprites("/gaps.spr");
    const std::string sprite = '\0' + pixelRun(0, 1, "\x01\x02\x03");
    EXPECT_EQ(written("gaps.spr"), own(0, {sprite, "", sprite}));

    sprites.dumpSprites("dump");
    for (const int id : {1, 2, 3})
        EXPECT_EQ(std::filesystem::exists(m_sandbox.writeDir() / "dump" / (std::to_string(id) + ".png")), id != 2)
            << id;
}

TEST_F(SpriteWritersTest, WritersRefuseWhatTheyCannotWrite)
{
    const auto messages = [&](SpriteManager& from, const std::string& file) {
        return std::vector<std::string>{thrownMessage([&] { from.saveSpr(file); }),
                                        thrownMessage([&] { from.saveSpr64(file); }),
                                        thrownMessage([&] { from.encryptSprites(file); })};
    };
    const std::string notLoaded = "failed to save, spr is not loaded";
    EXPECT_THAT(messages(sprites, "/out.spr"), ElementsAre(notLoaded, notLoaded, notLoaded));

    put("a.cwm", cwm(1, 32, {{"1", pngtest::makePng(1, 1, 8, 6, pngtest::rgbaRows(1, {1, 2, 3, 255}))}}));
    ASSERT_TRUE(sprites.loadSpr("/a"));
    EXPECT_THAT(messages(sprites, "/out.spr"), ElementsAre("not allowed", "not allowed", "(nothing thrown)"));

    put("b.spr", own(3, {'\0' + pixelRun(0, 1, "abc")}));
    ASSERT_TRUE(sprites.loadSpr("/b"));
    EXPECT_THAT(messages(sprites, "/out.spr"), ElementsAre("not allowed", "not allowed", "(nothing thrown)"));

    put("c.spr", classic(3, {pixelRun(0, 1, "abc")}));
    ASSERT_TRUE(sprites.loadSpr("/c"));
    const std::string noFile = "failed to open file '/no/such/dir/out.spr' for write";
    EXPECT_THAT(messages(sprites, "/no/such/dir/out.spr"), ElementsAre(noFile, noFile, noFile));
    put("kept.spr", "kept");
    {
        const FileSizeLimit fullDisk(8);
        const auto fullDiskError = StartsWith("in file '/kept.spr': write failed");
        EXPECT_THAT(messages(sprites, "/kept.spr"), ElementsAre(fullDiskError, fullDiskError, fullDiskError));
    }
    EXPECT_EQ(written("kept.spr"), "kept") << "the file before a failed write stays";
    sprites.unload(); // still "loaded", but without its file
    EXPECT_THAT(messages(sprites, "/out.spr"), ElementsAre("not allowed", "not allowed", "(nothing thrown)"));

    // Archive sprites of another size than the own format's 32 pixels.
    put("d.cwm", cwm(1, 64, {{"1", pngtest::makePng(1, 1, 8, 6, pngtest::rgbaRows(1, {1, 2, 3, 255}))}}));
    ASSERT_TRUE(sprites.loadSpr("/d"));
    EXPECT_THAT(messages(sprites, "/d.spr"), ElementsAre("not allowed", "not allowed", "not allowed"));
    EXPECT_FALSE(std::filesystem::exists(m_sandbox.writeDir() / "d.spr"));

    // More sprites than a two-byte count, read with feature 18 and written without it.
    g_game.enableFeature(Kav::GameSpritesU32);
    put("e.spr", classic(3, std::vector<std::optional<std::string>>(65536), true));
    ASSERT_TRUE(sprites.loadSpr("/e"));
    g_game.disableFeature(Kav::GameSpritesU32);
    const std::string count = "failed to save '/out.spr': 65536 sprites do not fit the two-byte count";
    EXPECT_THAT(messages(sprites, "/out.spr"), ElementsAre(count, count, "(nothing thrown)"));

    // The file the sprites stream from.
    g_game.enableFeature(Kav::GameStreamDataFiles);
    const std::string source = classic(3, {pixelRun(0, 1, "abc")});
    put("f.spr", source);
    ASSERT_TRUE(sprites.loadSpr("/f"));
    for (const std::string name : {"/f.spr", "f.spr", "//f.spr"}) {
        const std::string itself = "failed to save '" + name + "': the sprites are read from it";
        EXPECT_THAT(messages(sprites, name), ElementsAre(itself, itself, itself));
    }
    EXPECT_EQ(written("f.spr"), source);
}

TEST_F(SpriteWritersTest, DumpSpritesWritesAPngPerSprite)
{
    put("d.spr", classic(1, {pixelRun(2, 1, "\x0A\x0B\x0C"), std::nullopt, pixelRun(1023, 1, "\x0D\x0E\x0F")}));
    ASSERT_TRUE(sprites.loadSpr("/d"));

    LogLines log;
    sprites.dumpSprites("");
    EXPECT_THAT(log.lines(), ElementsAre("ERROR: Empty dir for sprites dump"));

    sprites.dumpSprites("dump");
    EXPECT_FALSE(std::filesystem::exists(m_sandbox.writeDir() / "dump" / "2.png"));
    for (const int id : {1, 3}) {
        pngtest::LibpngImage png;
        ASSERT_TRUE(pngtest::libpngDecode(written("dump/" + std::to_string(id) + ".png"), png)) << id;
        ASSERT_EQ(png.width, 32u);
        ASSERT_EQ(png.height, 32u);
        const ImagePtr expected = sprites.getSpriteImage(id);
        EXPECT_TRUE(std::equal(png.rgba.begin(), png.rgba.end(), expected->getPixelData())) << id;
    }
}

// The file system reads a name only up to a zero byte: "dump\0new" wrote its sprites over those of "dump".
TEST_F(SpriteWritersTest, DumpSpritesRefusesADirectoryHoldingAZeroByte)
{
    put("d.spr", classic(1, {pixelRun(2, 1, "\x0A\x0B\x0C")}));
    ASSERT_TRUE(sprites.loadSpr("/d"));
    put("dump/1.png", "kept");

    EXPECT_THAT(thrownMessage([&] { sprites.dumpSprites(std::string("dump\0new", 8)); }),
                StartsWith("failed to open file 'dump"));
    EXPECT_EQ(written("dump/1.png"), "kept");
}

} // namespace
