#pragma once

// A growable array of floats: vertex positions or texture coordinates in pixels, two floats a vertex.
// Held by VertexArrayPtr and shared between quad buffers that were copied; it may carry a GL buffer
// with a copy of its data, which the painter makes when it first draws the array. Threads: plain
// memory, written by one thread at a time (see QuadBuffer for who may write a shared array); the
// hardware buffer is made and used on the render thread. New arrays hold 64 floats and grow ×4.
#include <framework/graphics/declarations.h>
#include <framework/stdext/types.h>
#include <memory>

class VertexArray : public stdext::shared_object
{
public:
    static constexpr uint32 kInitialCapacity = 64;
    static constexpr uint32 kHardwareBufferFloats = 48;

    explicit VertexArray(uint32 capacity = kInitialCapacity);
    ~VertexArray() override;

    // Two triangles, six vertices: (x1, y1), (x2+1, y1), (x1, y2+1), (x1, y2+1), (x2+1, y1), (x2+1, y2+1).
    void addRect(int x1, int y1, int x2, int y2);
    // Four vertices in triangle-strip order: (x1, y1), (x2+1, y1), (x1, y2+1), (x2+1, y2+1).
    void addQuad(int x1, int y1, int x2, int y2);
    void addVertex(float x, float y);
    void add(float value);
    // Empties the array; its memory and hardware buffer stay.
    void clear() { m_count = 0; }

    // The same floats in a private array of capacity max(2 × count, 64), without hardware buffer.
    VertexArrayPtr copy() const;

    uint32 count() const { return m_count; }
    uint32 vertexCount() const { return m_count / 2; }
    uint32 capacity() const { return m_capacity; }
    bool empty() const { return m_count == 0; }
    const float* data() const { return m_data.get(); }
    float at(uint32 index) const { return m_data[index]; }

    HardwareBuffer* getHardwareBuffer() const { return m_hardwareBuffer.get(); }
    // Render thread: geometry drawn again and again goes to GL once, when it holds 48 floats or more.
    void uploadOnce();
    void setHardwareBuffer(std::unique_ptr<HardwareBuffer> buffer);

private:
    // Room for n more floats.
    float* grow(uint32 n);

    uint32 m_count = 0;
    uint32 m_capacity;
    std::unique_ptr<float[]> m_data;
    std::unique_ptr<HardwareBuffer> m_hardwareBuffer;
};
