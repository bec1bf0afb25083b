#include <algorithm>
#include <cstring>
#include <framework/graphics/PngCodec.h>
#include <zlib.h>

namespace PngCodec {

namespace {

const uint8 kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Sides above this are refused: a hostile header must not make us allocate gigabytes.
constexpr uint32 kMaxSide = 16384;

void putU32(std::string& out, uint32 value)
{
    out.push_back(static_cast<char>(value >> 24));
    out.push_back(static_cast<char>(value >> 16));
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value));
}

uint32 getU32(const uint8* p)
{
    return (uint32(p[0]) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | uint32(p[3]);
}

void putChunk(std::string& out, const char type[4], const std::string& data)
{
    putU32(out, static_cast<uint32>(data.size()));
    const size_t typeStart = out.size();
    out.append(type, 4);
    out += data;
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(out.data() + typeStart), static_cast<uInt>(4 + data.size()));
    putU32(out, static_cast<uint32>(crc));
}

uint8 paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8>(a);
    return static_cast<uint8>(pb <= pc ? b : c);
}

// Undoes the filters of one pass in place; false for an unknown filter type.
bool unfilter(uint8* data, size_t rows, size_t rowBytes, size_t bpp)
{
    std::vector<uint8> zero(rowBytes, 0);
    const uint8* prev = zero.data();
    for (size_t y = 0; y < rows; ++y) {
        uint8* line = data + y * (rowBytes + 1);
        const uint8 filter = line[0];
        uint8* cur = line + 1;
        for (size_t x = 0; x < rowBytes; ++x) {
            const int a = x >= bpp ? cur[x - bpp] : 0;
            const int b = prev[x];
            const int c = x >= bpp ? prev[x - bpp] : 0;
            switch (filter) {
            case 0:
                break;
            case 1:
                cur[x] = static_cast<uint8>(cur[x] + a);
                break;
            case 2:
                cur[x] = static_cast<uint8>(cur[x] + b);
                break;
            case 3:
                cur[x] = static_cast<uint8>(cur[x] + ((a + b) >> 1));
                break;
            case 4:
                cur[x] = static_cast<uint8>(cur[x] + paeth(a, b, c));
                break;
            default:
                return false;
            }
        }
        prev = cur;
    }
    return true;
}

struct Header
{
    uint32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    int channels() const
    {
        switch (colorType) {
        case 0:
            return 1;
        case 2:
            return 3;
        case 3:
            return 1;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 0;
        }
    }
};

struct Palette
{
    uint8 rgba[256][4];
    size_t size = 0;
    bool hasTransparentKey = false;
    uint16 key[3] = {0, 0, 0};
};

uint16 sampleAt(const uint8* row, size_t index, int depth)
{
    switch (depth) {
    case 16:
        return static_cast<uint16>((row[index * 2] << 8) | row[index * 2 + 1]);
    case 8:
        return row[index];
    default: {
        const size_t bit = index * static_cast<size_t>(depth);
        const int shift = 8 - depth - static_cast<int>(bit % 8);
        return static_cast<uint16>((row[bit / 8] >> shift) & ((1 << depth) - 1));
    }
    }
}

uint8 toByte(uint16 sample, int depth)
{
    switch (depth) {
    case 16:
        return static_cast<uint8>(sample >> 8);
    case 8:
        return static_cast<uint8>(sample);
    case 4:
        return static_cast<uint8>(sample * 17);
    case 2:
        return static_cast<uint8>(sample * 85);
    default:
        return static_cast<uint8>(sample ? 255 : 0);
    }
}

void storePixel(const Header& h, const Palette& pal, const uint8* row, size_t x, uint8* out)
{
    const int ch = h.channels();
    uint16 s[4] = {0, 0, 0, 0};
    for (int c = 0; c < ch; ++c)
        s[c] = sampleAt(row, x * ch + c, h.depth);
    switch (h.colorType) {
    case 0: {
        const uint8 v = toByte(s[0], h.depth);
        out[0] = out[1] = out[2] = v;
        out[3] = pal.hasTransparentKey && s[0] == pal.key[0] ? 0 : 255;
        break;
    }
    case 2:
        for (int c = 0; c < 3; ++c)
            out[c] = toByte(s[c], h.depth);
        out[3] = pal.hasTransparentKey && s[0] == pal.key[0] && s[1] == pal.key[1] && s[2] == pal.key[2] ? 0 : 255;
        break;
    case 3:
        if (s[0] < pal.size)
            std::memcpy(out, pal.rgba[s[0]], 4);
        else
            out[0] = out[1] = out[2] = 0, out[3] = 255;
        break;
    case 4:
        out[0] = out[1] = out[2] = toByte(s[0], h.depth);
        out[3] = toByte(s[1], h.depth);
        break;
    case 6:
        for (int c = 0; c < 4; ++c)
            out[c] = toByte(s[c], h.depth);
        break;
    }
}

bool inflateAll(const std::string& compressed, std::vector<uint8>& out, size_t expected)
{
    out.assign(expected, 0);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    const size_t produced = out.size() - stream.avail_out;
    inflateEnd(&stream);
    return (status == Z_STREAM_END || status == Z_BUF_ERROR || status == Z_OK) && produced == expected;
}

} // namespace

std::string encode(int width, int height, int channels, const uint8* pixels)
{
    static const uint8 colorTypes[5] = {0, 0, 4, 2, 6};
    std::string out(reinterpret_cast<const char*>(kSignature), 8);

    std::string header;
    putU32(header, static_cast<uint32>(width));
    putU32(header, static_cast<uint32>(height));
    header.push_back(8);
    header.push_back(static_cast<char>(colorTypes[std::clamp(channels, 1, 4)]));
    header.append(3, '\0');
    putChunk(out, "IHDR", header);

    // Filter type 0 on every row: fast, and good enough for screenshots.
    const size_t rowBytes = static_cast<size_t>(width) * channels;
    std::string raw;
    raw.reserve((rowBytes + 1) * height);
    for (int y = 0; y < height; ++y) {
        raw.push_back('\0');
        raw.append(reinterpret_cast<const char*>(pixels) + y * rowBytes, rowBytes);
    }
    uLongf bound = compressBound(static_cast<uLong>(raw.size()));
    std::string compressed(bound, '\0');
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &bound, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION);
    compressed.resize(bound);
    putChunk(out, "IDAT", compressed);
    putChunk(out, "IEND", std::string());
    return out;
}

bool decode(const uint8* data, size_t length, Decoded& out, std::string& error)
{
    if (length < 8 || std::memcmp(data, kSignature, 8) != 0) {
        error = "not a PNG file";
        return false;
    }
    Header h;
    Palette pal;
    std::string idat; // the default image's data
    bool haveHeader = false, seenEnd = false;
    size_t pos = 8;
    while (pos + 12 <= length && !seenEnd) {
        const uint32 chunkLength = getU32(data + pos);
        if (chunkLength > length - pos - 12) {
            error = "truncated chunk";
            return false;
        }
        const uint8* type = data + pos + 4;
        const uint8* body = data + pos + 8;
        const uint32 storedCrc = getU32(body + chunkLength);
        if (crc32(crc32(0L, nullptr, 0), type, chunkLength + 4) != storedCrc) {
            error = "chunk checksum mismatch";
            return false;
        }
        if (std::memcmp(type, "IHDR", 4) == 0 && chunkLength >= 13) {
            h.width = getU32(body);
            h.height = getU32(body + 4);
            h.depth = body[8];
            h.colorType = body[9];
            h.interlace = body[12];
            haveHeader = true;
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            pal.size = std::min<size_t>(chunkLength / 3, 256);
            for (size_t i = 0; i < pal.size; ++i) {
                std::memcpy(pal.rgba[i], body + i * 3, 3);
                pal.rgba[i][3] = 255;
            }
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            if (h.colorType == 3) {
                for (size_t i = 0; i < std::min<size_t>(chunkLength, pal.size); ++i)
                    pal.rgba[i][3] = body[i];
            } else if (h.colorType == 0 && chunkLength >= 2) {
                pal.hasTransparentKey = true;
                pal.key[0] = static_cast<uint16>((body[0] << 8) | body[1]);
            } else if (h.colorType == 2 && chunkLength >= 6) {
                pal.hasTransparentKey = true;
                for (int c = 0; c < 3; ++c)
                    pal.key[c] = static_cast<uint16>((body[c * 2] << 8) | body[c * 2 + 1]);
            }
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            idat.append(reinterpret_cast<const char*>(body), chunkLength);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            seenEnd = true;
        }
        pos += 12 + chunkLength;
    }
    if (!haveHeader || idat.empty()) {
        error = "missing image header or data";
        return false;
    }
    const int channels = h.channels();
    const bool depthOk = h.depth == 8 || h.depth == 16 ||
                         ((h.colorType == 0 || h.colorType == 3) && (h.depth == 1 || h.depth == 2 || h.depth == 4));
    if (channels == 0 || !depthOk || h.interlace > 1 || (h.colorType == 3 && h.depth == 16)) {
        error = "unsupported PNG format";
        return false;
    }
    if (h.width == 0 || h.height == 0 || h.width > kMaxSide || h.height > kMaxSide) {
        error = "unsupported PNG size";
        return false;
    }

    const size_t bitsPerPixel = static_cast<size_t>(channels) * h.depth;
    const size_t bpp = std::max<size_t>(1, bitsPerPixel / 8);
    struct Pass
    {
        int x0, y0, dx, dy;
    };
    static const Pass adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static const Pass whole[1] = {{0, 0, 1, 1}};
    const Pass* passes = h.interlace ? adam7 : whole;
    const int passCount = h.interlace ? 7 : 1;

    size_t expected = 0;
    for (int p = 0; p < passCount; ++p) {
        const size_t w = (h.width + passes[p].dx - 1 - passes[p].x0) / passes[p].dx;
        const size_t rows = (h.height + passes[p].dy - 1 - passes[p].y0) / passes[p].dy;
        if (w && rows) expected += rows * ((w * bitsPerPixel + 7) / 8 + 1);
    }
    std::vector<uint8> raw;
    if (!inflateAll(idat, raw, expected)) {
        error = "corrupt image data";
        return false;
    }

    out.width = static_cast<int>(h.width);
    out.height = static_cast<int>(h.height);
    out.pixels.assign(static_cast<size_t>(h.width) * h.height * 4, 0);
    size_t offset = 0;
    for (int p = 0; p < passCount; ++p) {
        const size_t w = (h.width + passes[p].dx - 1 - passes[p].x0) / passes[p].dx;
        const size_t rows = (h.height + passes[p].dy - 1 - passes[p].y0) / passes[p].dy;
        if (!w || !rows) continue;
        const size_t rowBytes = (w * bitsPerPixel + 7) / 8;
        uint8* passData = raw.data() + offset;
        if (!unfilter(passData, rows, rowBytes, bpp)) {
            error = "unknown row filter";
            return false;
        }
        for (size_t y = 0; y < rows; ++y) {
            const uint8* row = passData + y * (rowBytes + 1) + 1;
            const size_t outY = passes[p].y0 + y * passes[p].dy;
            for (size_t x = 0; x < w; ++x) {
                const size_t outX = passes[p].x0 + x * passes[p].dx;
                storePixel(h, pal, row, x, &out.pixels[(outY * h.width + outX) * 4]);
            }
        }
        offset += rows * (rowBytes + 1);
    }
    return true;
}

} // namespace PngCodec
