/*
 * Small builders return raw byte strings that callers join into a file: the big-endian helpers
 * feed the chunk builder, and makePng puts the chunks of a still image in order. The animation
 * builders hand out loose chunks, which the caller has to place between signature and end itself.
 * decode runs the codec over such a string and keeps its status beside the frames. The libpng pair
 * works on strings in memory too, through callbacks, and turns a libpng error into a plain return
 * value by way of setjmp.
 */
#pragma once

// PNG files made by hand for the codec tests and benchmarks (chunks, zlib data, animation control), a decode helper,
// and libpng as the yardstick: it writes the test corpus and reads every file the way our decoder
// should, 8-bit RGBA.
#include <csetjmp>
#include <cstring>
#include <framework/graphics/PngCodec.h>
#include <png.h>
#include <string>
#include <vector>
#include <zlib.h>

namespace pngtest {

inline std::string be32(uint32 v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

inline std::string be16(uint16 v)
{
    return {char(v >> 8), char(v)};
}

// Length, type, data and a correct CRC.
inline std::string chunk(const std::string& type, const std::string& data)
{
    // The CRC covers type and data but not the length field, so the two are joined before it is
    // taken.
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    return be32(uint32(data.size())) + body + be32(uint32(crc));
}

inline std::string zlibBytes(const std::string& raw)
{
    // compressBound gives the worst-case size for the buffer; compress then overwrites `size` with
    // the bytes it really wrote, and the resize cuts off the unused tail.
    uLongf size = compressBound(uLong(raw.size()));
    std::string z(size, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    z.resize(size);
    return z;
}

inline std::string signature()
{
    return std::string("\x89PNG\r\n\x1a\n", 8);
}

inline std::string ihdr(uint32 width, uint32 height, int depth, int colorType, int interlace = 0)
{
    // The fields come to 13 bytes: 4 + 4 + 1 + 1 + 2 + 1, the two zeros being the compression and
    // filter methods. The sum starts with a string, so each char is appended as a raw byte.
    return chunk("IHDR",
                 be32(width) + be32(height) + char(depth) + char(colorType) + std::string(2, '\0') + char(interlace));
}

inline std::string idat(const std::string& rows)
{
    return chunk("IDAT", zlibBytes(rows));
}

inline std::string iend()
{
    return chunk("IEND", "");
}

// A still PNG: header fields, the raw filtered rows, optional palette and transparency.
inline std::string makePng(int width, int height, int depth, int colorType, const std::string& rows,
                           const std::string& palette = {}, const std::string& trns = {}, int interlace = 0)
{
    std::string out = signature() + ihdr(width, height, depth, colorType, interlace);
    // PNG wants the palette before the transparency and both before the image data.
    if (!palette.empty()) out += chunk("PLTE", palette);
    if (!trns.empty()) out += chunk("tRNS", trns);
    return out + idat(rows) + iend();
}

// Rows of 8-bit RGBA pixels with filter 0, `width` pixels a row.
inline std::string rgbaRows(int width, const std::vector<uint8>& rgba)
{
    std::string rows;
    // `width` must be above 0 and `rgba` hold whole rows. With width 2, 16 bytes become two rows
    // of 9: a filter byte and 8 bytes of pixels.
    for (size_t at = 0; at < rgba.size(); at += size_t(width) * 4) {
        rows += '\0';
        rows.append(rgba.begin() + long(at), rgba.begin() + long(at) + width * 4);
    }
    return rows;
}

inline std::string actl(uint32 frames, uint32 plays)
{
    return chunk("acTL", be32(frames) + be32(plays));
}

struct Fctl
{
    uint32 width, height, x = 0, y = 0;
    uint16 delayNum = 1, delayDen = 10;
    uint8 dispose = 0, blend = 0;
};

inline std::string fctl(const Fctl& f)
{
    return chunk("fcTL", be32(0) + be32(f.width) + be32(f.height) + be32(f.x) + be32(f.y) + be16(f.delayNum) +
                             be16(f.delayDen) + char(f.dispose) + char(f.blend));
}

inline std::string fdat(const std::string& rows)
{
    // Unlike IDAT, the zlib stream follows a four-byte sequence number, written here as 0.
    return chunk("fdAT", be32(0) + zlibBytes(rows));
}

struct Decoded
{
    int status = 0;
    PngFrames frames;

    std::vector<uint8> slot(uint32 index) const
    {
        // An index past the last slot gives an empty vector; otherwise the pixels are copied, so
        // the result outlives the frames.
        if (index >= frames.slotCount) return {};
        const uint8* p = frames.slot(index);
        return std::vector<uint8>(p, p + frames.slotBytes());
    }
};

inline Decoded decode(const std::string& png)
{
    Decoded d;
    PngCodec::MemoryInput in(png.data(), png.size());
    d.status = PngCodec::decode(in, d.frames);
    return d;
}

// ---- libpng ---------------------------------------------------------------------------------------

struct LibpngImage
{
    uint32 width = 0, height = 0;
    std::vector<uint8> rgba;
};

namespace detail {
struct Reader
{
    const std::string* data;
    size_t at;
};
inline void readBytes(png_structp png, png_bytep out, png_size_t n)
{
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    // `at` never passes the data's size, so the subtraction cannot wrap. png_error does not
    // return: it jumps back to the setjmp, and the copy below is not reached.
    if (r->data->size() - r->at < n) png_error(png, "read past the end");
    std::memcpy(out, r->data->data() + r->at, n);
    r->at += n;
}
inline void writeBytes(png_structp png, png_bytep data, png_size_t n)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
inline void noFlush(png_structp) {}
inline void quiet(png_structp, png_const_charp) {}
} // namespace detail

// Reads any PNG as 8-bit RGBA the way our decoder defines it; false when libpng refuses it.
inline bool libpngDecode(const std::string& file, LibpngImage& out)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, detail::quiet);
    png_infop info = png_create_info_struct(png);
    detail::Reader reader{&file, 0};
    // Declared before setjmp, so that a jump back from libpng does not skip its construction and
    // the early return still frees it.
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, detail::readBytes);
    png_read_info(png, info);
    // These requests must all come before png_read_update_info, which settles the row layout from
    // them. Palettes, low-bit grey and tRNS expand first, 16-bit samples drop to 8, grey becomes
    // RGB, and images without alpha get 0xff, so each pixel ends as 4 bytes.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.rgba.assign(size_t(out.width) * out.height * 4, 0);
    rows.resize(out.height);
    // The rows point into `out.rgba`, which must not be resized until reading ends. For a 3 x 2
    // image it holds 24 bytes, and row 1 starts at byte 12.
    for (uint32 y = 0; y < out.height; ++y)
        rows[y] = out.rgba.data() + size_t(y) * out.width * 4;
    png_read_image(png, rows.data());
    // Reads on to the end chunk, so an error behind the pixels also makes the result false.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

struct LibpngSource
{
    uint32 width, height;
    int depth, colorType, interlace;
    std::string rows; // packed as the file stores them, without filter bytes
    std::string palette, trns;
};

// Writes a PNG with libpng, letting it choose among all row filters.
inline std::string libpngEncode(const LibpngSource& s)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, detail::quiet);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(s.height);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, detail::writeBytes, detail::noFlush);
    png_set_IHDR(png, info, s.width, s.height, s.depth, s.colorType, s.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty())
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(s.palette.data()), int(s.palette.size() / 3));
    if (!s.trns.empty()) {
        png_color_16 key{};
        const auto* t = reinterpret_cast<const uint8*>(s.trns.data());
        // Grey and RGB keys are big-endian 16-bit samples: bytes 01 02 give 258. Grey needs 2
        // bytes and RGB 6, whereas a palette image passes one alpha byte per entry instead of the
        // key.
        if (s.colorType == 0) key.gray = uint16((t[0] << 8) | t[1]);
        if (s.colorType == 2) {
            key.red = uint16((t[0] << 8) | t[1]);
            key.green = uint16((t[2] << 8) | t[3]);
            key.blue = uint16((t[4] << 8) | t[5]);
        }
        png_set_tRNS(png, info, s.colorType == 3 ? t : nullptr, s.colorType == 3 ? int(s.trns.size()) : 0, &key);
    }
    png_set_filter(png, 0, PNG_ALL_FILTERS);
    png_write_info(png, info);
    // `height` must not be 0 and all rows are equally long: 8 bytes over 4 rows give 2 bytes each,
    // enough for 10 pixels of 1 bit.
    const size_t rowBytes = s.rows.size() / s.height;
    for (uint32 y = 0; y < s.height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(const_cast<char*>(s.rows.data())) + y * rowBytes;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace pngtest
