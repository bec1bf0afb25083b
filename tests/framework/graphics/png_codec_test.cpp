// The PNG codec against libpng on a generated corpus, animated PNG composition, the decoder's lenient
// endings and refusals, and the encoder's output as libpng reads it.
#include <framework/graphics/Image.h>
#include <gtest/gtest.h>
#include <sstream>
#include <support/PngFiles.h>

using namespace pngtest;

namespace {

// The state of the generator is shared by the whole file, so the bytes a test gets depend on the
// calls made before it. Tests that use it therefore compare against libpng, the source pixels or a
// bound, not against fixed bytes.
uint32 g_seed = 1;
uint8 nextByte()
{
    // The product wraps modulo 2^32, which is well defined for an unsigned type. The result is
    // taken from bits 16 to 23 because the low bits of such a generator repeat after short
    // periods.
    g_seed = g_seed * 1103515245 + 12345;
    return uint8(g_seed >> 16);
}

std::string randomBytes(size_t n)
{
    std::string s(n, '\0');
    for (auto& c : s)
        c = char(nextByte());
    return s;
}

// Gives every third pixel of each row the bytes of the row's first pixel, so colour keys match.
void repeatFirstPixel(std::string& rows, size_t rowBytes, size_t pixelBytes)
{
    // The rows hold bare pixels without filter bytes, so a row starts with its first pixel. With
    // 13 pixels of 3 bytes the copies go to pixels 3, 6, 9 and 12; the bound on the inner loop
    // keeps a copy from running into the next row.
    for (size_t row = 0; row < rows.size(); row += rowBytes)
        for (size_t at = row + 3 * pixelBytes; at + pixelBytes <= row + rowBytes; at += 3 * pixelBytes)
            rows.replace(at, pixelBytes, rows.substr(row, pixelBytes));
}

// Builds random pixel rows for one PNG format, plus a palette where the type needs one. With trns
// set, palette files get alpha entries and the other types get a colour key equal to their first
// pixel, so at least one pixel matches the key.
LibpngSource corpusFile(uint32 width, uint32 height, int colorType, int depth, bool trns, int interlace)
{
    // Samples per pixel, indexed by PNG colour type. Types 1 and 5 do not exist and hold 0, so
    // they must not be passed in.
    static const int channelsOf[7] = {1, 0, 3, 1, 2, 0, 4};
    const size_t bits = size_t(channelsOf[colorType]) * depth;
    // Rows are padded to whole bytes: 13 pixels at 1 bit take (13 + 7) / 8 = 2 bytes.
    const size_t rowBytes = (bits * width + 7) / 8;
    LibpngSource s{width, height, depth, colorType, interlace, randomBytes(rowBytes * height), {}, {}};
    if (colorType == 3) {
        // There are 2^depth entries of three bytes, so each random index, whatever its value, has
        // a colour.
        s.palette = randomBytes(3 * (size_t(1) << depth));
        if (trns) s.trns = randomBytes(std::max<size_t>(1, (size_t(1) << depth) / 2)); // shorter than the palette
        return s;
    }
    if (!trns) return s;
    // Below 8 bits several pixels share a byte and cannot be copied bytewise. Their few possible
    // values make chance matches with the key common enough.
    if (bits >= 8) repeatFirstPixel(s.rows, rowBytes, bits / 8);
    // This pointer is taken after repeatFirstPixel because replacing characters in the string may
    // invalidate earlier pointers.
    const auto* first = reinterpret_cast<const uint8*>(s.rows.data());
    // A key stores each sample in two big-endian bytes. At depth 16 the row already has that form.
    // At lower depths the first pixel sits in the top bits of the first byte, so at depth 2 a byte
    // of 0xb4 is shifted right by 6 and gives 2.
    if (colorType == 0)
        s.trns = depth == 16 ? s.rows.substr(0, 2) : be16(uint16(depth == 8 ? first[0] : first[0] >> (8 - depth)));
    else
        s.trns = depth == 16 ? s.rows.substr(0, 6) : be16(first[0]) + be16(first[1]) + be16(first[2]);
    return s;
}

TEST(PngCodec, DecodesEveryFormatLikeLibpng)
{
    const struct
    {
        int colorType;
        std::vector<int> depths;
        // Whether the type may carry tRNS. Types 4 and 6 have an alpha channel of their own and
        // are not combined with it.
        bool keyed;
    } formats[] = {{0, {1, 2, 4, 8, 16}, true},
                   {2, {8, 16}, true},
                   {3, {1, 2, 4, 8}, true},
                   {4, {8, 16}, false},
                   {6, {8, 16}, false}};
    // At 1x1 most Adam7 passes are empty. The odd widths of the other two make rows end in the
    // middle of a byte at low depths.
    const std::pair<uint32, uint32> sizes[] = {{1, 1}, {13, 7}, {35, 19}};
    int files = 0;
    for (const auto& format : formats)
        for (int depth : format.depths)
            for (bool trns : {false, true})
                for (int interlace : {0, 1})
                    for (const auto& [w, h] : sizes) {
                        if (trns && !format.keyed) continue;
                        const std::string file =
                            libpngEncode(corpusFile(w, h, format.colorType, depth, trns, interlace));
                        const std::string name = "type " + std::to_string(format.colorType) + " depth " +
                                                 std::to_string(depth) + (trns ? " tRNS" : "") +
                                                 (interlace ? " interlaced " : " ") + std::to_string(w) + "x" +
                                                 std::to_string(h);
                        LibpngImage expected;
                        // The libpng result is the reference, so the test stops if libpng cannot
                        // read the generated file.
                        ASSERT_TRUE(libpngDecode(file, expected)) << name;
                        const Decoded ours = decode(file);
                        ASSERT_EQ(ours.status, 0) << name;
                        EXPECT_EQ(ours.frames.width, w) << name;
                        EXPECT_EQ(ours.frames.slotCount, 1u) << name;
                        EXPECT_EQ(ours.frames.frameCount, 1) << name;
                        EXPECT_EQ(ours.slot(0), expected.rgba) << name;
                        ++files;
                    }
    // Guards against combinations being skipped unnoticed. The keyed types have 5 + 2 + 4 = 11
    // depths, each with and without tRNS, which is 22; types 4 and 6 add 4. Those 26 times 2
    // interlace modes times 3 sizes make 156.
    EXPECT_EQ(files, 156);
}

// ---- Animation ----------------------------------------------------------------------------------

const std::vector<uint8> kA = {10, 20, 30, 255, 40, 50, 60, 255};
const std::vector<uint8> kB = {70, 80, 90, 255};
// The low alpha makes it visible whether a frame was written as it is or mixed with the pixel
// below.
const std::vector<uint8> kC = {1, 2, 3, 4};
const std::vector<uint8> kD = {9, 9, 9, 255, 8, 8, 8, 255};

// Wraps the given chunks into a 2x1 file of 8-bit RGBA, where a full frame is eight bytes. The
// chunks keep the caller's order, and several tests depend on exactly that order.
std::string apng(const std::string& chunks)
{
    return signature() + ihdr(2, 1, 8, 6) + chunks + iend();
}

std::vector<uint8> cat(std::vector<uint8> a, const std::vector<uint8>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Slot 0 belongs to the default image and animation frame n goes to slot n + 1, so the slot count
// is one more than the frame count in acTL. The cases move the first fcTL and the acTL around the
// image data and check which slot the pixels reach and which one a loader picks.
TEST(PngCodec, AnimationSlotsInBothLayouts)
{
    const std::vector<uint8> none(8, 0);
    // The first fcTL precedes the image data: the data is frame 0, slot 0 stays empty.
    const std::string inAnimation =
        apng(actl(2, 3) + fctl({2, 1}) + idat(rgbaRows(2, kA)) + fctl({1, 1, 1, 0}) + fdat(rgbaRows(1, kB)));
    Decoded d = decode(inAnimation);
    ASSERT_EQ(d.status, 0);
    // The value 1 says that the image to show is in slot 1, since slot 0 got no data. The loader
    // check below relies on it.
    EXPECT_EQ(d.frames.firstFrame, 1);
    EXPECT_EQ(d.frames.slotCount, 3u);
    EXPECT_EQ(d.frames.frameCount, 2);
    EXPECT_EQ(d.frames.playCount, 3);
    EXPECT_EQ(d.frames.framesRead, 2);
    EXPECT_EQ(d.frames.delays, (std::vector<uint16>{100, 100}));
    EXPECT_EQ(d.slot(0), none);
    EXPECT_EQ(d.slot(1), kA);
    EXPECT_EQ(d.slot(2), cat({10, 20, 30, 255}, kB)) << "frame 1 drawn over a copy of frame 0";
    ImagePtr image = Image::loadPNGFromMemory(reinterpret_cast<const uint8*>(inAnimation.data()), inAnimation.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getPixels(), kA);

    // The default image comes first and is not part of the animation.
    const std::string apart = apng(actl(1, 0) + idat(rgbaRows(2, kD)) + fctl({2, 1}) + fdat(rgbaRows(2, kA)));
    d = decode(apart);
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.frames.firstFrame, 0);
    EXPECT_EQ(d.slot(0), kD);
    EXPECT_EQ(d.slot(1), kA);
    image = Image::loadPNGFromMemory(reinterpret_cast<const uint8*>(apart.data()), apart.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getPixels(), kD);

    // An acTL after the image data keeps the default image (chunks in the wrong order).
    // Its data is split around the acTL so the row completes after the slots have moved.
    const std::string z = zlibBytes(rgbaRows(2, kD));
    // The first six bytes are the two-byte zlib header and four bytes of compressed data. Both
    // IDAT chunks continue one stream, so the decoder must keep its inflate state across the acTL.
    d = decode(apng(chunk("IDAT", z.substr(0, 6)) + actl(1, 0) + chunk("IDAT", z.substr(6)) + fctl({2, 1}) +
                    fdat(rgbaRows(2, kA))));
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.frames.slotCount, 2u);
    EXPECT_EQ(d.slot(0), kD);
    EXPECT_EQ(d.slot(1), kA);

    // An acTL of no frames has no slot for a leading fcTL: decoding stops there, the flag stays on
    // slot 0, and loaders take that empty slot, never one past the slots (even with the flag set).
    const std::string noFrames = apng(actl(0, 0) + fctl({2, 1}) + idat(rgbaRows(2, kA)));
    d = decode(noFrames);
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.frames.slotCount, 1u);
    EXPECT_EQ(d.frames.firstFrame, 0);
    image = Image::loadPNGFromMemory(reinterpret_cast<const uint8*>(noFrames.data()), noFrames.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getPixels(), none);
    // Slot 1 does not exist in this one-slot result, so the flag is forced to check that
    // defaultImage() falls back to slot 0.
    d.frames.firstFrame = 1;
    EXPECT_EQ(d.frames.defaultImage(), d.frames.slot(0));

    // A frame whose data ends early leaves its slot as the previous frame's dispose made it.
    const std::string cut =
        apng(actl(2, 0) + fctl({2, 1}) + idat(rgbaRows(2, kA)) + fctl({1, 1}) + fdat(rgbaRows(1, kB)));
    // Removes the 12-byte IEND, the four CRC bytes of the last fdAT and two bytes of its data, so
    // the length stated in that chunk runs past the end of the file.
    d = decode(cut.substr(0, cut.size() - 12 - 6));
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.slot(1), kA);
    EXPECT_EQ(d.slot(2), kA);

    PngCodec::freeFrames(d.frames);
    EXPECT_FALSE(d.frames.frames);
    EXPECT_TRUE(d.frames.delays.empty());
}

TEST(PngCodec, DisposeOperationsPrepareTheNextSlot)
{
    // Frame 0 fills the canvas with A, frame 1 puts B on the left pixel, frame 2 puts C on the right
    // pixel. Slot 3 shows what frame 1's dispose left for frame 2.
    const struct
    {
        const char* name;
        // The fcTL dispose values: 0 leaves the canvas, 1 clears the frame's rectangle, 2 puts
        // back what was there before the frame.
        uint8 dispose0, dispose1;
        // A dispose shows in the slot after its frame, not in the frame's own. That is why the
        // first three cases share slot2 although frame 1's dispose differs. In the third, the left
        // pixel of slot3 is A's again because B was taken back before C was drawn.
        std::vector<uint8> slot2, slot3;
    } cases[] = {
        {"none keeps the frame", 0, 0, cat(kB, {40, 50, 60, 255}), cat(kB, kC)},
        {"background clears the frame's rectangle", 0, 1, cat(kB, {40, 50, 60, 255}), cat({0, 0, 0, 0}, kC)},
        {"previous restores the slot before the frame", 0, 2, cat(kB, {40, 50, 60, 255}), cat({10, 20, 30, 255}, kC)},
        {"previous on the first frame acts as background", 2, 0, cat(kB, {0, 0, 0, 0}), cat(kB, kC)},
    };
    for (const auto& c : cases)
        for (int interlace : {0, 1}) {
            Fctl f0{2, 1}, f1{1, 1}, f2{1, 1, 1};
            f0.dispose = c.dispose0;
            f1.dispose = c.dispose1;
            // Adam7 puts a 2x1 frame's pixels in passes 1 and 6, a 1x1 frame's in pass 1.
            const auto rows = [&](int width, const std::vector<uint8>& px) {
                // Each Adam7 pass has scanlines with a filter byte of their own, so the two pixels
                // go out as two one-pixel rows. Passes without pixels add no bytes.
                return interlace && width == 2
                           ? rgbaRows(1, {px.begin(), px.begin() + 4}) + rgbaRows(1, {px.begin() + 4, px.end()})
                           : rgbaRows(width, px);
            };
            const Decoded d =
                decode(signature() + ihdr(2, 1, 8, 6, interlace) + actl(3, 0) + fctl(f0) + idat(rows(2, kA)) +
                       fctl(f1) + fdat(rows(1, kB)) + fctl(f2) + fdat(rows(1, kC)) + iend());
            const std::string name = std::string(c.name) + (interlace ? ", interlaced" : "");
            ASSERT_EQ(d.status, 0) << name;
            EXPECT_EQ(d.slot(1), kA) << name;
            EXPECT_EQ(d.slot(2), c.slot2) << name;
            EXPECT_EQ(d.slot(3), c.slot3) << name;
        }
}

TEST(PngCodec, BlendOverComposesWithTheSlot)
{
    // The key is the colour 7, 7, 7 with two bytes per sample. The explicit length is needed
    // because the string contains zero bytes, the first of them at its start.
    const std::string keyedRgb = std::string("\0\7\0\7\0\7", 6);
    const struct
    {
        const char* name;
        int colorType;
        std::string trns;
        std::vector<uint8> under, over; // frame 0 and frame 1 pixels, as the file stores them
        // Mixed values are rounded down. Over the opaque pixel, red is 200 x 127 / 255 = 99.6 and
        // becomes 99. Over the translucent one, alpha is 128 + 100 x 127 / 255 = 177.8 and becomes
        // 177, and red is 200 x 49.8 / 177.8 = 56.
        std::vector<uint8> slot2;
    } cases[] = {
        {"opaque source replaces", 6, {}, {200, 100, 0, 255}, {1, 2, 3, 255}, {1, 2, 3, 255}},
        {"transparent source keeps", 6, {}, {200, 100, 0, 255}, {1, 2, 3, 0}, {200, 100, 0, 255}},
        {"empty slot takes the source", 6, {}, {200, 100, 0, 0}, {1, 2, 3, 128}, {1, 2, 3, 128}},
        {"over an opaque pixel", 6, {}, {200, 100, 0, 255}, {0, 0, 255, 128}, {99, 49, 128, 255}},
        {"over a translucent pixel", 6, {}, {200, 100, 0, 100}, {0, 0, 255, 128}, {56, 28, 183, 177}},
        {"the key keeps the slot", 2, keyedRgb, {5, 5, 5}, {7, 7, 7}, {5, 5, 5, 255}},
        {"other colours are written opaque", 2, keyedRgb, {5, 5, 5}, {6, 7, 7}, {6, 7, 7, 255}},
        {"without tRNS blending is off", 2, {}, {5, 5, 5}, {7, 7, 7}, {7, 7, 7, 255}},
    };
    for (const auto& c : cases) {
        Fctl f1{1, 1};
        // Blend 1 composes the frame over the slot. Frame 0 keeps the default so that its pixel
        // arrives in the canvas unchanged.
        f1.blend = 1;
        // Puts filter byte 0 before the one pixel. The pixel may have three or four bytes,
        // depending on the colour type.
        const auto rows = [](const std::vector<uint8>& px) { return '\0' + std::string(px.begin(), px.end()); };
        std::string file = signature() + ihdr(1, 1, 8, c.colorType);
        // The tRNS chunk has to precede the image data, so it is added straight after the header.
        if (!c.trns.empty()) file += chunk("tRNS", c.trns);
        file += actl(2, 0) + fctl({1, 1}) + idat(rows(c.under)) + fctl(f1) + fdat(rows(c.over)) + iend();
        const Decoded d = decode(file);
        ASSERT_EQ(d.status, 0) << c.name;
        EXPECT_EQ(d.slot(2), c.slot2) << c.name;
    }
}

TEST(PngCodec, DelaysInMilliseconds)
{
    // Numerator and denominator of a delay in seconds: 3/100 is 30 ms and 1/0 counts as 1/100, so
    // 10 ms. 65535/1 would be 65,535,000 ms and is held at 65535, the largest value a uint16
    // takes.
    const std::pair<uint16, uint16> fractions[] = {{1, 0}, {3, 100}, {1, 10}, {0, 5}, {65535, 1}};
    // The file has five fcTL chunks and no image data, so the delays must come from the control
    // chunks alone.
    std::string chunks = actl(5, 0);
    for (const auto& [num, den] : fractions) {
        Fctl f{2, 1};
        f.delayNum = num;
        f.delayDen = den;
        chunks += fctl(f);
    }
    const Decoded d = decode(apng(chunks));
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.frames.delays, (std::vector<uint16>{10, 30, 100, 0, 65535})) << "a zero denominator means 100; "
                                                                                "too long a delay is clamped";
}

// ---- Bad and damaged data -----------------------------------------------------------------------

std::string withChunk(const std::string& png, size_t at, const std::string& extra)
{
    // The position has to be a chunk boundary, or the extra bytes end up inside another chunk. The
    // callers use the end of IHDR and the start of the 12-byte IEND.
    return png.substr(0, at) + extra + png.substr(at);
}

TEST(PngCodec, BadDataEndsOrIsRefused)
{
    const std::vector<uint8> pixel = {1, 2, 3, 4};
    const std::string rows = rgbaRows(1, pixel);
    const std::string good = makePng(1, 1, 8, 6, rows);
    // The signature takes 8 bytes and IHDR 25: length 4, type 4, data 13, CRC 4.
    const size_t afterHeader = 8 + 25;
    std::string badCrc = good;
    // Changes the last byte of the IHDR's CRC and leaves the header data intact.
    badCrc[afterHeader - 1] ^= 0x55;
    const std::vector<uint8> zero(4, 0);
    // Four empty stored blocks push the pixel past the compressed-data bound of a 1x1 picture (18 bytes).
    const std::string padded = std::string("\x78\x01", 2) + std::string("\0\0\0\xff\xff", 5) +
                               std::string("\0\0\0\xff\xff", 5) + std::string("\0\0\0\xff\xff", 5) +
                               std::string("\0\0\0\xff\xff", 5) + std::string("\x01\x05\x00\xfa\xff", 5) + rows;

    const struct
    {
        const char* name;
        std::string data;
        // With -1 the file is refused and the result stays empty. With 0 decoding ended normally
        // or early, and the slot holds whatever was drawn by then.
        int status;
        // Where the file ends right after the image data, or a malformed chunk type follows it,
        // the expected pixel is still zero: complete data in the last IDAT is not enough for it to
        // show.
        std::vector<uint8> slot0; // checked when the status is 0
    } cases[] = {
        {"not a PNG", "GIF89a" + std::string(40, '\0'), -1, {}},
        {"signature only", signature(), -1, {}},
        {"IHDR of the wrong length", signature() + chunk("IHDR", std::string(14, '\1')), -1, {}},
        {"side above 32768", signature() + ihdr(32769, 1, 8, 6) + iend(), -1, {}},
        {"huge width x height", signature() + ihdr(32768, 32768, 8, 6) + iend(), -1, {}},
        {"depth not allowed for the colour type", makePng(1, 1, 4, 2, "\0\0"), -1, {}},
        {"acTL count 2^31", signature() + ihdr(1, 1, 8, 6) + actl(0x80000000u, 0) + iend(), -1, {}},
        {"colour type 5 stays transparent", makePng(1, 1, 8, 5, std::string(2, '\0')), 0, zero},
        {"truncated image data", good.substr(0, good.size() - 20), 0, zero},
        {"no IEND", good.substr(0, good.size() - 12), 0, zero},
        {"a chunk type with a digit ends", withChunk(good, good.size() - 12, chunk("ab1c", "x")), 0, zero},
        {"CRCs are not checked", badCrc, 0, pixel},
        {"other letter chunks are skipped", withChunk(good, afterHeader, chunk("tEXt", "Title\0x")), 0, pixel},
        {"a bad filter byte leaves its row", makePng(1, 1, 8, 6, std::string("\x09\1\2\3\4", 5)), 0, pixel},
        {"palette entries past PLTE are grey",
         makePng(2, 1, 8, 3, std::string("\0\0\xc8", 3), std::string("\xff\0\0", 3)),
         0,
         {255, 0, 0, 255, 200, 200, 200, 255}},
        {"fcTL without acTL is skipped", withChunk(good, afterHeader, fctl({1, 1})), 0, pixel},
        {"data past the compressed bound is ignored", signature() + ihdr(1, 1, 8, 6) + chunk("IDAT", padded) + iend(),
         0, zero},
    };
    for (const auto& c : cases) {
        const Decoded d = decode(c.data);
        EXPECT_EQ(d.status, c.status) << c.name;
        if (c.status != 0) {
            EXPECT_EQ(d.frames.slotCount, 0u) << c.name;
            EXPECT_EQ(d.frames.width, 0u) << c.name;
            // A refused file has no slot, so there are no pixels to compare.
            continue;
        }
        EXPECT_EQ(d.frames.slotCount, 1u) << c.name;
        EXPECT_EQ(d.slot(0), c.slot0) << c.name;
        EXPECT_EQ(d.frames.firstFrame, 0) << c.name;
    }
}

// Deflate data in fixed Huffman codes, written by hand so that a test controls where each match lies.
class FixedDeflate
{
public:
    FixedDeflate() { bits(0x01, 1), bits(0x01, 2); } // the final block, fixed codes
    // The fixed table gives values up to 143 eight bits counted from 0x30, and the rest nine bits
    // counted from 0x190. The 0x55 used below becomes 0x85 in eight bits.
    void literal(uint8 v) { v < 144 ? code(0x30 + v, 8) : code(0x190 + v - 144, 9); }
    // Length 258 (code 285) or 4 (code 258), at distance 256 (code 15 and 63 in its extra bits).
    void match(int length)
    {
        // Code 285 is the sixth of the eight-bit codes that start at 0xc0, hence 0xc5; code 258 is
        // the third of the seven-bit codes that start at 0. A length other than 258 is written as
        // 4.
        length == 258 ? code(0xc5, 8) : code(0x02, 7);
        code(15, 5);
        // Distance code 15 starts at 193, and 193 + 63 = 256. Extra bits are stored lowest bit
        // first, unlike the codes themselves, so they go through bits() and not code().
        bits(63, 6);
    }
    // The zlib header and the codes so far, cut there: no end of block, no checksum.
    std::string cut() const
    {
        // A byte still being filled is added with its unused high bits at zero. The members stay
        // as they are, so more codes could be written afterwards.
        return std::string("\x78\x01", 2) + m_bytes + (m_used ? std::string(1, char(m_byte)) : "");
    }

private:
    void code(uint32 value, int count) // Huffman codes go most significant bit first
    {
        for (int i = count - 1; i >= 0; --i)
            bits((value >> i) & 1, 1);
    }
    void bits(uint32 value, int count)
    {
        for (int i = 0; i < count; ++i) {
            // Bytes fill from their lowest bit upwards. The constructor's three header bits 1, 1,
            // 0 leave 0x03 in the first byte, and the next code starts at bit 3.
            m_byte |= uint8(((value >> i) & 1) << m_used);
            if (++m_used == 8) m_bytes += char(m_byte), m_byte = 0, m_used = 0;
        }
    }
    std::string m_bytes;
    uint8 m_byte = 0;
    // Number of bits waiting in m_byte, 0 to 7 between calls. At 0 there is no partial byte to
    // write out.
    int m_used = 0;
};

TEST(PngCodec, DataCutAfterALongMatchKeepsItsLastRows)
{
    // 257 rows of 256 bytes; the last match runs from byte 65534 to the end, past the 64 KiB that the
    // decoder takes at a time, and the data stops right after it.
    FixedDeflate z;
    z.literal(0);
    for (int x = 0; x < 255; ++x)
        z.literal(0x55);
    // The distance of 256 is one row including its filter byte, so each match repeats the row
    // above. The first row gives 256 bytes and these matches 253 x 258 = 65274, which makes 65530.
    for (int i = 0; i < 253; ++i)
        z.match(258);
    // Four more bytes bring the total to 65534, two short of 64 KiB, so the final match has to
    // cross that limit. It ends at 65534 + 258 = 65792 = 257 x 256, exactly the end of the
    // picture.
    z.match(4);
    z.match(258);
    const Decoded d = decode(signature() + ihdr(255, 257, 8, 0) + chunk("IDAT", z.cut()) + iend());
    ASSERT_EQ(d.status, 0);
    std::vector<uint8> grey;
    for (int i = 0; i < 255 * 257; ++i)
        grey.insert(grey.end(), {0x55, 0x55, 0x55, 255});
    EXPECT_EQ(d.slot(0), grey) << "the last row too";
}

TEST(PngCodec, BadFrameControlEndsWithTheFramesSoFar)
{
    // A width of 2 at this offset ends at 1 after wrapping, which a plain 32-bit sum would take
    // for a place inside the canvas.
    Fctl outside{2, 1, 0xffffffffu}; // the offset wraps in 32 bits
    const struct
    {
        const char* name;
        std::string second; // the second fcTL
        uint32 slots;
    } cases[] = {
        {"more fcTL than frames", fctl({1, 1}), 2},
        {"zero width", fctl({0, 1}), 3},
        {"rectangle outside the canvas", fctl(outside), 3},
    };
    for (const auto& c : cases) {
        // One slot belongs to the default image, so the first case announces a single frame and
        // its second fcTL is one too many; the other two cases announce two.
        const uint32 frames = c.slots - 1;
        // A valid full-size frame follows the bad fcTL. If decoding went on, framesRead would
        // exceed 1 or kD would turn up in a slot.
        const Decoded d = decode(apng(actl(frames, 0) + fctl({2, 1}) + idat(rgbaRows(2, kA)) + c.second +
                                      fdat(rgbaRows(1, kB)) + fctl({2, 1}) + fdat(rgbaRows(2, kD))));
        ASSERT_EQ(d.status, 0) << c.name;
        EXPECT_EQ(d.frames.slotCount, c.slots) << c.name;
        EXPECT_EQ(d.frames.framesRead, 1) << c.name;
        EXPECT_EQ(d.slot(1), kA) << c.name;
        if (c.slots > 2) {
            EXPECT_EQ(d.slot(2), kA) << c.name << ": frame 0's dispose, nothing drawn";
        }
    }
}

// ---- Encoder ------------------------------------------------------------------------------------

struct Chunk
{
    std::string type, data;
};

// Splits a file into chunks, starting after the 8-byte signature and advancing by 12 bytes plus
// the data length. CRCs are not compared here. A length that is too large yields shortened data
// and ends the loop.
std::vector<Chunk> chunksOf(const std::string& png)
{
    std::vector<Chunk> out;
    for (size_t at = 8; at + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const uint8*>(png.data() + at);
        // The bytes are widened before the shift, since a uint8 would be promoted to int and a
        // high byte shifted by 24 could overflow it.
        const uint32 length = (uint32(p[0]) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | p[3];
        out.push_back({png.substr(at + 4, 4), png.substr(at + 8, length)});
        at += 12 + length;
    }
    return out;
}

std::string encode(int width, int height, const std::vector<uint8>& pixels)
{
    std::ostringstream out;
    PngCodec::encode(out, width, height, 4, pixels.data());
    return out.str();
}

// Makes a smooth RGBA gradient. A noise of n adds 0 to n - 1 to green and takes as much from
// alpha, 0 leaves both smooth, and 256 makes these two channels fully random.
std::vector<uint8> picture(int width, int height, int noise)
{
    std::vector<uint8> p(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8* px = &p[(size_t(y) * width + x) * 4];
            px[0] = uint8(x * 3 + y);
            px[1] = uint8(y * 5 + (noise ? nextByte() % noise : 0));
            px[2] = uint8(x ^ y);
            px[3] = uint8(255 - (noise ? nextByte() % noise : 0));
        }
    return p;
}

TEST(PngEncoder, LibpngReadsEveryEncodedFileBack)
{
    const struct
    {
        int width, height, noise;
    } cases[] = {{1, 1, 0}, {5, 3, 0}, {16, 16, 4}, {300, 200, 256}, {64, 64, 8}};
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
        const auto pixels = picture(c.width, c.height, c.noise);
        const std::string png = encode(c.width, c.height, pixels);
        LibpngImage back;
        ASSERT_TRUE(libpngDecode(png, back)) << name << ": libpng checks the CRCs too";
        // The pixels are compared through libpng and through the project's decoder, so an error
        // shared by the encoder and that decoder would still show.
        EXPECT_EQ(back.rgba, pixels) << name;
        EXPECT_EQ(decode(png).slot(0), pixels) << name;

        const auto chunks = chunksOf(png);
        ASSERT_GE(chunks.size(), 3u) << name;
        EXPECT_EQ(chunks.front().type, "IHDR") << name;
        // Skips width and height. The rest is depth 8, colour type 6 and zero for compression,
        // filter and interlace.
        EXPECT_EQ(chunks.front().data.substr(8), std::string("\x08\x06\0\0\0", 5)) << name;
        EXPECT_EQ(chunks.back().type, "IEND") << name;
        for (size_t i = 1; i + 1 < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].type, "IDAT") << name;
            EXPECT_LE(chunks[i].data.size(), 32768u) << name;
            // The last IDAT is at size - 2, just before IEND, and may be short. Each earlier one
            // must be filled to 32768 bytes.
            if (i + 2 < chunks.size()) {
                EXPECT_EQ(chunks[i].data.size(), 32768u) << name << ": only the last is short";
            }
        }
        // Half of the 240,000 pixel bytes are random here and do not compress, so the output is
        // far larger than one chunk.
        if (c.width == 300) {
            EXPECT_GT(chunks.size(), 3u) << "noise needs several IDAT chunks";
        }
    }
}

TEST(PngEncoder, ZlibHeaderDeclaresTheSmallestWindow)
{
    const struct
    {
        int width, height;
        // The high four bits are the base-2 logarithm of the window size minus 8, and the low four
        // bits, 8, stand for deflate. 0x38 gives 2^(3 + 8) = 2048, the smallest power of two that
        // holds 1040 bytes.
        uint8 cmf;
    } cases[] = {
        {16, 16, 0x38},  // 1040 raw bytes: 2 KiB
        {1, 1, 0x08},    // 5 bytes: 256 bytes at least
        {256, 64, 0x78}, // 65600 bytes: the 32 KiB that zlib wrote
    };
    for (const auto& c : cases) {
        const auto chunks = chunksOf(encode(c.width, c.height, picture(c.width, c.height, 3)));
        ASSERT_EQ(chunks[1].type, "IDAT");
        const auto cmf = uint8(chunks[1].data[0]), flg = uint8(chunks[1].data[1]);
        EXPECT_EQ(cmf, c.cmf) << c.width << "x" << c.height;
        // A zlib header must be a multiple of 31 when read as a big-endian number, so changing the
        // window means recomputing the second byte: 0x384f is 14415 = 465 x 31.
        EXPECT_EQ((cmf * 256 + flg) % 31, 0) << "the check bits stay valid";
        if (c.width == 16) {
            EXPECT_EQ(flg, 0x4f);
        }
    }
}

TEST(PngEncoder, FilteredRowsWinOnSmoothPictures)
{
    const int w = 64, h = 32;
    const std::string png = encode(w, h, picture(w, h, 2));
    // The IDAT chunks carry pieces of one zlib stream and must be joined in order before
    // inflating.
    std::string idat;
    for (const auto& c : chunksOf(png))
        if (c.type == "IDAT") idat += c.data;
    // The exact size of the filtered picture: 32 rows of 64 x 4 pixel bytes plus one filter byte,
    // 8224 in all. More data would make uncompress fail and less would show in the size it writes
    // back.
    std::string raw(size_t(h) * (w * 4 + 1), '\0');
    uLongf size = uLongf(raw.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(idat.data()),
                         uLong(idat.size())),
              Z_OK);
    ASSERT_EQ(size, raw.size());
    EXPECT_LE(uint8(raw[0]), 1) << "the first row has only none and Sub";
    int filtered = 0;
    for (int y = 0; y < h; ++y) {
        // The filter byte leads each row of 257 bytes, and PNG defines types 0 to 4.
        EXPECT_LE(uint8(raw[y * (w * 4 + 1)]), 4);
        filtered += raw[y * (w * 4 + 1)] != 0;
    }
    // The number of filtered rows depends on the noise, so the test asks for more than half of
    // them, at least 17 of 32, and not for an exact count.
    EXPECT_GT(filtered, h / 2);
}

} // namespace
