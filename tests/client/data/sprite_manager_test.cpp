// Reading sprites: the classic file, the own enciphered format and the CWM archive, from files built
// here byte by byte; what each request answers, and how bad files fail.
#include <client/Client.h>
#include <client/data/SpriteManager.h>
#include <client/session/Game.h>
#include <framework/graphics/Image.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/Errors.h>
#include <support/Files.h>
#include <support/HeapBytes.h>
#include <support/LogLines.h>
#include <support/LuaTest.h>
#include <support/PngFiles.h>
#include <support/SpriteFiles.h>
#include <support/WriteDirSandbox.h>

using namespace sprfile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Painted = std::vector<std::pair<int, uint32_t>>;

namespace {

// Colour bytes in the order red, green, blue, then alpha. Three bytes come out of the manager as
// the opaque 0x102030FF, four as 0x10203080, so an expected value also shows which pixel width was
// read.
const std::string Rgb = "\x10\x20\x30";
const std::string Rgba = "\x10\x20\x30\x80";

// Each test gets its own directory and its own manager, so only the last test touches the
// program's global g_sprites.
class SpriteManagerTest : public OpenLuaTest
{
protected:
    void SetUp() override
    {
        OpenLuaTest::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so no test writes files without
        // a working sandbox.
        ASSERT_TRUE(m_sandbox.ok());
    }
    void TearDown() override
    {
        // g_game outlives the test. A feature left on would change the widths the next test's
        // files are read with.
        g_game.resetFeatures();
        OpenLuaTest::TearDown();
    }

    void put(const std::string& name, const std::string& bytes) { writeFile(m_sandbox.writeDir() / name, bytes); }
    static void features(std::initializer_list<Kav::GameFeature> on)
    {
        g_game.resetFeatures();
        for (const auto feature : on)
            g_game.enableFeature(feature);
    }
    // The painted pixels of a sprite that must exist, 32 pixels square unless said otherwise.
    Painted paintedOf(int id, int size = 32)
    {
        const ImagePtr image = sprites.getSpriteImage(id);
        if (!image) {
            // The failure is recorded before the empty list goes back, so a missing image cannot
            // pass for a blank one where a test expects IsEmpty.
            ADD_FAILURE() << "no image for sprite " << id;
            return {};
        }
        EXPECT_EQ(image->getWidth(), size);
        EXPECT_EQ(image->getHeight(), size);
        return painted(*image);
    }

    // Declared before the manager and therefore destroyed after it: the manager is gone before the
    // sandbox is.
    WriteDirSandbox m_sandbox{"sprites"};
    SpriteManager sprites;
};

// Runs all eight combinations on one manager, so every load after the first must also replace what
// the former one left.
TEST_F(SpriteManagerTest, ClassicRunsFillTheImageInTheFeaturesWidths)
{
    for (const bool u32Count : {false, true})
        for (const bool alpha : {false, true})
            for (const bool streamed : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "u32 count " << u32Count << ", alpha " << alpha << ", streamed " << streamed);
                // The features are set before the file is built and loaded, because they decide
                // the width of the count and of the pixels and whether the file is streamed.
                g_game.setFeature(Kav::GameSpritesU32, u32Count);
                g_game.setFeature(Kav::GameSpritesAlphaChannel, alpha);
                g_game.setFeature(Kav::GameStreamDataFiles, streamed);
                const std::string p = alpha ? Rgba : Rgb;
                const uint32_t c = alpha ? 0x10203080 : 0x102030FF;
                // pixelRun takes the pixels to skip, the pixels to paint and their bytes. Sprite 1
                // skips 0 and 1, paints 2 and 3, skips 4 to 6 and paints 7. Sprite 4 starts at
                // 1020 with ten pixels, but 32 x 32 ends at 1023, so four are painted and six
                // dropped.
                put("things.spr", classic(0xA1B2C3D4,
                                          {
                                              pixelRun(2, 2, p + p) + pixelRun(3, 1, p), // a colour key follows it
                                              std::nullopt, std::string(),
                                              pixelRun(1020, 10, repeat(p, 10)), // more pixels than the image holds
                                              pixelRun(2000, 1, p),              // starts past the end
                                          },
                                          u32Count));
                ASSERT_TRUE(sprites.loadSpr("/things"));
                EXPECT_TRUE(sprites.isLoaded());
                EXPECT_EQ(sprites.getSprSignature(), 0xA1B2C3D4u);
                EXPECT_EQ(sprites.getSpritesCount(), 5);
                EXPECT_EQ(sprites.getSpriteSize(), 32);

                EXPECT_EQ(paintedOf(1), (Painted{{2, c}, {3, c}, {7, c}}));
                EXPECT_FALSE(sprites.getSpriteImage(2)); // address 0
                EXPECT_THAT(paintedOf(3), IsEmpty());    // pixel-data size 0
                EXPECT_EQ(paintedOf(4), (Painted{{1020, c}, {1021, c}, {1022, c}, {1023, c}}));
                EXPECT_THAT(paintedOf(5), IsEmpty());
                // Ids start at 1, so with five sprites 6 is the first past the end. The largest
                // int checks that the range test holds far outside the table too.
                for (const int id : {0, -1, 6, 0x7FFFFFFF})
                    EXPECT_FALSE(sprites.getSpriteImage(id)) << id;
            }
}

TEST_F(SpriteManagerTest, OwnFormatDeciphersEachSpriteOnceAndStopsAtTheImageEnd)
{
    // A header value near 2^32: the key of sprite 2 is 2^32, which a 32-bit sum would make 0.
    const uint32_t header = 0xFFFFFFFE;
    // The first payload byte picks the pixel width: 0 for three bytes, 1 for four. Sprite 2 paints
    // pixel 0, skips 1 and paints 2. Sprite 8 announces three pixels and holds two, which are
    // kept. The payloads made of zeros give their length, since a plain literal would end at its
    // first zero byte.
    put("own.spr", own(header, {
                                   '\0' + pixelRun(1, 2, Rgb + Rgb),
                                   '\1' + pixelRun(0, 1, Rgba) + pixelRun(1, 1, "\x01\x02\x03\xFF"),
                                   "",                                       // blank
                                   std::string("\0\0\0", 3),                 // a slot of 4 bytes: nothing
                                   std::string("\0\1\0\1", 4),               // 4 payload bytes: no whole run
                                   '\7' + pixelRun(0, 1, Rgb),               // no such pixel format
                                   '\0' + pixelRun(1020, 8, repeat(Rgb, 8)), // past the end of the image
                                   '\0' + pixelRun(0, 3, Rgb + Rgb),         // past the end of the payload
                               }));
    ASSERT_TRUE(sprites.loadSpr("/own"));
    EXPECT_EQ(sprites.getSprSignature(), header);
    EXPECT_EQ(sprites.getSpritesCount(), 8);

    // The second pass asks for sprites that were already deciphered. Running the cipher over the
    // same bytes again would give other pixels.
    for (int twice = 0; twice < 2; ++twice) {
        EXPECT_EQ(paintedOf(1), (Painted{{1, 0x102030FF}, {2, 0x102030FF}}));
        EXPECT_EQ(paintedOf(2), (Painted{{0, 0x10203080}, {2, 0x010203FF}}));
    }
    // A blank sprite and one with too short a slot give no image at all, while sprite 5, one byte
    // longer, gives an image with nothing painted.
    EXPECT_FALSE(sprites.getSpriteImage(3));
    EXPECT_FALSE(sprites.getSpriteImage(4));
    EXPECT_THAT(paintedOf(5), IsEmpty());
    // The unknown pixel format does not stop loadSpr above. It throws only when that sprite is
    // asked for, and the sprites after it still decode.
    EXPECT_EQ(thrownMessage([&] { sprites.getSpriteImage(6); }), "Invalid sprite encryption");
    EXPECT_EQ(paintedOf(7), (Painted{{1020, 0x102030FF}, {1021, 0x102030FF}, {1022, 0x102030FF}, {1023, 0x102030FF}}));
    EXPECT_EQ(paintedOf(8), (Painted{{0, 0x102030FF}, {1, 0x102030FF}}));
    for (const int id : {0, -1, 9})
        EXPECT_FALSE(sprites.getSpriteImage(id)) << id;
}

TEST_F(SpriteManagerTest, CwmArchiveGivesEachIdItsPng)
{
    // Bit depth 8 and colour type 6 make an RGBA PNG. The second pixel is fully transparent, so it
    // is missing from the painted list below.
    const std::string red = pngtest::makePng(2, 1, 8, 6, pngtest::rgbaRows(2, {255, 0, 0, 255, 0, 0, 0, 0}));
    const std::string green = pngtest::makePng(1, 1, 8, 6, pngtest::rgbaRows(1, {0, 255, 0, 255}));
    const std::string blue = pngtest::makePng(1, 1, 8, 6, pngtest::rgbaRows(1, {0, 0, 255, 128}));
    put("pack.cwm", cwm(1, 64, {{"1", red}, {"7", green}, {"7", blue}, {"12.png", blue}}));
    ASSERT_TRUE(sprites.loadSpr("/pack"));
    // Four entries give three sprites: the second 7 is not counted, and "12.png" is read as 12
    // because the number ends at the dot. The count is therefore not the highest id.
    EXPECT_EQ(sprites.getSpritesCount(), 3);
    // The size is the one in the archive's header. It is not taken from the PNGs, which here are
    // only one or two pixels wide and keep their own dimensions.
    EXPECT_EQ(sprites.getSpriteSize(), 64);
    EXPECT_EQ(sprites.getSprSignature(), 0u);

    const ImagePtr first = sprites.getSpriteImage(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getWidth(), 2);
    EXPECT_EQ(painted(*first), (Painted{{0, 0xFF0000FF}}));
    const ImagePtr seven = sprites.getSpriteImage(7);
    ASSERT_TRUE(seven);
    EXPECT_EQ(painted(*seven), (Painted{{0, 0x00FF00FF}})); // the first of the two 7s
    const ImagePtr twelve = sprites.getSpriteImage(12);
    ASSERT_TRUE(twelve);
    EXPECT_EQ(painted(*twelve), (Painted{{0, 0x0000FF80}}));
    // Id 2 is below the count of 3 and still has no image: ids are looked up by name, not by
    // position.
    for (const int id : {0, 2, -1})
        EXPECT_FALSE(sprites.getSpriteImage(id)) << id;
}

// 256 names of one 1 MiB piece (a PNG, then padding) cost the piece once, not 256 MiB.
TEST_F(SpriteManagerTest, CwmEntriesSharingTheirBytesHoldThemOnce)
{
    std::string piece = pngtest::makePng(1, 1, 8, 6, pngtest::rgbaRows(1, {0, 255, 0, 255}));
    // The zeros after the PNG's end do not disturb decoding; they only make the piece big enough
    // for copies to show in the heap.
    piece.resize(size_t(1) << 20, '\0');
    constexpr int kNames = 256;
    // The header is a version byte, two bytes of sprite size and four bytes of entry count.
    std::string file = le(1, 1) + le(32, 2) + le(kNames, 4);
    for (int id = 1; id <= kNames; ++id) {
        const std::string name = std::to_string(id);
        // An entry is offset, size, name length and name. Every offset is 0, counted from the
        // start of the data behind the table, so all 256 names point at the one piece.
        file += le(0, 4) + le(uint32_t(piece.size()), 4) + le(uint32_t(name.size()), 2) + name;
    }
    put("shared.cwm", file + piece);
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed);
        g_game.setFeature(Kav::GameStreamDataFiles, streamed);
        // Signed, because the second load also drops what the first one held. Heap use may then
        // fall, and an unsigned difference would wrap to a huge number.
        const int64_t before = int64_t(heapBytesInUse());
        ASSERT_TRUE(sprites.loadSpr("/shared"));
        // Four MiB leaves room for the piece and the bookkeeping of 256 entries, yet lies far
        // below the 256 MiB that a copy per name would take.
        EXPECT_LT(int64_t(heapBytesInUse()) - before, int64_t(4) << 20);
        EXPECT_EQ(sprites.getSpritesCount(), kNames);
        EXPECT_EQ(paintedOf(kNames, 1), (Painted{{0, 0x00FF00FF}}));
    }
}

TEST_F(SpriteManagerTest, ArchiveWinsOverSpriteFileUntilANameHasOnlyTheSpriteFile)
{
    const std::string png = pngtest::makePng(1, 1, 8, 6, pngtest::rgbaRows(1, {0, 255, 0, 255}));
    // Both files hold a sprite 1 in different colours, green in the archive and 0x102030 in the
    // sprite file, so the pixel tells which was read.
    put("both.cwm", cwm(1, 64, {{"1", png}}));
    put("both.spr", classic(1, {pixelRun(0, 1, Rgb)}));
    put("plain.spr", classic(2, {pixelRun(5, 1, Rgb)}));

    ASSERT_TRUE(sprites.loadSpr("/both"));
    EXPECT_EQ(sprites.getSpriteSize(), 64);
    EXPECT_EQ(paintedOf(1, 1), (Painted{{0, 0x00FF00FF}}));

    // Loading a name without an archive must drop the previous one, or sprite 1 would still be
    // green and the size 64.
    ASSERT_TRUE(sprites.loadSpr("/plain"));
    EXPECT_EQ(sprites.getSpriteSize(), 32);
    EXPECT_EQ(paintedOf(1), (Painted{{5, 0x102030FF}}));

    LogLines log;
    // A name with neither file is refused without a log line, and the sprites of the load before
    // are gone.
    EXPECT_FALSE(sprites.loadSpr("/missing"));
    EXPECT_FALSE(sprites.isLoaded());
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(SpriteManagerTest, BadFilesLogOneErrorAndLoadNothing)
{
    const std::string png = pngtest::makePng(1, 1, 8, 6, pngtest::rgbaRows(1, {0, 255, 0, 255}));
    const std::string goodCwm = cwm(1, 32, {{"1", png}});
    struct Case
    {
        std::string file, bytes, line;
    };
    // Each case fails at a different check. In table.spr 50 sprites need 200 bytes of addresses
    // and 8 follow. In record.spr the first record announces 100 bytes and 5 follow. In
    // entries.cwm the count promises 4294967295 entries and the table holds one.
    const std::vector<Case> cases = {
        {"short.spr", "\x01\x02", "ERROR: Failed to load sprites from '/short.spr': in file '/short.spr': read failed"},
        {"table.spr", le(1, 4) + le(50, 2) + std::string(8, '\0'),
         "ERROR: Failed to load sprites from '/table.spr': the offset table of 50 sprites runs past the end of the "
         "file"},
        {"count.spr", "ZUKX" + le(0, 4) + le(0xFFFFFFFF, 4) + le(0, 2),
         "ERROR: Failed to load sprites from '/count.spr': the 4294967295 sprites run past the end of the file"},
        {"record.spr", "ZUKX" + le(0, 4) + le(2, 4) + le(100, 2) + "abc" + le(0, 2),
         "ERROR: Failed to load sprites from '/record.spr': in file '/record.spr': read failed"},
        {"version.cwm", le(2, 1) + goodCwm.substr(1), "ERROR: Invalid CWM file version - /version.cwm"},
        {"none.cwm", cwm(1, 32, {}), "ERROR: Failed to load sprites from '/none.cwm' - no sprites"},
        {"name.cwm", cwm(1, 32, {{"1", png}, {"first", png}}), "ERROR: Failed to load sprites from '/name.cwm': stoi"},
        {"zero.cwm", cwm(1, 0, {{"1", png}}), "ERROR: Failed to load sprites from '/zero.cwm': invalid sprite size 0"},
        {"huge.cwm", cwm(1, 65535, {{"1", png}}),
         "ERROR: Failed to load sprites from '/huge.cwm': invalid sprite size 65535"},
        {"cut.cwm", goodCwm.substr(0, goodCwm.size() - 1),
         "ERROR: Failed to load sprites from '/cut.cwm': the data of sprite 1 runs past the end of the file"},
        {"entries.cwm", le(1, 1) + le(32, 2) + le(0xFFFFFFFF, 4) + le(0, 4) + le(1, 4) + le(1, 2) + "1",
         "ERROR: Failed to load sprites from '/entries.cwm': in file '/entries.cwm': read failed"},
    };
    for (const bool streamed : {false, true}) {
        g_game.setFeature(Kav::GameStreamDataFiles, streamed);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file + (streamed ? " streamed" : ""));
            put(c.file, c.bytes);
            LogLines log;
            EXPECT_FALSE(sprites.loadSpr("/" + c.file));
            EXPECT_FALSE(sprites.isLoaded());
            EXPECT_FALSE(sprites.getSpriteImage(1));
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_THAT(log.lines()[0], StartsWith(c.line)); // a streamed read adds the file system's words
            std::filesystem::remove(m_sandbox.writeDir() / c.file);
        }
    }
}

TEST_F(SpriteManagerTest, StreamErrorsWhileDecodingReachTheCaller)
{
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "in memory");
        g_game.setFeature(Kav::GameStreamDataFiles, streamed);
        std::string file = classic(1, {pixelRun(0, 1, Rgb), pixelRun(0, 2, Rgb + Rgb)});
        // The address of sprite 1 sits at byte 6, after four bytes of signature and a two-byte
        // count. This needs GameSpritesU32 off, as it is here.
        file.replace(6, 4, le(5000, 4)); // sprite 1 lies past the end
        // Sprite 2 is last in the file, so cutting three bytes takes exactly one of its two
        // announced pixels.
        file.resize(file.size() - 3);    // sprite 2 misses its last pixel
        put("broken.spr", file);
        // Loading succeeds because the addresses are followed only when a sprite is requested; the
        // errors surface there as exceptions.
        ASSERT_TRUE(sprites.loadSpr("/broken"));
        EXPECT_THAT(thrownMessage([&] { sprites.getSpriteImage(1); }), HasSubstr("in file '/broken.spr'"));
        EXPECT_THAT(thrownMessage([&] { sprites.getSpriteImage(2); }), HasSubstr("read failed"));
    }
}

TEST_F(SpriteManagerTest, ScriptsHearOfEachSpriteFileLoaded)
{
    run("loaded = {} g_sprites = { onLoadSpr = function(name) table.insert(loaded, name) end }");
    put("a.spr", classic(1, {}));
    put("b.spr", own(2, {}));
    // Too short to be read as a sprite file, so the load fails and the script must not be called
    // for it.
    put("bad.spr", "ZUK");
    EXPECT_TRUE(sprites.loadSpr("/a"));
    EXPECT_TRUE(sprites.loadSpr("/b.spr"));
    EXPECT_FALSE(sprites.loadSpr("/bad"));
    // The script gets the name of the file found, with its extension, even where the request was
    // "/a".
    EXPECT_EQ(eval("return table.concat(loaded, ',')"), "/a.spr,/b.spr");
}

TEST_F(SpriteManagerTest, UnloadDropsTheFileButKeepsTheFlagAndTheArchive)
{
    put("one.spr", classic(9, {pixelRun(0, 1, Rgb)}));
    ASSERT_TRUE(sprites.loadSpr("/one"));
    sprites.unload();
    // The flag tells that a load succeeded, not that sprites are present; after unload the count
    // is what shows they are gone.
    EXPECT_TRUE(sprites.isLoaded());
    EXPECT_EQ(sprites.getSpritesCount(), 0);
    EXPECT_EQ(sprites.getSprSignature(), 0u);
    EXPECT_FALSE(sprites.getSpriteImage(1));

    // one.spr is still in the directory, so this load takes the archive because it wins over the
    // sprite file.
    put("one.cwm", cwm(1, 48, {{"1", pngtest::makePng(1, 1, 8, 6, pngtest::rgbaRows(1, {9, 9, 9, 255}))}}));
    ASSERT_TRUE(sprites.loadSpr("/one"));
    sprites.unload();
    EXPECT_EQ(sprites.getSpritesCount(), 0);
    EXPECT_EQ(sprites.getSpriteSize(), 48);
    EXPECT_EQ(paintedOf(1, 1), (Painted{{0, 0x090909FF}}));

    // The client's stop unloads the program's sprites.
    std::filesystem::remove(m_sandbox.writeDir() / "one.cwm");
    // With the archive removed the name leads to one.spr again. An archive's sprite would survive
    // the unload and the last check would fail.
    ASSERT_TRUE(g_sprites.loadSpr("/one"));
    Client::terminate();
    EXPECT_EQ(g_sprites.getSpritesCount(), 0);
    EXPECT_FALSE(g_sprites.getSpriteImage(1));
}

} // namespace
