// The decoder's rows: filters undone per row, samples of every colour type and depth expanded to
// RGBA, Adam7 passes spread over the frame, and the APNG blend.
#include <algorithm>
#include <cstring>
#include <framework/graphics/PngCodecDetail.h>

namespace PngCodec::detail {

namespace {

struct Pass
{
    // Pixel (x, y) of a pass belongs at (x0 + x * dx, y0 + y * dy) of the frame.
    uint32 x0, y0, dx, dy;
};
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr Pass kWhole = {0, 0, 1, 1};
// Smallest size of the inflate window; start() raises it to two rows of the frame when those need
// more.
constexpr size_t kWindow = 64 * 1024;

// Counts the positions start, start + step, ... below size, rounding up. For the pass with x0 4
// and dx 8, a width of 5 gives (5 - 4 + 7) / 8 = 1 pixel. A width of 4 gives 0, and the test also
// keeps the unsigned subtraction from wrapping.
uint32 passExtent(uint32 size, uint32 start, uint32 step)
{
    return size > start ? (size - start + step - 1) / step : 0;
}

// ---- Filters ------------------------------------------------------------------------------------

template<size_t D> void unfilterRow(uint8* row, const uint8* prev, size_t n, uint8 filter)
{
    // Each filter is undone in place from left to right, because row[i - D] must already hold its
    // restored value. D is the byte distance to the pixel on the left; the first D bytes have no
    // such pixel and take it as zero.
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
        // The sum is made in int before halving: 200 and 100 give 150, where an 8-bit sum would
        // wrap to 44 and give 22.
        for (size_t i = D; i < n; ++i)
            row[i] = uint8(row[i] + ((row[i - D] + prev[i]) >> 1));
        break;
    case 4:
        // With left and above-left both zero, the Paeth predictor yields the byte above, so no
        // call is needed here.
        for (size_t i = 0; i < D && i < n; ++i)
            row[i] = uint8(row[i] + prev[i]);
        for (size_t i = D; i < n; ++i)
            row[i] = uint8(row[i] + paeth(row[i - D], prev[i], prev[i - D]));
        break;
    default: // 0, and unknown types leave the row as it is
        break;
    }
}

// Turns the run-time distance into a template argument, so the inner loops work with a constant
// offset. The default case serves 8 bytes, which is 16-bit RGBA.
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

// ---- Samples to RGBA ----------------------------------------------------------------------------

inline void putGrey(uint8* d, uint8 grey, uint8 alpha)
{
    d[0] = d[1] = d[2] = grey;
    d[3] = alpha;
}

void expand8(const PixelFormat& f, const uint8* s, uint8* d, uint32 count)
{
    // Matters only to grey and RGB samples, since palette transparency is already in the lookup
    // table. The keys are 16 bits wide, so a key above 255 matches no 8-bit sample.
    const bool keyed = f.hasTransparency;
    switch (f.colorType) {
    case 6:
        std::memcpy(d, s, size_t(count) * 4);
        break;
    case 2:
        if (!keyed) {
            for (uint32 i = 0; i < count; ++i, s += 3, d += 4)
                d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
            break;
        }
        for (uint32 i = 0; i < count; ++i, s += 3, d += 4) {
            d[0] = s[0], d[1] = s[1], d[2] = s[2];
            d[3] = s[0] == f.key[0] && s[1] == f.key[1] && s[2] == f.key[2] ? 0 : 255;
        }
        break;
    case 3:
        // The table has 256 entries, so every byte is a valid index.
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
void expand16(const PixelFormat& f, const uint8* s, uint8* d, uint32 count)
{
    const bool keyed = f.hasTransparency;
    switch (f.colorType) {
    case 6:
        // Samples are big-endian, so the high bytes sit at the even offsets.
        for (uint32 i = 0; i < count; ++i, s += 8, d += 4)
            d[0] = s[0], d[1] = s[2], d[2] = s[4], d[3] = s[6];
        break;
    case 2:
        // 0x1200 and 0x1234 both show as 0x12, but only the one equal to the key becomes
        // transparent.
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

// Grey and palette samples of 1, 2 or 4 bits, most significant bits first.
void expandPacked(const PixelFormat& f, const uint8* s, uint8* d, uint32 count)
{
    // Indexed by depth, this stretches the largest sample to 255: 1 * 255, 3 * 85 and 15 * 17.
    static const uint8 scale[5] = {0, 255, 85, 0, 17};
    const uint32 depth = f.depth, mask = (1u << depth) - 1;
    for (uint32 i = 0; i < count; ++i, d += 4) {
        const uint32 bit = i * depth;
        // At depth 2, pixel 5 starts at bit 10: byte 1, shifted right by 8 - 2 - 2 = 4.
        const uint32 v = (s[bit >> 3] >> (8 - depth - (bit & 7))) & mask;
        // The key is compared with the raw sample, before scaling: at depth 2, key 2 matches the
        // pixels shown as 170.
        if (f.colorType == 3)
            std::memcpy(d, &f.lut[v], 4);
        else
            putGrey(d, uint8(v * scale[depth]), f.hasTransparency && v == f.key[0] ? 0 : 255);
    }
}

void expandRow(const PixelFormat& f, const uint8* s, uint8* d, uint32 count)
{
    if (f.depth == 8)
        expand8(f, s, d, count);
    else if (f.depth == 16)
        expand16(f, s, d, count);
    else
        expandPacked(f, s, d, count);
}

} // namespace

PixelFormat::PixelFormat()
{
    for (int i = 0; i < 256; ++i)
        palette[i * 3] = palette[i * 3 + 1] = palette[i * 3 + 2] = uint8(i);
    std::memset(alpha, 255, sizeof(alpha));
    buildLut();
}

// The table is a snapshot, so it has to be rebuilt after any change to palette or alpha. Going
// through bytes keeps the RGBA memory order whatever the machine's endianness.
void PixelFormat::buildLut()
{
    for (int i = 0; i < 256; ++i) {
        const uint8 rgba[4] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2], alpha[i]};
        std::memcpy(&lut[i], rgba, 4);
    }
}

void blendOver(uint8* d, const uint8* s, uint32 count)
{
    for (uint32 i = 0; i < count; ++i, d += 4, s += 4) {
        const uint32 a = s[3];
        if (a == 0) continue;
        // These copies give what the formula below would. They also leave both alphas at 1 or
        // more, so the divisor o cannot be zero.
        if (a == 255 || d[3] == 0) {
            std::memcpy(d, s, 4);
            continue;
        }
        const uint32 under = d[3];
        // The resulting alpha, scaled by 255. Grey 200 with alpha 128 over opaque 100 gives o =
        // 65025 and (200 * 128 * 255 + 127 * 255 * 100) / 65025 = 150.
        const uint32 o = 65025 - (255 - under) * (255 - a);
        for (int c = 0; c < 3; ++c)
            d[c] = uint8((s[c] * a * 255 + (255 - a) * under * d[c]) / o);
        d[3] = uint8(o / 255);
    }
}

// ---- Frame rows ---------------------------------------------------------------------------------

void FrameRows::start(const PixelFormat& format, uint32 bitsPerPixel, bool interlaced, uint32 width, uint32 height,
                      uint8* sink, size_t stride)
{
    // Only the address is kept, so the format must outlive the rows.
    m_format = &format;
    m_bitsPerPixel = bitsPerPixel;
    m_distance = std::max<uint32>(1, (bitsPerPixel + 7) / 8);
    m_interlaced = interlaced;
    m_width = width;
    m_height = height;
    m_sink = sink;
    m_stride = stride;
    m_passCount = interlaced ? 7 : 1;
    m_pass = 0;
    m_fill = 0;
    // The filter byte is included, and no Adam7 pass has a longer row than the full width.
    const size_t widest = (size_t(bitsPerPixel) * width + 7) / 8 + 1;
    // Buffers only grow, so another start() can reuse them. With two rows of space, a partial row
    // left by commit() still leaves room for the rest of it.
    if (m_window.size() < std::max(kWindow, 2 * widest)) m_window.resize(std::max(kWindow, 2 * widest));
    if (m_zeros.size() < widest) m_zeros.assign(widest, 0);
    if (m_prevRow.size() < widest) m_prevRow.resize(widest);
    if (interlaced && m_pixels.size() < size_t(width) * 4) m_pixels.resize(size_t(width) * 4);
    beginPass();
}

void FrameRows::beginPass()
{
    // A pass without pixels has no bytes in the data, not even filter bytes, so it must be
    // skipped. An interlaced 1x1 picture uses only the first pass; the search then runs to
    // m_passCount, which is what complete() tests.
    for (; m_pass < m_passCount; ++m_pass) {
        const Pass& p = m_interlaced ? kAdam7[m_pass] : kWhole;
        m_passWidth = passExtent(m_width, p.x0, p.dx);
        m_passHeight = passExtent(m_height, p.y0, p.dy);
        if (m_passWidth && m_passHeight) break;
    }
    m_y = 0;
    m_rowBytes = (size_t(m_bitsPerPixel) * m_passWidth + 7) / 8;
    // The first row of each pass is filtered against zeros, not against the last row of the pass
    // before.
    m_prev = m_zeros.data() + 1;
}

uint8* FrameRows::space(size_t& room)
{
    room = m_window.size() - m_fill;
    return m_window.data() + m_fill;
}

void FrameRows::commit(size_t count)
{
    m_fill += count;
    size_t at = 0;
    // m_rowBytes is read again on each round because a new pass may have a different row length.
    while (!complete() && m_fill - at >= m_rowBytes + 1) {
        const size_t length = m_rowBytes + 1; // row() may start the next pass
        row(m_window.data() + at);
        at += length;
    }
    if (at == 0) return;
    // The partial row moves to the front; the previous row, if it sat in the window, is kept aside.
    if (m_prev >= m_window.data() && m_prev < m_window.data() + m_window.size()) {
        // This copy has to come before the memmove below, which may overwrite the row. After a
        // pass change m_prev points at the zeros instead, so m_rowBytes fits the row being copied.
        std::memcpy(m_prevRow.data(), m_prev, m_rowBytes);
        m_prev = m_prevRow.data();
    }
    m_fill -= at;
    std::memmove(m_window.data(), m_window.data() + at, m_fill);
}

void FrameRows::finish()
{
    if (!complete() && m_fill > 0) {
        // Pads a partial row to full length: with 12 bytes per row and 5 bytes received, 8 zeros
        // complete the 13.
        std::memset(m_window.data() + m_fill, 0, m_rowBytes + 1 - m_fill);
        commit(m_rowBytes + 1 - m_fill);
    }
    // A zero row has filter 0, so unfiltering never writes to it.
    while (!complete())
        row(m_zeros.data());
}

void FrameRows::row(uint8* data)
{
    uint8* samples = data + 1;
    unfilter(samples, m_prev, m_rowBytes, m_distance, data[0]);
    // Set before beginPass() can run below, since that call replaces it with the zero row for a
    // new pass.
    m_prev = samples;
    if (!m_interlaced) {
        expandRow(*m_format, samples, m_sink + m_y * m_stride, m_passWidth);
    } else {
        const Pass& p = kAdam7[m_pass];
        expandRow(*m_format, samples, m_pixels.data(), m_passWidth);
        uint8* line = m_sink + (p.y0 + size_t(m_y) * p.dy) * m_stride;
        for (uint32 x = 0; x < m_passWidth; ++x)
            std::memcpy(line + (p.x0 + size_t(x) * p.dx) * 4, &m_pixels[size_t(x) * 4], 4);
    }
    if (++m_y == m_passHeight) {
        ++m_pass;
        beginPass();
    }
}

} // namespace PngCodec::detail
