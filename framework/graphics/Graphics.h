#pragma once

// The graphics device (g_graphics): brings GL up after the window made its context current and tears
// it down before the window goes; owns the viewport size, the driver strings, the maximum texture
// size and the one GL error check. Threads: init, terminate, resize and checkGlError run on the
// render thread; the getters may run anywhere (their values are written once, during init).
// Units: pixels.
#include <atomic>
#include <cstdint>
#include <framework/stdext/size.h>
#include <string>

class Graphics
{
public:
    static constexpr int kDefaultMaxTextureSize = 2048;

    void init();
    void terminate();
    // Stores the viewport size; with a painter, also its resolution (and so the GL viewport).
    void resize(const Size& size);
    // One glGetError; a pending code is logged as an error with the operation and the source place.
    void checkGlError(const std::string& function, const std::string& file, int line);

    std::string getVendor() const { return m_vendor; }
    std::string getRenderer() const { return m_renderer; }
    std::string getVersion() const { return m_version; }
    std::string getExtensions() const { return m_extensions; }

    int getMaxTextureSize() const { return m_maxTextureSize.load(); }
    // Whether a texture of this size may be made: a larger one ends the program, so pictures from files
    // and scripts are measured first.
    bool fitsTexture(int64_t width, int64_t height) const
    {
        const int max = getMaxTextureSize();
        return width <= max && height <= max;
    }
    // Raises the maximum to what the driver allows; the default is never lowered.
    void applyDriverMaxTextureSize(int driverMax);
    // Test hook: a small fake maximum for the texture-size checks.
    void setMaxTextureSize(int size) { m_maxTextureSize.store(size); }
    const Size& getViewportSize() const { return m_viewportSize; }
    bool isAlive() const { return m_alive.load(); }

    // The leading number of a GL_VERSION text ("4.5 (Compatibility Profile) Mesa ..." gives 4.5).
    static double versionNumber(const std::string& version);

private:
    Size m_viewportSize{-1, -1};
    std::string m_vendor;
    std::string m_renderer;
    std::string m_version;
    std::string m_extensions;
    std::atomic<int> m_maxTextureSize{kDefaultMaxTextureSize};
    std::atomic<bool> m_alive{false};
};

extern Graphics g_graphics;
