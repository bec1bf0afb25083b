#pragma once

// A GL buffer object holding a copy of geometry, so unchanged geometry is drawn without re-sending it.
// Threads: created, bound and written on the render thread only; destroyed anywhere, because the
// deletion of its GL name is posted to g_graphicsDispatcher ("~HardwareBuffer").
#include <framework/graphics/declarations.h>
#include <framework/stdext/types.h>

class HardwareBuffer
{
public:
    // GL buffer targets.
    enum Type : uint32
    {
        VertexBuffer = 0x8892, // GL_ARRAY_BUFFER
    };

    // A fresh GL buffer name; failing to get one is fatal.
    explicit HardwareBuffer(Type type);
    ~HardwareBuffer();
    HardwareBuffer(const HardwareBuffer&) = delete;
    HardwareBuffer& operator=(const HardwareBuffer&) = delete;

    void bind() const;
    static void unbind(Type type);
    // Binds the buffer and fills it once for static drawing (GL_STATIC_DRAW).
    void write(const float* data, uint32 floats);

    Type getType() const { return m_type; }
    uint32 getId() const { return m_id; }

private:
    Type m_type;
    uint32 m_id = 0;
};
