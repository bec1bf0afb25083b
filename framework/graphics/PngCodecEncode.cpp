// The PNG encoder: two deflate streams over the same rows, one unfiltered and one with a filter chosen
// per row; the smaller wins.
#include <algorithm>
#include <framework/graphics/PngCodec.h>
#include <framework/graphics/PngCodecDetail.h>
#include <new>
#include <zlib.h>

using namespace PngCodec::detail;

namespace {

constexpr size_t kMaxIdat = 32768;
constexpr size_t kDistance = 4;

void writeChunk(std::ostream& out, const char* type, const uint8* data, size_t size)
{
    uint8 head[8];
    putBe32(head, uint32(size));
    std::copy(type, type + 4, head + 4);
    uLong crc = crc32(0, head + 4, 4);
    uint8 tail[4];
    out.write(reinterpret_cast<const char*>(head), 8);
    if (size > 0) {
        crc = crc32(crc, data, uInt(size));
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    putBe32(tail, uint32(crc));
    out.write(reinterpret_cast<const char*>(tail), 4);
}

inline uint32 byteCost(uint8 v)
{
    return std::min<uint32>(v, 256 - v);
}

// Filters one row with `type` into out[0..n) (out[-1] is the type byte) and returns its cost, or
// stops early once the cost passes `limit`.
uint32 filterRow(uint8 type, const uint8* row, const uint8* prev, size_t n, uint8* out, uint32 limit)
{
    out[-1] = type;
    uint32 cost = 0;
    for (size_t i = 0; i < n && cost <= limit; ++i) {
        const int a = i >= kDistance ? row[i - kDistance] : 0;
        const int b = prev ? prev[i] : 0;
        const int c = prev && i >= kDistance ? prev[i - kDistance] : 0;
        int predicted = 0;
        switch (type) {
        case 1:
            predicted = a;
            break;
        case 2:
            predicted = b;
            break;
        case 3:
            predicted = (a + b) >> 1;
            break;
        case 4:
            predicted = paeth(a, b, c);
            break;
        default:
            break;
        }
        out[i] = uint8(row[i] - predicted);
        cost += byteCost(out[i]);
    }
    return cost;
}

// One deflate stream writing into a buffer sized by deflateBound, which holds for data fed without
// flushes.
struct Stream
{
    z_stream z{};
    std::unique_ptr<uint8[]> out;
    size_t capacity = 0;
    bool ready = false;

    ~Stream()
    {
        if (ready) deflateEnd(&z);
    }
    bool init(int strategy, uint64 rawSize)
    {
        if (deflateInit2(&z, 3, Z_DEFLATED, 15, 8, strategy) != Z_OK) return false;
        ready = true;
        capacity = deflateBound(&z, uLong(rawSize));
        out.reset(new (std::nothrow) uint8[capacity]);
        z.next_out = out.get();
        z.avail_out = uInt(capacity);
        return out != nullptr;
    }
    void feed(const uint8* data, size_t size, int flush)
    {
        z.next_in = const_cast<uint8*>(data);
        z.avail_in = uInt(size);
        while (deflate(&z, flush) == Z_OK && (z.avail_in > 0 || flush == Z_FINISH)) {
        }
    }
    size_t size() const { return capacity - z.avail_out; }
};

// Lowers the window that the zlib header declares to the smallest that still covers the data.
void lowerWindow(uint8* header, uint64 rawSize)
{
    const uint8 cmf = header[0];
    if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7) return;
    int bits = (cmf >> 4) + 8;
    while (bits > 8 && (uint64(1) << (bits - 1)) >= rawSize)
        --bits;
    const uint8 lowered = uint8(((bits - 8) << 4) | 8);
    if (lowered == cmf) return;
    header[0] = lowered;
    const uint32 flags = header[1] & 0xe0;
    header[1] = uint8(flags + (31 - (lowered * 256 + flags) % 31) % 31);
}

} // namespace

namespace PngCodec {

void encode(std::ostream& out, int width, int height, int channels, const uint8* pixels)
{
    if (channels != 4 || width < 0 || height < 0) return;
    const size_t rowBytes = size_t(width) * 4;
    const uint64 rawSize = uint64(height) * (rowBytes + 1);
    Stream plain, filtered;
    // Row scratch: the unfiltered row, the best candidate and the candidate being tried, each with
    // its type byte in front.
    std::unique_ptr<uint8[]> scratch(new (std::nothrow) uint8[(rowBytes + 1) * 3]);
    if (!scratch || !plain.init(Z_DEFAULT_STRATEGY, rawSize) || !filtered.init(Z_FILTERED, rawSize)) return;
    uint8* unfiltered = scratch.get();
    uint8* best = unfiltered + rowBytes + 1;
    uint8* trial = best + rowBytes + 1;

    unfiltered[0] = 0;
    for (int y = 0; y < height; ++y) {
        const uint8* row = pixels + size_t(y) * rowBytes;
        const uint8* prev = y > 0 ? row - rowBytes : nullptr;
        std::copy(row, row + rowBytes, unfiltered + 1);
        plain.feed(unfiltered, rowBytes + 1, Z_NO_FLUSH);

        uint32 bestCost = filterRow(0, row, prev, rowBytes, best + 1, UINT32_MAX);
        for (uint8 type = 1; type <= (prev ? 4 : 1); ++type) {
            const uint32 cost = filterRow(type, row, prev, rowBytes, trial + 1, bestCost);
            if (cost < bestCost) {
                bestCost = cost;
                std::swap(best, trial);
            }
        }
        filtered.feed(best, rowBytes + 1, Z_NO_FLUSH);
    }
    plain.feed(nullptr, 0, Z_FINISH);
    filtered.feed(nullptr, 0, Z_FINISH);
    Stream& chosen = filtered.size() < plain.size() ? filtered : plain;
    if (chosen.size() >= 2) lowerWindow(chosen.out.get(), rawSize);

    out.write(reinterpret_cast<const char*>(kSignature), 8);
    uint8 header[13] = {};
    putBe32(header, uint32(width));
    putBe32(header + 4, uint32(height));
    header[8] = 8;
    header[9] = 6;
    writeChunk(out, "IHDR", header, sizeof(header));
    const uint8* data = chosen.out.get();
    for (size_t at = 0, size = chosen.size(); at < size; at += kMaxIdat)
        writeChunk(out, "IDAT", data + at, std::min(kMaxIdat, size - at));
    writeChunk(out, "IEND", nullptr, 0);
}

} // namespace PngCodec
