// Mouse-cursor files as g_mouse reads them: a "Cursors" node whose children name an image and a hot
// spot, each image checked (4 channels, 32 x 32, complete) and turned into the window's cursor planes.
// Any file registers its good cursors and logs the rest, never past a buffer.
//
// Input: the cursor file's text. It may name the images the target writes beside it: "arrow.png"
// (32 x 32 RGBA), "small.png" (16 x 16 RGBA) and "rgb.png" (32 x 32 RGB).
#include "FuzzWriteDir.h"

#include <cstdint>
#include <framework/graphics/Image.h>
#include <framework/graphics/PngCodec.h>
#include <framework/platform/Mouse.h>
#include <framework/platform/PlatformWindow.h>
#include <framework/resources/ResourceManager.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

void writePng(const std::string& name, int size, int channels)
{
    std::vector<uint8> pixels(size_t(size) * size * channels);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8(i * 37);
    std::ostringstream out;
    PngCodec::encode(out, size, size, channels, pixels.data());
    g_resources.writeFileContents(name, out.str());
}

void setUp()
{
    setUpFuzzWriteDir("cursors", [] { g_mouse.terminate(); });
    // The graphics layer installs this loader when it starts; the fuzz program starts no GL.
    PlatformWindow::setImageLoader([](const std::string& file, PlatformImage& out) {
        const ImagePtr image = Image::load(file);
        if (!image) return false;
        out.size = image->getSize();
        out.bpp = image->getBpp();
        out.pixels = image->getPixels();
        return true;
    });
    writePng("/arrow.png", 32, 4);
    writePng("/small.png", 16, 4);
    writePng("/rgb.png", 32, 3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (setUp(), true);
    (void)ready;
    g_resources.writeFileContents("/cursors.zuml", std::string(reinterpret_cast<const char*>(data), size));
    g_mouse.loadCursors("/cursors");
    g_mouse.terminate();
    return 0;
}
