// The PNG and APNG decoder. Image data is inflated chunk by chunk as it arrives and its rows turned
// into RGBA at once. A frame belongs to its slot only once the next fcTL or IEND closes it: a frame
// still pending when the data ends leaves its slot as it was.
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

struct FrameControl
{
    uint32 x = 0, y = 0, width = 0, height = 0;
    uint8 dispose = 0, blend = 0;
};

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
        if (m_pending && m_direct) std::memset(slot(m_slot), 0, m_out.slotBytes());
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
    uint8* slot(uint32 index) { return m_out.frames.get() + m_out.slotBytes() * index; }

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
        if (std::memcmp(type, "PLTE", 4) == 0) {
            const Step step = table(m_format.palette, 768, length);
            m_format.buildLut();
            return step;
        }
        if (std::memcmp(type, "tRNS", 4) == 0) {
            uint8 bytes[256] = {};
            if (table(bytes, 256, length) != Step::Next) return Step::Stop;
            m_format.hasTransparency = true;
            std::memcpy(m_format.alpha, bytes, std::min<uint32>(length, 256));
            for (int c = 0; c < 3; ++c)
                m_format.key[c] = be16(bytes + 2 * c);
            m_format.buildLut();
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
        auto before = std::move(m_out.frames);
        if (!allocateSlots(uint64(count) + 1)) return Step::Refuse;
        if (m_pending && m_direct) {
            // The pending default image keeps the rows it has in the new slot 0.
            std::memcpy(m_out.frames.get(), before.get(), m_out.slotBytes());
            m_rows.moveSink(m_out.frames.get() + (m_rows.sinkOffset(before.get())));
        }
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

    // Inflates `length` bytes of image data into the current frame.
    bool feed(uint64 length)
    {
        if (!m_supported || length == 0) return skip(length);
        if (!m_pending) startFrame();
        while (length > 0) {
            // Data past the compressed-data bound, or after the frame is complete, is never needed.
            const uint64 room = m_compressedBound - std::min(m_compressedBound, m_compressed);
            if (m_inflateDone || room == 0) return skip(length);
            const size_t piece = size_t(std::min<uint64>({length, kReadPiece, room}));
            if (!read(m_scratch.data(), piece)) return false;
            length -= piece;
            m_compressed += piece;
            inflatePiece(piece);
        }
        return true;
    }

    // The rows go straight into a slot that nothing has written yet, where nothing needs restoring
    // should the frame never close; other frames wait in a buffer of their own for the blend.
    void startFrame()
    {
        if (!m_zReady) {
            const uint64 plain = uint64(m_out.height) * ((uint64(m_bitsPerPixel) * m_out.width + 7) / 8 + 1);
            const uint64 s = plain + (m_interlaced ? 4 * uint64(m_out.height) + 16 : 0);
            m_compressedBound = s + (s + 7) / 8 + (s + 63) / 64 + 11;
            m_scratch.resize(kReadPiece);
            if (inflateInit(&m_z) != Z_OK) throw std::bad_alloc();
            m_zReady = true;
        } else {
            inflateReset(&m_z);
        }
        inflateValidate(&m_z, 0); // zlib errors are not reported, so the checksum is not needed
        m_pending = true;
        m_inflateDone = false;
        m_compressed = 0;
        m_direct = m_slot >= m_fresh && m_frame.blend == 0;
        const size_t stride = size_t(m_out.width) * 4;
        uint8* sink;
        if (m_direct) {
            m_fresh = m_slot + 1;
            sink = slot(m_slot) + size_t(m_frame.y) * stride + size_t(m_frame.x) * 4;
        } else {
            m_framePixels.resize(size_t(m_frame.width) * m_frame.height * 4);
            sink = m_framePixels.data();
        }
        m_rows.start(m_format, m_bitsPerPixel, m_interlaced, m_frame.width, m_frame.height, sink,
                     m_direct ? stride : size_t(m_frame.width) * 4);
    }

    void inflatePiece(size_t size)
    {
        m_z.next_in = m_scratch.data();
        m_z.avail_in = uInt(size);
        while (m_z.avail_in > 0 && !m_inflateDone) {
            size_t room;
            m_z.next_out = m_rows.space(room);
            m_z.avail_out = uInt(room);
            const int status = inflate(&m_z, Z_NO_FLUSH);
            m_rows.commit(room - m_z.avail_out);
            if (status != Z_OK || m_rows.complete()) m_inflateDone = true;
        }
    }

    // Output that inflate still holds once all its input is taken: data cut short ends without the
    // bytes that would have made inflate hand over the rest of its last match.
    void drainInflate()
    {
        m_z.avail_in = 0;
        while (!m_inflateDone) {
            size_t room;
            m_z.next_out = m_rows.space(room);
            m_z.avail_out = uInt(room);
            const int status = inflate(&m_z, Z_NO_FLUSH);
            const size_t produced = room - m_z.avail_out;
            m_rows.commit(produced);
            if (status != Z_OK || produced == 0 || m_rows.complete()) m_inflateDone = true;
        }
    }

    // Closes the pending frame into the current slot; with `dispose`, prepares the next slot.
    void compose(bool dispose)
    {
        m_pending = false;
        drainInflate();
        m_rows.finish(); // rows the data did not reach are zero
        const size_t slotBytes = m_out.slotBytes(), stride = size_t(m_out.width) * 4;
        uint8* current = slot(m_slot);
        uint8* next = dispose ? current + slotBytes : nullptr;
        if (!m_direct) {
            // A direct frame's slot was empty before it, so its "previous" dispose has nothing to copy.
            if (next && m_frame.dispose == 2) std::memcpy(next, current, slotBytes);
            const size_t rowBytes = size_t(m_frame.width) * 4;
            for (uint32 y = 0; y < m_frame.height; ++y) {
                uint8* to = current + size_t(m_frame.y + y) * stride + size_t(m_frame.x) * 4;
                const uint8* from = m_framePixels.data() + y * rowBytes;
                if (m_frame.blend == 1)
                    blendOver(to, from, m_frame.width);
                else
                    std::memcpy(to, from, rowBytes);
            }
        }
        if (next && m_frame.dispose < 2) {
            std::memcpy(next, current, slotBytes);
            if (m_frame.dispose == 1)
                for (uint32 y = 0; y < m_frame.height; ++y)
                    std::memset(next + size_t(m_frame.y + y) * stride + size_t(m_frame.x) * 4, 0,
                                size_t(m_frame.width) * 4);
        }
        m_fresh = std::max(m_fresh, m_slot + (next ? 2 : 1));
    }

    std::istream& m_in;
    PngFrames& m_out;
    PixelFormat m_format;
    uint32 m_bitsPerPixel = 0;
    bool m_interlaced = false, m_supported = false, m_animated = false;
    FrameControl m_frame;
    uint32 m_slot = 0;
    uint32 m_fresh = 0; // slots from here on have never been written

    // The pending frame.
    bool m_pending = false, m_direct = false, m_inflateDone = false, m_zReady = false;
    z_stream m_z{};
    FrameRows m_rows;
    std::vector<uint8> m_scratch, m_framePixels;
    uint64 m_compressed = 0, m_compressedBound = 0;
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
