/*
 * Brings the GL device up and down around the objects that depend on it. init reads the driver
 * strings, refuses versions below 2.0, loads the entry points through GLEW, and then creates the
 * painter and starts the texture, frame buffer, atlas and text caches, in that order, because the
 * painter already compiles shaders. terminate releases them while GL can still be called and
 * clears the alive flag last. That flag is what tells late deletions, such as those of
 * HardwareBuffer, whether GL may still be used.
 */
#include <cstdlib>
#include <framework/graphics/Atlas.h>
#include <framework/graphics/FontManager.h>
#include <framework/graphics/FrameBuffer.h>
#include <framework/graphics/Graphics.h>
#include <framework/graphics/Image.h>
#include <framework/graphics/Painter.h>
#include <framework/graphics/TextCache.h>
#include <framework/graphics/TextureManager.h>
#include <framework/graphics/gl.h>
#include <framework/platform/PlatformWindow.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>

Graphics g_graphics;

namespace {

std::string glText(GLenum name)
{
    // glGetString returns null on an error, and a std::string must not be built from a null
    // pointer.
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

bool hasExtension(const std::string& extensions, const std::string& name)
{
    size_t pos = 0;
    while ((pos = extensions.find(name, pos)) != std::string::npos) {
        const size_t end = pos + name.size();
        // A match counts as a whole word only, so a name that is merely the beginning of a longer
        // extension name is passed over and the search goes on behind it.
        const bool startsWord = pos == 0 || extensions[pos - 1] == ' ';
        const bool endsWord = end == extensions.size() || extensions[end] == ' ';
        if (startsWord && endsWord) return true;
        pos = end;
    }
    return false;
}

// Cursors and the window icon come as decoded pictures from here.
bool loadPlatformImage(const std::string& file, PlatformImage& out)
{
    ImagePtr image = Image::load(file);
    // Image::load has logged a read error by now; a file that does not decode comes back null
    // without a message. Either way `out` stays untouched.
    if (!image) return false;
    out.size = image->getSize();
    out.bpp = image->getBpp();
    out.pixels = image->getPixels();
    return true;
}

} // namespace

double Graphics::versionNumber(const std::string& version)
{
    // atof stops at the first character that does not continue the number, so "4.6.0" gives 4.6. A
    // text that does not start with a number gives 0, which init treats as too old.
    return std::atof(version.c_str());
}

void Graphics::applyDriverMaxTextureSize(int driverMax)
{
    const int current = m_maxTextureSize.load();
    // With the default of 2048, a driver limit of 16384 is taken over, while 1024 changes nothing.
    // A stored -1 accepts the driver's value.
    if (current == -1 || current < driverMax) m_maxTextureSize.store(driverMax);
}

void Graphics::init()
{
    checkGlError("init", __FILE__, __LINE__);
    // Nothing stale may be reported against our own work.
    glGetString(0);
    // glGetError also clears the code it returns, here the one that glGetString(0) raises with its
    // invalid name.
    glGetError();

    m_vendor = glText(GL_VENDOR);
    m_renderer = glText(GL_RENDERER);
    m_version = glText(GL_VERSION);
    m_extensions = glText(GL_EXTENSIONS);

    g_logger.info(stdext::format("GPU %s (%s)", m_renderer, m_vendor));
    g_logger.info(stdext::format("OpenGL %s", m_version));

    const double number = versionNumber(m_version);
    if (number < 2.0)
        g_logger.fatal(stdext::format("Your device doesn't support OpenGL >= 2.0, try to use DX version or install "
                                      "graphics drivers. GPU: %s OpenGL: %s (%f), Ext: %s",
                                      m_renderer, m_version, number, m_extensions));

    // Must be set before glewInit: it makes GLEW look up entry points even where the driver does
    // not list the extension.
    glewExperimental = GL_TRUE;
    const GLenum glewStatus = glewInit();
    if (glewStatus != GLEW_OK)
        g_logger.fatal(
            stdext::format("Unable to init GLEW: %s", reinterpret_cast<const char*>(glewGetErrorString(glewStatus))));
    // glewInit may leave an error of its own probing behind.
    glGetError();

    // With just the EXT variant present, the plain names are pointed at the EXT functions, so
    // callers need one spelling. This has to follow glewInit, which fills in these pointers.
    if (hasExtension(m_extensions, "GL_EXT_framebuffer_object") &&
        !hasExtension(m_extensions, "GL_ARB_framebuffer_object")) {
        glGenFramebuffers = glGenFramebuffersEXT;
        glDeleteFramebuffers = glDeleteFramebuffersEXT;
        glBindFramebuffer = glBindFramebufferEXT;
        glFramebufferTexture2D = glFramebufferTexture2DEXT;
        glCheckFramebufferStatus = glCheckFramebufferStatusEXT;
        glGenerateMipmap = glGenerateMipmapEXT;
    }

    glEnable(GL_BLEND);

    // Starting from 0 means that a failed query leaves the default maximum in place.
    GLint driverMax = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &driverMax);
    applyDriverMaxTextureSize(driverMax);

    checkGlError("init", __FILE__, __LINE__);
    m_alive.store(true);

    g_painter = new Painter;
    // While the constructor ran, g_painter was still null and setResolution skipped glViewport;
    // this call sends the viewport and the rest of the state to GL.
    g_painter->resetGlState();
    g_textures.init();
    g_framebuffers.init();
    g_atlas.init();
    g_textCache.init();
    PlatformWindow::setImageLoader(loadPlatformImage);

    checkGlError("init", __FILE__, __LINE__);
}

void Graphics::terminate()
{
    g_fonts.terminate();
    g_framebuffers.terminate();
    g_textures.terminate();
    g_atlas.terminate();
    g_textCache.clear();
    if (g_painter) {
        g_painter->releaseGlState();
        delete g_painter;
        // resize and Graph::draw test this pointer, so they do without a painter from here on.
        g_painter = nullptr;
    }
    m_alive.store(false);
}

void Graphics::resize(const Size& size)
{
    m_viewportSize = size;
    if (g_painter) g_painter->setResolution(size);
}

void Graphics::checkGlError(const std::string& function, const std::string& file, int line)
{
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        g_logger.error(stdext::format("Render error: %i in %s (%s:%i)", static_cast<int>(error), function, file, line));
}
