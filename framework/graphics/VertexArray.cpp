/*
 * Collects floats in a block that grows by itself and can hand them to a GL buffer. The rectangle,
 * quad, vertex and single-float writers reserve their room through grow, which also advances the
 * count, and then fill that room at once. The first m_count floats are valid; the rest of the
 * block is uninitialised.
 */
#include <algorithm>
#include <cstring>
#include <framework/graphics/HardwareBuffer.h>
#include <framework/graphics/VertexArray.h>
#include <framework/stdext/exception.h>
#include <limits>

VertexArray::VertexArray(uint32 capacity) : m_capacity(capacity), m_data(new float[capacity]) {}

// Defined here because unique_ptr needs the complete HardwareBuffer type to delete it, and the
// header only forward-declares it.
VertexArray::~VertexArray() = default;

// The returned pointer lasts until the next growth, which moves the block. With 60 floats in a
// capacity of 64, asking for 12 needs 72 and gives 256.
float* VertexArray::grow(uint32 n)
{
    // Summed in 64 bits, so that the check cannot wrap.
    const uint64 needed = uint64(m_count) + n;
    if (needed > m_capacity) {
        // Starts from at least 1, as multiplying a capacity of 0 would loop forever.
        uint64 capacity = std::max<uint64>(m_capacity, 1);
        while (capacity < needed)
            capacity *= 4;
        // Thrown before any member changes, so the array stays as it was.
        if (capacity > std::numeric_limits<uint32>::max()) throw stdext::exception("vertex array too large");
        std::unique_ptr<float[]> data(new float[capacity]);
        std::memcpy(data.get(), m_data.get(), m_count * sizeof(float));
        m_data = std::move(data);
        m_capacity = uint32(capacity);
    }
    float* out = m_data.get() + m_count;
    m_count += n;
    return out;
}

void VertexArray::addRect(int x1, int y1, int x2, int y2)
{
    // The far edges past the corners, summed wide: a corner may stand at the end of the int range.
    const float left = float(x1), top = float(y1), right = float(int64(x2) + 1), bottom = float(int64(y2) + 1);
    // Corners are inclusive: x1 = 0 and x2 = 31 give edges 0 and 32.
    const float rect[12] = {left, top, right, top, left, bottom, left, bottom, right, top, right, bottom};
    std::memcpy(grow(12), rect, sizeof(rect));
}

void VertexArray::addQuad(int x1, int y1, int x2, int y2)
{
    // The far edges past the corners, summed wide: a corner may stand at the end of the int range.
    const float left = float(x1), top = float(y1), right = float(int64(x2) + 1), bottom = float(int64(y2) + 1);
    const float quad[8] = {left, top, right, top, left, bottom, right, bottom};
    std::memcpy(grow(8), quad, sizeof(quad));
}

void VertexArray::addVertex(float x, float y)
{
    float* out = grow(2);
    out[0] = x;
    out[1] = y;
}

void VertexArray::add(float value)
{
    *grow(1) = value;
}

VertexArrayPtr VertexArray::copy() const
{
    const uint64 capacity = std::max<uint64>(2 * uint64(m_count), kInitialCapacity);
    // The cap at the uint32 range still holds every float, as the count is itself a uint32.
    VertexArrayPtr other(new VertexArray(uint32(std::min<uint64>(capacity, std::numeric_limits<uint32>::max()))));
    std::memcpy(other->m_data.get(), m_data.get(), m_count * sizeof(float));
    other->m_count = m_count;
    return other;
}

void VertexArray::uploadOnce()
{
    // An existing buffer is kept, so floats changed after the upload do not reach it through this
    // call.
    if (m_count < kHardwareBufferFloats || m_hardwareBuffer) return;
    auto buffer = std::make_unique<HardwareBuffer>(HardwareBuffer::VertexBuffer);
    buffer->write(data(), m_count);
    // Stored only after the write, so a write that throws leaves no half-filled buffer behind.
    m_hardwareBuffer = std::move(buffer);
}

void VertexArray::setHardwareBuffer(std::unique_ptr<HardwareBuffer> buffer)
{
    m_hardwareBuffer = std::move(buffer);
}
