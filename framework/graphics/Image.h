#pragma once

// The in-memory picture: pixel bytes row after row from the top, `bpp` bytes per pixel, red first and
// alpha last (4 for every decoded picture). Plain data: any thread (screenshots encode on the async
// worker). Loading and saving go through g_resources. Units: pixels.
#include <framework/graphics/declarations.h>
#include <framework/stdext/point.h>
#include <framework/stdext/size.h>
#include <framework/stdext/types.h>
#include <string>
#include <vector>

class Image : public stdext::shared_object
{
public:
    // Zero-filled; with `pixels`, width * height * bpp bytes are copied from them.
    explicit Image(const Size& size, int bpp = 4, const uint8* pixels = nullptr);

    // The name gets ".png" when it has no type. Failures give null; read errors are logged as
    // "unable to load image '%s': %s".
    static ImagePtr load(std::string file);
    // The default image of a PNG or animated PNG, as 4 bytes per pixel; null when it does not decode.
    // Exceptions of the resource layer leave it.
    static ImagePtr loadPNG(const std::string& file);
    static ImagePtr loadPNGFromMemory(const uint8* data, size_t length);
    // A QR code of the text (error correction high), one opaque black or white pixel per module, with
    // `border` light modules around; null when the text does not fit any version.
    static ImagePtr fromQRCode(const std::string& text, int border);
    // Writes an 8-bit RGBA PNG into the write directory; throws "failed to open file '%s' for write".
    void savePNG(const std::string& file);

    // Copies the other image's pixels whose alpha is not 0 to `dest`; both 4 bytes per pixel.
    void blit(const Point& dest, const ImagePtr& other);
    // Copies every pixel of the other image onto this one's top-left corner.
    void paste(const ImagePtr& other);
    // Twice as wide and high, each pixel a 2x2 block.
    ImagePtr upscale() const;
    // Halves the image in place for the next mipmap level; false at 1x1.
    bool nextMipmap();

    std::vector<uint8>& getPixels() { return m_pixels; }
    const std::vector<uint8>& getPixels() const { return m_pixels; }
    uint8* getPixelData() { return m_pixels.data(); }
    const uint8* getPixelData() const { return m_pixels.data(); }
    int getPixelCount() const { return m_size.area(); }
    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    int getBpp() const { return m_bpp; }

private:
    std::vector<uint8> m_pixels;
    Size m_size;
    int m_bpp;
};
