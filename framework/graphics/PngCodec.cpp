// The PNG and APNG decoder. Image data is inflated chunk by chunk into the row buffer as it arrives;
// a frame reaches its slot only when the next fcTL or IEND closes it, so data that ends early leaves
// the slot as it was.
#include <algorithm>
#include <cstring>
#include <framework/graphics/PngCodec.h>
#include <framework/graphics/PngCodecDetail.h>
#include <zlib.h>

using namespace PngCodec::detail;

namespace {

constexpr uint32 kMaxSide = 32768;
constexpr uint64 kMaxSlotBytes = uint64(512) << 20;
constexpr size_t kReadPiece = 64 * 1024;

struct Pass
{
    uint32 x0, y0, dx, dy;
};
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr Pass kWhole[1] = {{0, 0, 1, 1}};

uint32 passExtent(uint32 size, uint32 start, uint32 step)
{
    return size > start ? (size - start + step - 1) / step : 0;
}

struct FrameControl
{
    uint32 x = 0, y = 0, width = 0, height = 0;
    uint8 dispose = 0, blend = 0;
};

// Colour conversion tables of one decode.
struct Format
{
    uint8 colorType = 0, depth = 0;
    bool hasTransparency = false;
    uint16 key[3] = {0, 0, 0};
    uint8 palette[768];
    uint8 alpha[256];
    uint32 lut[256]; // palette and alpha as RGBA bytes in memory order

    Format()
    {
        for (int i = 0; i < 256; ++i)
            palette[i * 3] = palette[i * 3 + 1] = palette[i * 3 + 2] = uint8(i);
        std::memset(alpha, 255, sizeof(alpha));
    }
    void buildLut()
    {
        for (int i = 0; i < 256; ++i) {
            const uint8 rgba[4] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2], alpha[i]};
            std::memcpy(&lut[i], rgba, 4);
        }
    }
};

// ---- Rows ---------------------------------------------------------------------------------------

template<size_t D> void unfilterRow(uint8* row, const uint8* prev, size_t n, uint8 filter)
{
    switch (filter) {
    case 1:
        for (size_t i = D; i < n; ++i)
            row[i] = uint8(row[i] + row[i - D]);
        break;
    case 2:
        for (size_t i = 0; i < n; ++i)
            row[i] = uint8(row[i] + prev[i]);
        break;
    case 3:
        for (size_t i = 0; i < D && i < n; ++i)
            row[i] = uint8(row[i] + (prev[i] >> 1));
        for (size_t i = D; i < n; ++i)
            row[i] = uint8(row[i] + ((row[i - D] + prev[i]) >> 1));
        break;
    case 4:
        for (size_t i = 0; i < D && i < n; ++i)
            row[i] = uint8(row[i] + prev[i]);
        for (size_t i = D; i < n; ++i)
            row[i] = uint8(row[i] + paeth(row[i - D], prev[i], prev[i - D]));
        break;
    default: // 0, and unknown types leave the row as it is
        break;
    }
}

void unfilter(uint8* row, const uint8* prev, size_t n, size_t distance, uint8 filter)
{
    switch (distance) {
    case 1:
        return unfilterRow<1>(row, prev, n, filter);
    case 2:
        return unfilterRow<2>(row, prev, n, filter);
    case 3:
        return unfilterRow<3>(row, prev, n, filter);
    case 4:
        return unfilterRow<4>(row, prev, n, filter);
    case 6:
        return unfilterRow<6>(row, prev, n, filter);
    default:
        return unfilterRow<8>(row, prev, n, filter);
    }
}

inline void putGrey(uint8* d, uint8 grey, uint8 alpha)
{
    d[0] = d[1] = d[2] = grey;
    d[3] = alpha;
}

// Sample i of a row packed at 1, 2 or 4 bits, most significant bits first.
inline uint32 packedSample(const uint8* src, uint32 i, uint32 depth)
{
    const uint32 bit = i * depth;
    return (src[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
}

void expand8(const Format& f, const uint8* s, uint8* d, uint32 count)
{
    const bool keyed = f.hasTransparency;
    switch (f.colorType) {
    case 6:
        std::memcpy(d, s, size_t(count) * 4);
        break;
    case 2:
        for (uint32 i = 0; i < count; ++i, s += 3, d += 4) {
            d[0] = s[0], d[1] = s[1], d[2] = s[2];
            d[3] = keyed && s[0] == f.key[0] && s[1] == f.key[1] && s[2] == f.key[2] ? 0 : 255;
        }
        break;
    case 3:
        for (uint32 i = 0; i < count; ++i, d += 4)
            std::memcpy(d, &f.lut[s[i]], 4);
        break;
    case 4:
        for (uint32 i = 0; i < count; ++i, s += 2, d += 4)
            putGrey(d, s[0], s[1]);
        break;
    default:
        for (uint32 i = 0; i < count; ++i, d += 4)
            putGrey(d, s[i], keyed && s[i] == f.key[0] ? 0 : 255);
        break;
    }
}

// 16-bit samples show their high byte; keys compare the whole sample.
void expand16(const Format& f, const uint8* s, uint8* d, uint32 count)
{
    const bool keyed = f.hasTransparency;
    switch (f.colorType) {
    case 6:
        for (uint32 i = 0; i < count; ++i, s += 8, d += 4)
            d[0] = s[0], d[1] = s[2], d[2] = s[4], d[3] = s[6];
        break;
    case 2:
        for (uint32 i = 0; i < count; ++i, s += 6, d += 4) {
            d[0] = s[0], d[1] = s[2], d[2] = s[4];
            d[3] = keyed && be16(s) == f.key[0] && be16(s + 2) == f.key[1] && be16(s + 4) == f.key[2] ? 0 : 255;
        }
        break;
    case 4:
        for (uint32 i = 0; i < count; ++i, s += 4, d += 4)
            putGrey(d, s[0], s[2]);
        break;
    default:
        for (uint32 i = 0; i < count; ++i, s += 2, d += 4)
            putGrey(d, s[0], keyed && be16(s) == f.key[0] ? 0 : 255);
        break;
    }
}

void expandPacked(const Format& f, const uint8* s, uint8* d, uint32 count)
{
    static const uint8 scale[5] = {0, 255, 85, 0, 17};
    const uint32 depth = f.depth;
    for (uint32 i = 0; i < count; ++i, d += 4) {
        const uint32 v = packedSample(s, i, depth);
        if (f.colorType == 3)
            std::memcpy(d, &f.lut[v], 4);
        else
            putGrey(d, uint8(v * scale[depth]), f.hasTransparency && v == f.key[0] ? 0 : 255);
    }
}

void expandRow(const Format& f, const uint8* s, uint8* d, uint32 count)
{
    if (f.depth == 8)
        expand8(f, s, d, count);
    else if (f.depth == 16)
        expand16(f, s, d, count);
    else
        expandPacked(f, s, d, count);
}

// Blend "over" of one source pixel onto the slot, in the integer arithmetic of the APNG rules.
inline void blendOver(uint8* d, const uint8* s)
{
    const uint32 a = s[3];
    if (a == 0) return;
    if (a == 255 || d[3] == 0) {
        std::memcpy(d, s, 4);
        return;
    }
    const uint32 dstA = d[3];
    const uint32 o = 65025 - (255 - dstA) * (255 - a);
    for (int c = 0; c < 3; ++c)
        d[c] = uint8((s[c] * a * 255 + (255 - a) * dstA * d[c]) / o);
    d[3] = uint8(o / 255);
}

// ---- Decoder ------------------------------------------------------------------------------------

class Decoder
{
public:
    Decoder(std::istream& in, PngFrames& out) : m_in(in), m_out(out) {}
    ~Decoder()
    {
        if (m_zReady) inflateEnd(&m_z);
    }

    int run()
    {
        if (!readHeader()) return -1;
        for (;;) {
            uint8 head[8];
            if (!read(head, 8)) break;
            const uint32 length = be32(head);
            const uint8* type = head + 4;
            if (!std::all_of(type, type + 4, [](uint8 c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }))
                break;
            if (std::memcmp(type, "IEND", 4) == 0) {
                if (m_pending) compose(false);
                break;
            }
            const Step step = chunk(type, length);
            if (step == Step::Refuse) return -1;
            if (step == Step::Stop || !skip(4)) break; // the CRC is not checked
        }
        return 0;
    }

private:
    enum class Step
    {
        Next,
        Stop,
        Refuse
    };

    bool read(void* buffer, size_t n)
    {
        m_in.read(static_cast<char*>(buffer), std::streamsize(n));
        return size_t(m_in.gcount()) == n;
    }
    bool skip(uint64 n)
    {
        if (n == 0) return true;
        m_in.ignore(std::streamsize(n));
        return uint64(m_in.gcount()) == n;
    }

    uint64 rowBytes(uint32 width) const { return (uint64(m_bitsPerPixel) * width + 7) / 8; }
    const Pass* passes(int& count) const
    {
        count = m_interlaced ? 7 : 1;
        return m_interlaced ? kAdam7 : kWhole;
    }
    uint64 rawSize(uint32 width, uint32 height) const
    {
        int count;
        const Pass* p = passes(count);
        uint64 size = 0;
        for (int i = 0; i < count; ++i) {
            const uint32 w = passExtent(width, p[i].x0, p[i].dx), h = passExtent(height, p[i].y0, p[i].dy);
            if (w && h) size += h * (rowBytes(w) + 1);
        }
        return size;
    }

    bool allocateSlots(uint64 count)
    {
        const uint64 slotBytes = uint64(m_out.width) * m_out.height * 4;
        if (count * slotBytes > kMaxSlotBytes) return false;
        m_out.frames.reset(static_cast<uint8*>(std::calloc(count, slotBytes)));
        if (!m_out.frames) return false;
        m_out.slotCount = uint32(count);
        return true;
    }

    bool readHeader()
    {
        uint8 head[8 + 8 + 13];
        if (!read(head, sizeof(head)) || std::memcmp(head, kSignature, 8) != 0 || be32(head + 8) != 13 ||
            std::memcmp(head + 12, "IHDR", 4) != 0)
            return false;
        const uint8* h = head + 16;
        const uint32 width = be32(h), height = be32(h + 4);
        const uint8 depth = h[8], colorType = h[9];
        if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return false;
        static const uint8 channelsOf[7] = {1, 1, 3, 1, 2, 1, 4};
        const int channels = colorType < 7 ? channelsOf[colorType] : 1;
        m_supported = colorType == 0 || colorType == 2 || colorType == 3 || colorType == 4 || colorType == 6;
        if (m_supported) {
            const bool low = depth == 1 || depth == 2 || depth == 4;
            const bool legal = (depth == 8 || depth == 16 || low) && (depth != 16 || colorType != 3) &&
                               (!low || colorType == 0 || colorType == 3);
            if (!legal) return false;
        }
        m_bitsPerPixel = uint32(channels) * depth;
        m_distance = std::max<uint32>(1, (m_bitsPerPixel + 7) / 8);
        m_interlaced = h[12] == 1;
        m_format.colorType = colorType;
        m_format.depth = depth;
        m_out.width = width;
        m_out.height = height;
        if (!allocateSlots(1)) return false;
        m_out.bytesPerPixel = 4;
        m_out.colorType = 6;
        m_out.frameCount = 1;
        m_frame.width = width;
        m_frame.height = height;
        skip(4); // without its CRC the data ends at the next chunk
        return true;
    }

    Step chunk(const uint8* type, uint32 length)
    {
        if (std::memcmp(type, "IDAT", 4) == 0) return feed(length) ? Step::Next : Step::Stop;
        if (std::memcmp(type, "fdAT", 4) == 0) {
            if (length < 4) return skip(length) ? Step::Next : Step::Stop;
            return skip(4) && feed(length - 4) ? Step::Next : Step::Stop;
        }
        if (std::memcmp(type, "fcTL", 4) == 0) return frameControl(length);
        if (std::memcmp(type, "acTL", 4) == 0) return animationControl(length);
        if (std::memcmp(type, "PLTE", 4) == 0) return table(m_format.palette, 768, length);
        if (std::memcmp(type, "tRNS", 4) == 0) {
            uint8 bytes[256] = {};
            if (table(bytes, 256, length) != Step::Next) return Step::Stop;
            m_format.hasTransparency = true;
            std::memcpy(m_format.alpha, bytes, std::min<uint32>(length, 256));
            for (int c = 0; c < 3; ++c)
                m_format.key[c] = be16(bytes + 2 * c);
            return Step::Next;
        }
        return skip(length) ? Step::Next : Step::Stop; // other letters, a later IHDR too
    }

    // Reads up to `room` bytes of a table chunk and skips the rest.
    Step table(uint8* into, uint32 room, uint32 length)
    {
        const uint32 n = std::min(room, length);
        return read(into, n) && skip(length - n) ? Step::Next : Step::Stop;
    }

    Step animationControl(uint32 length)
    {
        uint8 f[8];
        if (length < 8 || !read(f, 8) || !skip(length - 8)) return Step::Stop;
        if (m_animated) return Step::Next; // the first acTL decides the slots
        const uint32 count = be32(f);
        if (!allocateSlots(uint64(count) + 1)) return Step::Refuse;
        m_animated = true;
        m_out.frameCount = int(count);
        m_out.playCount = int(std::min<uint32>(be32(f + 4), INT32_MAX));
        m_out.delays.reserve(std::min<uint32>(count, 4096));
        m_slot = 0;
        return Step::Next;
    }

    Step frameControl(uint32 length)
    {
        if (!m_animated) return skip(length) ? Step::Next : Step::Stop; // stray fcTL of a still PNG
        const uint32 next = m_slot + 1;
        if (next >= m_out.slotCount) {
            if (m_pending) compose(false);
            return Step::Stop;
        }
        if (m_pending)
            compose(true);
        else
            m_out.firstFrame = 1;
        m_slot = next;

        uint8 f[26];
        if (length < 26 || !read(f, 26) || !skip(length - 26)) return Step::Stop;
        FrameControl frame;
        frame.width = be32(f + 4);
        frame.height = be32(f + 8);
        frame.x = be32(f + 12);
        frame.y = be32(f + 16);
        if (frame.width == 0 || frame.height == 0 || uint64(frame.x) + frame.width > m_out.width ||
            uint64(frame.y) + frame.height > m_out.height)
            return Step::Stop;
        const uint32 numerator = be16(f + 20), denominator = be16(f + 22);
        m_out.delays.push_back(uint16(std::min<uint32>(numerator * 1000 / (denominator ? denominator : 100), 65535)));
        frame.dispose = f[24];
        frame.blend = f[25];
        if (++m_out.framesRead == 1) {
            frame.blend = 0;
            if (frame.dispose == 2) frame.dispose = 1;
        }
        const uint8 type = m_format.colorType;
        if ((type == 0 || type == 2 || type == 3) && !m_format.hasTransparency) frame.blend = 0;
        m_frame = frame;
        return Step::Next;
    }

    // Inflates `length` bytes of image data into the current frame's rows.
    bool feed(uint64 length)
    {
        if (!m_supported || length == 0) return skip(length);
        if (!m_pending && !startFrame()) return skip(length);
        m_pending = true;
        while (length > 0) {
            // Data past the compressed-data bound, or after the stream ended, is never needed.
            const uint64 room = m_compressedBound - std::min(m_compressedBound, m_compressed);
            if (m_inflateDone || room == 0) return skip(length);
            const size_t piece = size_t(std::min<uint64>({length, kReadPiece, room}));
            if (!read(m_scratch.get(), piece)) return false;
            length -= piece;
            m_compressed += piece;
            inflatePiece(piece);
        }
        return true;
    }

    bool startFrame()
    {
        if (!m_rows) {
            const uint64 canvas = rawSize(m_out.width, m_out.height);
            const uint64 plain = uint64(m_out.height) * (rowBytes(m_out.width) + 1);
            const uint64 s = std::max(canvas, plain);
            m_compressedBound = s + (s + 7) / 8 + (s + 63) / 64 + 11;
            m_rows.reset(static_cast<uint8*>(std::malloc(canvas)));
            m_zeros.assign(rowBytes(m_out.width), 0);
            m_scratch.reset(new (std::nothrow) uint8[kReadPiece]);
            if (!m_rows || !m_scratch || inflateInit(&m_z) != Z_OK) {
                m_rows.reset();
                return false;
            }
            m_zReady = true;
        } else {
            inflateReset(&m_z);
        }
        inflateValidate(&m_z, 0); // errors are not reported, so the checksum is not needed
        m_frameRaw = rawSize(m_frame.width, m_frame.height);
        m_filled = 0;
        m_compressed = 0;
        m_inflateDone = false;
        return true;
    }

    void inflatePiece(size_t size)
    {
        m_z.next_in = m_scratch.get();
        m_z.avail_in = uInt(size);
        while (m_z.avail_in > 0 && !m_inflateDone) {
            m_z.next_out = m_rows.get() + m_filled;
            m_z.avail_out = uInt(m_frameRaw - m_filled);
            const int status = inflate(&m_z, Z_NO_FLUSH);
            m_filled = m_frameRaw - m_z.avail_out;
            if (status != Z_OK || m_filled == m_frameRaw) m_inflateDone = true;
        }
    }

    // Closes the pending frame into the current slot; with `dispose`, prepares the next slot.
    void compose(bool dispose)
    {
        m_pending = false;
        const size_t slotBytes = m_out.slotBytes();
        uint8* slot = m_out.frames.get() + slotBytes * m_slot;
        uint8* next = dispose ? slot + slotBytes : nullptr;
        if (next && m_frame.dispose == 2) std::memcpy(next, slot, slotBytes);
        if (m_rows) {
            std::memset(m_rows.get() + m_filled, 0, m_frameRaw - m_filled);
            draw(slot);
        }
        if (next && m_frame.dispose < 2) {
            std::memcpy(next, slot, slotBytes);
            if (m_frame.dispose == 1)
                for (uint32 y = 0; y < m_frame.height; ++y)
                    std::memset(next + (size_t(m_frame.y + y) * m_out.width + m_frame.x) * 4, 0,
                                size_t(m_frame.width) * 4);
        }
    }

    void draw(uint8* slot)
    {
        if (m_format.colorType == 3) m_format.buildLut();
        const bool over = m_frame.blend == 1;
        int passCount;
        const Pass* pass = passes(passCount);
        uint8* row = m_rows.get();
        for (int p = 0; p < passCount; ++p) {
            const uint32 w = passExtent(m_frame.width, pass[p].x0, pass[p].dx);
            const uint32 h = passExtent(m_frame.height, pass[p].y0, pass[p].dy);
            if (!w || !h) continue;
            const size_t bytes = size_t(rowBytes(w));
            const uint8* prev = m_zeros.data();
            if (!m_interlaced && !over) {
                for (uint32 y = 0; y < h; ++y, row += bytes + 1) {
                    unfilter(row + 1, prev, bytes, m_distance, row[0]);
                    prev = row + 1;
                    expandRow(m_format, row + 1, slot + (size_t(m_frame.y + y) * m_out.width + m_frame.x) * 4, w);
                }
                continue;
            }
            if (m_pixels.size() < size_t(w) * 4) m_pixels.resize(size_t(m_out.width) * 4);
            for (uint32 y = 0; y < h; ++y, row += bytes + 1) {
                unfilter(row + 1, prev, bytes, m_distance, row[0]);
                prev = row + 1;
                expandRow(m_format, row + 1, m_pixels.data(), w);
                const size_t top = size_t(m_frame.y + pass[p].y0 + y * pass[p].dy) * m_out.width;
                for (uint32 x = 0; x < w; ++x) {
                    uint8* d = slot + (top + m_frame.x + pass[p].x0 + size_t(x) * pass[p].dx) * 4;
                    const uint8* s = &m_pixels[size_t(x) * 4];
                    if (over)
                        blendOver(d, s);
                    else
                        std::memcpy(d, s, 4);
                }
            }
        }
    }

    std::istream& m_in;
    PngFrames& m_out;
    Format m_format;
    uint32 m_bitsPerPixel = 0, m_distance = 1;
    bool m_interlaced = false, m_supported = false, m_animated = false;
    FrameControl m_frame;
    uint32 m_slot = 0;

    // The pending frame: its compressed bytes so far and its inflated rows.
    bool m_pending = false, m_inflateDone = false, m_zReady = false;
    z_stream m_z{};
    std::unique_ptr<uint8[], PngFrames::FreeBytes> m_rows;
    std::unique_ptr<uint8[]> m_scratch;
    std::vector<uint8> m_zeros, m_pixels;
    uint64 m_frameRaw = 0, m_filled = 0, m_compressed = 0, m_compressedBound = 0;
};

} // namespace

namespace PngCodec {

int decode(std::istream& in, PngFrames& result)
{
    freeFrames(result);
    result = PngFrames();
    int status;
    try {
        status = Decoder(in, result).run();
    } catch (const std::bad_alloc&) {
        status = -1;
    }
    if (status != 0) result = PngFrames();
    return status;
}

void freeFrames(PngFrames& result)
{
    result.frames.reset();
    result.slotCount = 0;
    std::vector<uint16>().swap(result.delays);
}

} // namespace PngCodec
