/*
 * Creates, combines and saves pictures held as one plain byte vector. PNG files and memory blocks
 * both pass through decodePNG, which copies the decoder's default frame into an Image; QR codes
 * are painted module by module. The editing methods address pixels by row, column and bytes per
 * pixel, so they depend on the vector holding exactly width * height * bpp bytes. Saving encodes
 * into memory first and commits the file last.
 */
#include <cstring>
#include <framework/graphics/Image.h>
#include <framework/graphics/PngCodec.h>
#include <framework/resources/FileReplacement.h>
#include <framework/resources/FileStream.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <qrcodegen.hpp>
#include <sstream>

Image::Image(const Size& size, int bpp, const uint8* pixels) : m_size(size), m_bpp(bpp)
{
    // The first factor is widened so that the product is not computed in int. An invalid size
    // gives an empty vector; otherwise `pixels` must supply all of these bytes.
    const size_t bytes = size.isValid() ? static_cast<size_t>(size.width()) * size.height() * bpp : 0;
    m_pixels.assign(bytes, 0);
    if (pixels && bytes) std::memcpy(m_pixels.data(), pixels, bytes);
}

ImagePtr Image::load(std::string file)
{
    // The completed name replaces the given one, so the error message below shows the path that
    // was really tried.
    file = g_resources.guessFilePath(file, "png");
    try {
        return loadPNG(file);
    } catch (const std::exception& e) {
        g_logger.error(stdext::format("unable to load image '%s': %s", file, e.what()));
        return nullptr;
    }
}

namespace {

ImagePtr decodePNG(std::istream& in)
{
    PngFrames frames;
    if (PngCodec::decode(in, frames) != 0) return nullptr;
    ImagePtr image(new Image(Size(int(frames.width), int(frames.height)), 4, frames.defaultImage()));
    // The Image constructor has copied the pixels, so the decoder's frames can go.
    PngCodec::freeFrames(frames);
    return image;
}

} // namespace

ImagePtr Image::loadPNG(const std::string& file)
{
    std::istringstream in(g_resources.readFileContents(file));
    return decodePNG(in);
}

ImagePtr Image::loadPNGFromMemory(const uint8* data, size_t length)
{
    // A null pointer is read as an empty input, whatever length came with it.
    PngCodec::MemoryInput in(data, data ? length : 0);
    return decodePNG(in);
}

ImagePtr Image::fromQRCode(const std::string& text, int border)
{
    try {
        // The text encoder reads a C string; a text holding a zero byte is no digits or capitals either,
        // so its bytes are what that encoder would have taken.
        const auto code = text.find('\0') == std::string::npos
                              ? qrcodegen::QrCode::encodeText(text.c_str(), qrcodegen::QrCode::Ecc::HIGH)
                              : qrcodegen::QrCode::encodeBinary(std::vector<std::uint8_t>(text.begin(), text.end()),
                                                                qrcodegen::QrCode::Ecc::HIGH);
        // The smallest code has 21 modules a side; with a border of 4 the picture is 29 pixels
        // wide, and pixel 4 shows module 0.
        const int side = code.getSize() + 2 * border;
        ImagePtr image(new Image(Size(side, side), 4));
        uint8* p = image->getPixelData();
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x, p += 4) {
                // getModule answers false (light) for coordinates outside the code, which paints
                // the border without a case of its own.
                const uint8 level = code.getModule(x - border, y - border) ? 0 : 255;
                p[0] = p[1] = p[2] = level;
                p[3] = 255;
            }
        return image;
    } catch (const qrcodegen::data_too_long&) {
        return nullptr;
    }
}

void Image::savePNG(const std::string& file)
{
    if (m_bpp != 4)
        stdext::throw_exception(stdext::format("cannot save image '%s': it must have 4 bytes per pixel", file));
    FileReplacement stream(file, "failed to open file '%s' for write");
    std::ostringstream png;
    PngCodec::encode(png, m_size.width(), m_size.height(), 4, m_pixels.data());
    // The encoder writes nothing when it cannot get its buffers; an empty file must not replace the old one.
    if (png.tellp() <= 0)
        stdext::throw_exception(stdext::format("cannot save image '%s': not enough memory to encode it", file));
    stream.write(png.str());
    // Each failure above throws before this point, so an incomplete picture is never committed.
    stream.commit();
}

void Image::blit(const Point& dest, const ImagePtr& other)
{
    if (!other || m_bpp != 4 || other->m_bpp != 4) return;
    const int w = other->getWidth(), h = other->getHeight();
    for (int y = 0; y < h; ++y) {
        const int ty = dest.y + y;
        // Clipping is done pixel by pixel, so `dest` may be negative: at x = -2 the source's
        // columns 0 and 1 are skipped and column 2 lands in column 0.
        if (ty < 0 || ty >= getHeight()) continue;
        for (int x = 0; x < w; ++x) {
            const int tx = dest.x + x;
            if (tx < 0 || tx >= getWidth()) continue;
            const uint8* src = &other->m_pixels[(static_cast<size_t>(y) * w + x) * 4];
            // No blending takes place: a pixel with alpha 1 replaces all four bytes of the target
            // just as an opaque one does.
            if (src[3] != 0) std::memcpy(&m_pixels[(static_cast<size_t>(ty) * getWidth() + tx) * 4], src, 4);
        }
    }
}

void Image::paste(const ImagePtr& other)
{
    if (!other || other->m_bpp != m_bpp) return;
    // What reaches beyond this image is cut off. Rows are copied one at a time because the two
    // images may differ in width.
    const int w = std::min(other->getWidth(), getWidth());
    const int h = std::min(other->getHeight(), getHeight());
    const size_t rowBytes = static_cast<size_t>(w) * m_bpp;
    for (int y = 0; y < h; ++y)
        std::memcpy(&m_pixels[static_cast<size_t>(y) * getWidth() * m_bpp],
                    &other->m_pixels[static_cast<size_t>(y) * other->getWidth() * m_bpp], rowBytes);
}

ImagePtr Image::upscale() const
{
    const int w = getWidth(), h = getHeight();
    ImagePtr out(new Image(Size(w * 2, h * 2), 4));
    for (int y = 0; y < h * 2; ++y)
        for (int x = 0; x < w * 2; ++x)
            std::memcpy(&out->m_pixels[(static_cast<size_t>(y) * w * 2 + x) * 4],
                        &m_pixels[(static_cast<size_t>(y / 2) * w + x / 2) * m_bpp], std::min(m_bpp, 4));
    return out;
}

bool Image::nextMipmap()
{
    const int w = getWidth(), h = getHeight();
    if (w <= 1 && h <= 1) return false;
    // Odd sizes round down, so 5x3 becomes 2x1 and the last column and row do not contribute. The
    // image must have 4 bytes per pixel.
    const int nw = w > 1 ? w / 2 : 1;
    const int nh = h > 1 ? h / 2 : 1;
    std::vector<uint8> next(static_cast<size_t>(nw) * nh * 4, 255);
    if (w > 1 && h > 1) {
        for (int y = 0; y < nh; ++y)
            for (int x = 0; x < nw; ++x) {
                int sum[4] = {0, 0, 0, 0};
                int alphaSum = 0, counted = 0;
                for (int k = 0; k < 4; ++k) {
                    // k walks the 2x2 block: bit 0 picks the column, bit 1 the row.
                    const int sx = 2 * x + (k & 1), sy = 2 * y + (k >> 1);
                    const uint8* p = &m_pixels[(static_cast<size_t>(sy) * w + sx) * 4];
                    // Nearly transparent pixels are left out of the colour average, so their
                    // hidden colour does not bleed into edges. Two pixels with red 200 and alpha
                    // 255 beside two clear ones give red 400 / 2 = 200 and alpha 510 / 4 = 127.
                    if (p[3] >= 16) {
                        ++counted;
                        for (int c = 0; c < 4; ++c)
                            sum[c] += p[c];
                        alphaSum += p[3];
                    }
                }
                uint8* out = &next[(static_cast<size_t>(y) * nw + x) * 4];
                for (int c = 0; c < 3; ++c)
                    out[c] = static_cast<uint8>(counted ? sum[c] / counted : 0);
                out[3] = static_cast<uint8>(alphaSum / 4);
            }
    }
    // Pixels and size change together, as every index computation relies on their agreement.
    m_pixels.swap(next);
    m_size = Size(nw, nh);
    return true;
}
