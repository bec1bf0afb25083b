/*
 * Wraps one GL buffer name from creation to deletion. The name is made in the constructor, and the
 * destructor hands its deletion to the graphics dispatcher, as GL calls belong on the render
 * thread.
 */
#include <framework/core/EventDispatcher.h>
#include <framework/graphics/Graphics.h>
#include <framework/graphics/HardwareBuffer.h>
#include <framework/graphics/gl.h>
#include <framework/stdext/Logger.h>

// The header spells the target as a number, and bind and write pass it straight to GL.
static_assert(HardwareBuffer::VertexBuffer == GL_ARRAY_BUFFER);

HardwareBuffer::HardwareBuffer(Type type) : m_type(type)
{
    GLuint id = 0;
    glGenBuffers(1, &id);
    m_id = id;
    if (m_id == 0) g_logger.fatal("Unable to create hardware buffer.");
    g_graphics.checkGlError("HardwareBuffer", __FILE__, __LINE__);
}

HardwareBuffer::~HardwareBuffer()
{
    const GLuint id = m_id;
    if (id == 0) return;
    // The id is captured by value because the object is gone when the event runs. isAlive is asked
    // at that moment, not when posting, since the device may have ended in between.
    g_graphicsDispatcher.addEvent("~HardwareBuffer", [id] {
        if (g_graphics.isAlive()) glDeleteBuffers(1, &id);
    });
}

void HardwareBuffer::bind() const
{
    glBindBuffer(m_type, m_id);
}

void HardwareBuffer::unbind(Type type)
{
    glBindBuffer(type, 0);
}

void HardwareBuffer::write(const float* data, uint32 floats)
{
    bind();
    // Replaces the buffer's whole previous content; 1000 floats make 4000 bytes. The buffer stays
    // bound afterwards.
    glBufferData(m_type, static_cast<GLsizeiptr>(floats) * static_cast<GLsizeiptr>(sizeof(float)), data,
                 GL_STATIC_DRAW);
}
