/*
 * Creates frame-buffer objects, gives each a colour texture through resize, redirects drawing into
 * them and reads their pixels back. A buffer has no texture until its first successful resize, so
 * that comes before drawing into it or from it. The static record of the bound object lets a
 * nested binding return to the one beneath it, which works only if GL bindings go through these
 * methods and releases come in reverse order of binds. Screenshots read on the render thread, then
 * flip and encode on a worker from a copy of the pixels.
 */
#include <framework/core/AsyncDispatcher.h>
#include <framework/core/EventDispatcher.h>
#include <framework/graphics/FrameBuffer.h>
#include <framework/graphics/Graphics.h>
#include <framework/graphics/Image.h>
#include <framework/graphics/Painter.h>
#include <framework/graphics/Texture.h>
#include <framework/graphics/gl.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <memory>
#include <thread>
#include <utility>

FrameBufferPool g_framebuffers;
uint32 FrameBuffer::s_boundFbo = 0;

FrameBuffer::FrameBuffer(bool withDepth)
{
    if (withDepth) g_logger.fatal("Depth buffer is not supported. Compile Kavex with WITH_DEPTH_BUFFER definition.");
    internalCreate();
}

FrameBuffer::~FrameBuffer()
{
    // Once graphics is down there is no context to delete the object in, so the GL call is left
    // out and only the texture reference is dropped.
    if (g_graphics.isAlive() && m_fbo != 0) {
        const GLuint fbo = m_fbo;
        glDeleteFramebuffers(1, &fbo);
        g_graphics.checkGlError("~FrameBuffer", __FILE__, __LINE__);
    }
    m_texture.reset();
}

void FrameBuffer::internalCreate()
{
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    m_fbo = fbo;
    if (m_fbo == 0) g_logger.fatal("Unable to create framebuffer object");
    g_graphics.checkGlError("internalCreate", __FILE__, __LINE__);
}

bool FrameBuffer::resize(const Size& size)
{
    if (m_texture && m_texture->getSize() == size) return true;
    const int max = g_graphics.getMaxTextureSize();
    if (size.width() <= 0 || size.height() <= 0 || size.width() > max || size.height() > max) {
        refuse(stdext::format("Invalid framebuffer size: %ix%i", size.width(), size.height()), size);
        return false;
    }

    // The new texture is built and attached while m_texture still holds the old one, so a refusal
    // has something to go back to.
    const TexturePtr texture(new Texture(size, m_smooth, true));
    texture->update();
    const uint32 previous = bindBriefly();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->getId(), 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    const bool complete = status == GL_FRAMEBUFFER_COMPLETE;
    if (!complete) {
        // The failed texture is about to be released, so the old one is attached again; with no
        // old one, id 0 detaches the colour attachment.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture ? m_texture->getId() : 0,
                               0);
    }
    bindAgain(previous);
    g_graphics.checkGlError("resize", __FILE__, __LINE__);
    if (!complete) {
        refuse(stdext::format("Unable to setup framebuffer object - %i - %ix%i", static_cast<int>(status), size.width(),
                              size.height()),
               size);
        return false;
    }
    m_texture = texture;
    // A success forgets the refusal, so the same bad size is reported again if it is asked for
    // later.
    m_refusedSize = Size(-1, -1);
    return true;
}

void FrameBuffer::refuse(const std::string& message, const Size& size)
{
    // Asked again every frame while a script keeps the size: said once.
    if (size == m_refusedSize) return;
    m_refusedSize = size;
    g_logger.error(message + ", the frame buffer keeps its size");
}

void FrameBuffer::bind()
{
    // The painter state is saved before the target and resolution change, and release restores it
    // after switching the target back, so the two calls must be paired.
    g_painter->saveAndResetState();
    internalBind();
    g_painter->setResolution(getSize());
    g_graphics.checkGlError("bind", __FILE__, __LINE__);
}

void FrameBuffer::release()
{
    internalRelease();
    g_painter->restoreSavedState();
    g_graphics.checkGlError("release", __FILE__, __LINE__);
}

void FrameBuffer::internalBind()
{
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    // Only one previous id is kept per buffer, so a buffer must not be bound again before its
    // release. With the window (0) bound, binding buffer 3 and then buffer 5 stores 0 in the first
    // and 3 in the second; releasing 5 and then 3 leads back through 3 to 0.
    m_prevBoundFbo = s_boundFbo;
    s_boundFbo = m_fbo;
}

void FrameBuffer::internalRelease()
{
    glBindFramebuffer(GL_FRAMEBUFFER, m_prevBoundFbo);
    s_boundFbo = m_prevBoundFbo;
}

uint32 FrameBuffer::bindBriefly()
{
    const uint32 previous = s_boundFbo;
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    s_boundFbo = m_fbo;
    return previous;
}

void FrameBuffer::bindAgain(uint32 fbo)
{
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    s_boundFbo = fbo;
}

void FrameBuffer::draw(const Rect& dest, const Rect& src)
{
    g_painter->drawTexturedRect(dest, m_texture, src);
}

void FrameBuffer::drawWhole(const Rect& dest)
{
    const Size size = getSize();
    draw(dest, Rect(0, 0, size.width(), size.height()));
}

void FrameBuffer::drawAtOrigin()
{
    const Size size = getSize();
    const Rect whole(0, 0, size.width(), size.height());
    g_painter->drawTexturedRect(whole, m_texture, whole);
}

void FrameBuffer::setSmooth(bool smooth)
{
    if (smooth == m_smooth) return;
    // The flag is kept even without a texture, because resize passes it to the next one it
    // creates.
    m_smooth = smooth;
    if (m_texture) m_texture->setSmooth(smooth);
}

Size FrameBuffer::getSize() const
{
    // The negative size marks a buffer without a texture; the pixel readers test for it before
    // they allocate.
    return m_texture ? m_texture->getSize() : Size(-1, -1);
}

std::vector<uint32> FrameBuffer::readPixels()
{
    const Size size = getSize();
    if (!size.isValid() || size.isEmpty()) return {};
    const int width = size.width();
    const int height = size.height();
    std::vector<uint32> pixels(static_cast<size_t>(width) * height, 0);
    const uint32 previous = bindBriefly();
    // Rows of four-byte pixels are multiples of 4 bytes at any width, so GL adds no padding and
    // the rows fit the vector exactly.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    bindAgain(previous);
    // GL returns the bottom row first, so rows are swapped around the middle. With height 5, rows
    // 0 and 4 and then 1 and 3 change places, and row 2 stays.
    for (int y = 0; y < height / 2; ++y)
        std::swap_ranges(pixels.begin() + static_cast<ptrdiff_t>(y) * width,
                         pixels.begin() + static_cast<ptrdiff_t>(y + 1) * width,
                         pixels.begin() + static_cast<ptrdiff_t>(height - 1 - y) * width);
    return pixels;
}

void FrameBuffer::doScreenshot(std::string fileName)
{
    if (std::this_thread::get_id() != g_mainThreadId) {
        // The reference held by the event keeps the buffer alive until the render thread gets to
        // it.
        FrameBufferPtr self(this);
        g_graphicsDispatcher.addEvent("doScreenshot", [self, fileName] { self->doScreenshot(fileName); });
        return;
    }
    if (fileName.empty()) fileName = "screenshot_map.png";

    const Size size = getSize();
    if (!size.isValid() || size.isEmpty()) return;
    // Shared so that the task can be copied without copying the pixels. The task holds no
    // reference to the frame buffer, so the worker can't be the one to drop the last.
    auto pixels = std::make_shared<std::vector<uint32>>(static_cast<size_t>(size.area()), 0);
    const uint32 previous = bindBriefly();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels->data());
    bindAgain(previous);

    g_asyncDispatcher.dispatchToFinish([size, pixels, fileName] {
        // The catch is inside the task because it runs after this call has moved on, where a
        // handler around the dispatch would not see a failure to save.
        try {
            const int width = size.width();
            const int height = size.height();
            for (int i = 0; i < height / 2; ++i)
                std::swap_ranges(pixels->begin() + static_cast<ptrdiff_t>(i) * width,
                                 pixels->begin() + static_cast<ptrdiff_t>(i + 1) * width,
                                 pixels->begin() + static_cast<ptrdiff_t>(height - 1 - i) * width);
            ImagePtr image(new Image(size, 4, reinterpret_cast<const uint8*>(pixels->data())));
            image->savePNG(fileName);
        } catch (const stdext::exception& e) {
            g_logger.error(std::string("Can't do map screenshot: ") + e.what());
        }
    });
}

void FrameBufferPool::init()
{
    // Constructing a buffer already calls GL, so a context must exist by now. The scratch buffers
    // start without a texture, and whoever uses one sizes it first.
    m_temporary[0] = FrameBufferPtr(new FrameBuffer(false));
    m_temporary[0]->setSmooth(true);
    m_temporary[1] = FrameBufferPtr(new FrameBuffer(false));
    m_temporary[1]->setSmooth(true);
}

void FrameBufferPool::terminate()
{
    // This drops only the pool's references; a buffer still held elsewhere lives on, and its
    // destructor then checks whether graphics is alive.
    m_frameBuffers.clear();
    m_temporary[0].reset();
    m_temporary[1].reset();
}

FrameBufferPtr FrameBufferPool::createFrameBuffer(bool withDepth)
{
    FrameBufferPtr frameBuffer(new FrameBuffer(withDepth));
    // The pool's own reference lasts until terminate, so a caller letting go of the returned
    // pointer does not delete the buffer.
    m_frameBuffers.push_back(frameBuffer);
    return frameBuffer;
}
