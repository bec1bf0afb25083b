#pragma once

// Off-screen render targets: a GL frame-buffer object with one colour texture. The pool (g_framebuffers)
// creates them and drops them all before the GL context goes. Threads: render thread only, except
// doScreenshot, which moves itself there and encodes on the async worker. A frame buffer deletes its
// GL object at once, so its last reference must drop on the render thread. Units: pixels.
#include <framework/graphics/declarations.h>
#include <framework/stdext/rect.h>
#include <framework/stdext/size.h>
#include <framework/stdext/types.h>
#include <string>
#include <vector>

class FrameBuffer : public stdext::shared_object
{
public:
    // withDepth is fatal: there is no depth attachment.
    explicit FrameBuffer(bool withDepth = false);
    ~FrameBuffer() override;

    // Recreates the colour texture when the size changed. A size without pixels, beyond the device's
    // textures or that the device cannot draw into is refused with an error (once while it is asked
    // for again): the buffer keeps its texture and size, and false is returned.
    bool resize(const Size& size);
    // Draws into this buffer: painter state saved and reset, resolution set to the buffer's size.
    void bind();
    // Back to the previous target and painter state.
    void release();
    // GL binding and bookkeeping only.
    void internalBind();
    void internalRelease();

    void draw(const Rect& dest, const Rect& src);
    void drawWhole(const Rect& dest);
    void drawAtOrigin();

    void setSmooth(bool smooth);
    bool isSmooth() const { return m_smooth; }
    Size getSize() const;
    const TexturePtr& getTexture() const { return m_texture; }
    uint32 getFbo() const { return m_fbo; }

    // The whole buffer as RGBA pixels (red in the lowest byte), rows from the top.
    std::vector<uint32> readPixels();
    // Saves the buffer as a PNG ("screenshot_map.png" when the name is empty); any thread.
    void doScreenshot(std::string fileName);

    // The frame buffer bound by this program now (0: the window).
    static uint32 boundFbo() { return s_boundFbo; }

private:
    void internalCreate();
    // Binds this buffer for a moment's GL work (attaching, reading) and returns what was bound. The
    // buffer may itself be bound, or lie under another, so its own record of where release goes stays.
    uint32 bindBriefly();
    static void bindAgain(uint32 fbo);
    void refuse(const std::string& message, const Size& size);

    TexturePtr m_texture;
    Size m_refusedSize{-1, -1};
    uint32 m_fbo = 0;
    uint32 m_prevBoundFbo = 0;
    bool m_smooth = true;

    static uint32 s_boundFbo;
};

class FrameBufferPool
{
public:
    void init();
    void terminate();
    FrameBufferPtr createFrameBuffer(bool withDepth = false);
    // 0 or 1: scratch buffers for items that draw through a shader first.
    const FrameBufferPtr& getTemporaryFrameBuffer(int index) const { return m_temporary[index & 1]; }
    size_t size() const { return m_frameBuffers.size(); }

private:
    FrameBufferPtr m_temporary[2];
    std::vector<FrameBufferPtr> m_frameBuffers;
};

extern FrameBufferPool g_framebuffers;
