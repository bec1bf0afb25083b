// Pictures without GL: PNG files written through the resource layer and read back with zlib alone,
// the decoder over hand-made files of every colour type, and the pixel operations.
#include "graphics_test_support.h"

#include <cstring>
#include <framework/graphics/Image.h>
#include <framework/stdext/exception.h>
#include <fstream>
#include <iterator>
#include <support/Errors.h>
#include <support/AddressSpaceLimit.h>
#include <support/FileSizeLimit.h>
#include <support/Files.h>
#include <support/PngFiles.h>
#include <zlib.h>

using pngtest::makePng;

namespace {

uint32 be32(const std::string& s, size_t at)
{
    return (uint32(uint8(s[at])) << 24) | (uint32(uint8(s[at + 1])) << 16) | (uint32(uint8(s[at + 2])) << 8) |
           uint32(uint8(s[at + 3]));
}

// Reads an 8-bit RGBA PNG with zlib only: signature, chunk CRCs, IHDR, inflated rows of filter 0.
struct PlainPng
{
    uint32 width = 0, height = 0;
    int depth = 0, colorType = 0;
    std::string rows;
};

PlainPng readPlainPng(const std::string& file)
{
    PlainPng png;
    EXPECT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::string idat;
    for (size_t pos = 8; pos + 12 <= file.size();) {
        const uint32 length = be32(file, pos);
        const std::string type = file.substr(pos + 4, 4);
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(file.data() + pos + 4), length + 4);
        EXPECT_EQ(crc, be32(file, pos + 8 + length)) << type;
        if (type == "IHDR") {
            png.width = be32(file, pos + 8);
            png.height = be32(file, pos + 12);
            png.depth = uint8(file[pos + 16]);
            png.colorType = uint8(file[pos + 17]);
        } else if (type == "IDAT") {
            idat += file.substr(pos + 8, length);
        }
        pos += 12 + length;
    }
    uLongf size = (png.width * 4 + 1) * png.height;
    png.rows.assign(size, '\0');
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(png.rows.data()), &size, reinterpret_cast<const Bytef*>(idat.data()),
                         idat.size()),
              Z_OK);
    png.rows.resize(size);
    return png;
}

std::vector<uint8> decodeOk(const std::string& png, int width, int height)
{
    const pngtest::Decoded decoded = pngtest::decode(png);
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.frames.width, uint32(width));
    EXPECT_EQ(decoded.frames.height, uint32(height));
    return decoded.slot(0);
}

TEST(ImagePng, SavedFileReadsBackWithLibpngAndThroughLoad)
{
    gfxtest::WriteDirSandbox sandbox("png");
    ASSERT_TRUE(sandbox.ok());
    std::vector<uint8> pixels(5 * 3 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8(i * 7 + 3);
    Image(Size(5, 3), 4, pixels.data()).savePNG("saved.png");

    std::ifstream in(sandbox.writeDir() / "saved.png", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string file(std::istreambuf_iterator<char>(in), {});
    const PlainPng png = readPlainPng(file);
    EXPECT_EQ(png.width, 5u);
    EXPECT_EQ(png.height, 3u);
    EXPECT_EQ(png.depth, 8);
    EXPECT_EQ(png.colorType, 6);
    ASSERT_EQ(png.rows.size(), 3u * 21);
    pngtest::LibpngImage back;
    ASSERT_TRUE(pngtest::libpngDecode(file, back));
    EXPECT_EQ(back.rgba, pixels);

    // And the image reads back through the resource layer.
    const ImagePtr loaded = Image::load("/saved");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getPixels(), pixels);
}

TEST(ImagePng, LoadOfAMissingFileLogsOnceAndGivesNull)
{
    gfxtest::WriteDirSandbox sandbox("missing");
    ASSERT_TRUE(sandbox.ok());
    gfxtest::LogMark mark;
    EXPECT_FALSE(Image::load("/nothing-here"));
    const auto lines = mark.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("ERROR: unable to load image '/nothing-here.png': ", 0), 0u) << lines[0];
}

TEST(ImagePng, DecoderUndoesEveryRowFilter)
{
    // Grey+alpha 8-bit, 2 pixels a row (4 bytes), one row per filter type 0..4. The row above the
    // first one and the pixel left of each row's first one count as zero.
    // Target rows (g, a, g, a): r0 = 10 20 30 40; r1 = 11 21 31 41; ... r4 = 14 24 34 44.
    std::string rows;
    rows += std::string("\0\x0a\x14\x1e\x28", 5);   // none
    rows += std::string("\x01\x0b\x15\x14\x14", 5); // sub: 31-11, 41-21
    rows += std::string("\x02\x01\x01\x01\x01", 5); // up: each +1 on the row above
    rows += std::string("\x03\x07\x0c\x0b\x0b", 5); // average of left and up
    rows += std::string("\x04\x01\x01\x01\x01", 5); // paeth picks up (the row above)
    const auto pixels = decodeOk(makePng(2, 5, 8, 4, rows), 2, 5);
    for (int y = 0; y < 5; ++y) {
        const uint8* p = &pixels[y * 8];
        EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]}),
                  (std::vector<int>{10 + y, 10 + y, 10 + y, 20 + y, 30 + y, 30 + y, 30 + y, 40 + y}))
            << "row " << y;
    }
}

TEST(ImagePng, DecoderExpandsPalettesGreyAndDeepSamples)
{
    // 2-bit palette with transparency for entry 1.
    const std::string palette("\xff\x00\x00\x00\xff\x00\x00\x00\xff", 9);
    auto pixels = decodeOk(makePng(3, 1, 2, 3, std::string("\0\x18", 2), palette, std::string("\xff\x80", 2)), 3, 1);
    EXPECT_EQ(pixels, (std::vector<uint8>{255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255}));

    // 1-bit grey: set bits are white.
    pixels = decodeOk(makePng(3, 1, 1, 0, std::string("\0\xa0", 2)), 3, 1);
    EXPECT_EQ(pixels, (std::vector<uint8>{255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}));

    // 16-bit RGB keeps the high bytes; an 8-bit RGB colour key makes its pixels transparent.
    pixels = decodeOk(makePng(1, 1, 16, 2, std::string("\0\x12\x34\x56\x78\x9a\xbc", 7)), 1, 1);
    EXPECT_EQ(pixels, (std::vector<uint8>{0x12, 0x56, 0x9a, 255}));
    pixels = decodeOk(makePng(2, 1, 8, 2, std::string("\0\1\2\3\4\5\6", 7), {}, std::string("\0\4\0\5\0\6", 6)), 2, 1);
    EXPECT_EQ(pixels, (std::vector<uint8>{1, 2, 3, 255, 4, 5, 6, 0}));

    // A 16-bit grey key matches the whole sample and shows only its high byte.
    pixels = decodeOk(makePng(2, 1, 16, 0, std::string("\0\x12\x34\x12\x35", 5), {}, std::string("\x12\x34", 2)), 2, 1);
    EXPECT_EQ(pixels, (std::vector<uint8>{0x12, 0x12, 0x12, 0, 0x12, 0x12, 0x12, 255}));
}

TEST(ImagePng, DecoderReadsInterlacedPictures)
{
    // 3x3 grey, Adam7: pass 1 holds (0,0); pass 4 (2,0); pass 5 (0,2),(2,2); pass 6 (1,0),(1,2);
    // pass 7 rows 1: (0,1),(1,1),(2,1). Passes 2 and 3 are empty for this size.
    std::string rows;
    rows += std::string("\0\x00", 2);
    rows += std::string("\0\x02", 2);
    rows += std::string("\0\x06\x08", 3);
    rows += std::string("\0\x01", 2) + std::string("\0\x07", 2);
    rows += std::string("\0\x03\x04\x05", 4);
    const auto pixels = decodeOk(makePng(3, 3, 8, 0, rows, {}, {}, 1), 3, 3);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(pixels[i * 4], i) << "pixel " << i;
}

TEST(ImagePixels, NextMipmapLevels)
{
    const struct
    {
        const char* name;
        Size size;
        std::vector<uint8> in;
        Size outSize;
        std::vector<uint8> out;
    } cases[] = {
        {"faint pixels vanish",
         Size(2, 2),
         {9, 9, 9, 15, 9, 9, 9, 15, 9, 9, 9, 15, 9, 9, 9, 15},
         Size(1, 1),
         {0, 0, 0, 0}},
        {"opaque average",
         Size(2, 2),
         {0, 4, 8, 255, 4, 8, 12, 255, 8, 12, 16, 255, 12, 16, 20, 255},
         Size(1, 1),
         {6, 10, 14, 255}},
        {"half transparent",
         Size(2, 2),
         {10, 20, 30, 255, 0, 0, 0, 0, 30, 40, 50, 255, 0, 0, 0, 0},
         Size(1, 1),
         {20, 30, 40, 127}},
        {"a line becomes white", Size(4, 1), std::vector<uint8>(16, 7), Size(2, 1), std::vector<uint8>(8, 255)},
    };
    for (const auto& c : cases) {
        Image image(c.size, 4, c.in.data());
        EXPECT_TRUE(image.nextMipmap()) << c.name;
        EXPECT_EQ(image.getSize(), c.outSize) << c.name;
        EXPECT_EQ(image.getPixels(), c.out) << c.name;
    }
    Image single(Size(1, 1), 4);
    EXPECT_FALSE(single.nextMipmap());

    // 3x3 halves to 1x1 from its top-left 2x2 block.
    std::vector<uint8> nine(36, 0);
    for (int i = 0; i < 9; ++i)
        nine[i * 4] = uint8(i < 2 || i == 3 || i == 4 ? 100 : 200), nine[i * 4 + 3] = 255;
    Image odd(Size(3, 3), 4, nine.data());
    ASSERT_TRUE(odd.nextMipmap());
    EXPECT_EQ(odd.getPixels(), (std::vector<uint8>{100, 0, 0, 255}));
}

TEST(ImagePixels, BlitSkipsTransparentPixelsAndUpscaleDoubles)
{
    const uint8 base[16] = {1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 4, 4, 255};
    ImagePtr image(new Image(Size(2, 2), 4, base));
    const uint8 over[8] = {9, 9, 9, 0, 8, 8, 8, 1};
    image->blit(Point(0, 1), ImagePtr(new Image(Size(2, 1), 4, over)));
    EXPECT_EQ(image->getPixels(), (std::vector<uint8>{1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 8, 8, 8, 1}));

    const ImagePtr big = image->upscale();
    ASSERT_EQ(big->getSize(), Size(4, 4));
    const auto& p = big->getPixels();
    EXPECT_EQ(p[(0 * 4 + 1) * 4], 1);
    EXPECT_EQ(p[(1 * 4 + 0) * 4], 1);
    EXPECT_EQ(p[(1 * 4 + 2) * 4], 2);
    EXPECT_EQ(p[(3 * 4 + 3) * 4], 8);
}

TEST(ImagePng, FailedSavesThrowAndLeaveTheFileBeforeThem)
{
    gfxtest::WriteDirSandbox sandbox("unwritable");
    ASSERT_TRUE(sandbox.ok());
    EXPECT_EQ(thrownMessage([] { Image(Size(1, 1)).savePNG("no/such/dir/x.png"); }),
              "failed to open file 'no/such/dir/x.png' for write");

    writeFile(sandbox.writeDir() / "kept.png", "kept");
    {
        const FileSizeLimit fullDisk(8);
        EXPECT_EQ(
            thrownMessage([] { Image(Size(4, 4)).savePNG("kept.png"); }).rfind("in file 'kept.png': write failed", 0),
            0u);
    }
    EXPECT_EQ(readFile(sandbox.writeDir() / "kept.png"), "kept") << "a disk that fills up while it is written";
}

TEST(ImagePng, ASaveWithoutMemoryToEncodeThrowsAndKeepsTheFile)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator aborts where the plain one gives null";
#endif
    gfxtest::WriteDirSandbox sandbox("nomemory");
    ASSERT_TRUE(sandbox.ok());
    writeFile(sandbox.writeDir() / "kept.png", "kept");
    Image big(Size(4096, 4096), 4);
    std::string message;
    {
        // Room for what runs now, not for the encoder's two 64 MB buffers.
        const AddressSpaceLimit limit(96 << 20);
        ASSERT_TRUE(limit.set());
        message = thrownMessage([&] { big.savePNG("kept.png"); });
    }
    EXPECT_EQ(message, "cannot save image 'kept.png': not enough memory to encode it");
    EXPECT_EQ(readFile(sandbox.writeDir() / "kept.png"), "kept");
    EXPECT_FALSE(std::filesystem::exists(sandbox.writeDir() / "kept.png.tmp"));
}

TEST(ImagePixels, BlitAndPasteStayInsideTheImage)
{
    const std::vector<uint8> base(3 * 2 * 4, 50);
    const uint8 clear[8] = {9, 9, 9, 0, 9, 9, 9, 0};
    const uint8 solid[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ImagePtr image(new Image(Size(3, 2), 4, base.data()));
    image->blit(Point(1, 1), ImagePtr(new Image(Size(2, 1), 4, clear)));
    EXPECT_EQ(image->getPixels(), base) << "a blit of transparent pixels changes nothing";

    // Corners past the edges are clipped.
    image->blit(Point(2, -1), ImagePtr(new Image(Size(1, 2), 4, solid)));
    std::vector<uint8> expected = base;
    std::copy(solid + 4, solid + 8, expected.begin() + 2 * 4);
    EXPECT_EQ(image->getPixels(), expected);

    // Paste copies alpha too, from the top-left corner, and clips what is too large.
    std::vector<uint8> wide(4 * 1 * 4, 0);
    wide[0] = 77;
    image->paste(ImagePtr(new Image(Size(4, 1), 4, wide.data())));
    expected = base;
    std::fill(expected.begin(), expected.begin() + 12, 0);
    expected[0] = 77;
    EXPECT_EQ(image->getPixels(), expected);
}

TEST(ImageQRCode, ModulesBecomeOpaqueBlackAndWhite)
{
    const ImagePtr image = Image::fromQRCode("VELORIX", 4);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->getSize(), Size(29, 29)) << "version 1 (21 modules) and a border of 4";
    const auto module = [&](int x, int y) {
        const uint8* p = image->getPixelData() + (y * 29 + x) * 4;
        EXPECT_EQ(p[3], 255);
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[0], p[2]);
        EXPECT_TRUE(p[0] == 0 || p[0] == 255);
        return p[0] == 0;
    };
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 29; ++x) {
            const bool border = x < 4 || y < 4 || x >= 25 || y >= 25;
            if (border) {
                EXPECT_FALSE(module(x, y)) << x << "," << y;
            }
        }
    // The finder pattern in the top-left corner: a dark ring, a light ring, a dark 3x3 centre.
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(module(4 + i, 4)) << i;
        EXPECT_TRUE(module(4, 4 + i)) << i;
    }
    EXPECT_FALSE(module(5, 5));
    EXPECT_TRUE(module(7, 7));

    EXPECT_FALSE(Image::fromQRCode(std::string(3000, 'x'), 4)) << "too long for any version";
    const ImagePtr bare = Image::fromQRCode("VELORIX", 0);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->getSize(), Size(21, 21));
}

// The encoder took the text up to a zero byte: texts alike up to it gave one code.
TEST(ImageQRCode, ATextHoldingAZeroByteIsEncodedWhole)
{
    using namespace std::string_literals;
    const ImagePtr whole = Image::fromQRCode("ab\0cd"s, 0);
    const ImagePtr otherTail = Image::fromQRCode("ab\0ef"s, 0);
    const ImagePtr head = Image::fromQRCode("ab", 0);
    ASSERT_TRUE(whole && otherTail && head);
    EXPECT_NE(whole->getPixels(), otherTail->getPixels());
    EXPECT_NE(whole->getPixels(), head->getPixels());
}

} // namespace
