/*
 * Collects rectangles and single vertices as positions and texture coordinates, and replaces its
 * two arrays only when a change meets a shared pair. The adding methods reach the arrays through
 * beforeChange(), which makes private copies first if the buffer is cached. Tiling and borders
 * only work out corners and pass each piece to addRect(), so they get that check too. Corners are
 * inclusive: a width is right - left + 1.
 */
#include <algorithm>
#include <framework/graphics/HardwareBuffer.h>
#include <framework/graphics/QuadBuffer.h>

QuadBuffer::QuadBuffer() : m_vertices(new VertexArray), m_texCoords(new VertexArray) {}

QuadBuffer::QuadBuffer(const QuadBuffer& other)
    : m_cached(true), m_vertices(other.m_vertices), m_texCoords(other.m_texCoords)
{
    // The source is marked too, otherwise its next change would write into arrays the new copy
    // also uses.
    other.m_cached = true;
}

QuadBuffer& QuadBuffer::operator=(const QuadBuffer& other)
{
    // Without this test, self-assignment would mark the buffer cached and cost a needless copy at
    // the next change.
    if (this == &other) return *this;
    other.m_cached = true;
    m_cached = true;
    m_vertices = other.m_vertices;
    m_texCoords = other.m_texCoords;
    return *this;
}

void QuadBuffer::detach(bool discard)
{
    m_cached = false;
    // The old arrays are left untouched for their other holders; discard saves copying contents
    // that are about to be dropped.
    if (discard) {
        m_vertices = new VertexArray;
        m_texCoords = new VertexArray;
    } else {
        m_vertices = m_vertices->copy();
        m_texCoords = m_texCoords->copy();
    }
}

void QuadBuffer::clear()
{
    // Emptying shared arrays in place would take the geometry away from the other holders as well.
    if (m_cached) {
        detach(true);
        return;
    }
    m_vertices->clear();
    m_texCoords->clear();
}

void QuadBuffer::addRect(const Rect& dest)
{
    beforeChange();
    m_vertices->addRect(dest.left(), dest.top(), dest.right(), dest.bottom());
}

void QuadBuffer::addRect(const Rect& dest, const Rect& src)
{
    beforeChange();
    m_vertices->addRect(dest.left(), dest.top(), dest.right(), dest.bottom());
    m_texCoords->addRect(src.left(), src.top(), src.right(), src.bottom());
}

void QuadBuffer::addQuad(const Rect& dest, const Rect& src)
{
    beforeChange();
    m_vertices->addQuad(dest.left(), dest.top(), dest.right(), dest.bottom());
    m_texCoords->addQuad(src.left(), src.top(), src.right(), src.bottom());
}

void QuadBuffer::uploadOnce()
{
    // From here on a change goes to new arrays, so it cannot make these floats differ from their
    // GL buffers.
    markCached();
    m_vertices->uploadOnce();
    m_texCoords->uploadOnce();
    HardwareBuffer::unbind(HardwareBuffer::VertexBuffer);
}

void QuadBuffer::addVertex(float x, float y)
{
    beforeChange();
    m_vertices->addVertex(x, y);
}

void QuadBuffer::addRepeatedRects(const Rect& dest, const Rect& src, const Rect& area)
{
    if (!dest.isValid() || !src.isValid()) return;
    // Summed wide: a script's clip may reach both ends of the int range.
    const int64 width = int64(dest.right()) - dest.left() + 1, height = int64(dest.bottom()) - dest.top() + 1;
    const int64 srcWidth = int64(src.right()) - src.left() + 1, srcHeight = int64(src.bottom()) - src.top() + 1;
    // The part of dest inside the area, from dest's top-left: a small source over a huge destination
    // would otherwise give more tiles than memory holds, nearly all of them never seen.
    int64 fromX = 0, toX = width - 1, fromY = 0, toY = height - 1;
    // The area is turned into offsets from dest's top-left and can only narrow the range.
    if (area.isValid()) {
        fromX = std::max<int64>(fromX, int64(area.left()) - dest.left());
        toX = std::min<int64>(toX, int64(area.right()) - dest.left());
        fromY = std::max<int64>(fromY, int64(area.top()) - dest.top());
        toY = std::min<int64>(toY, int64(area.bottom()) - dest.top());
    }
    // Rounding down to a multiple of the source size keeps the tiles aligned to dest, not to the
    // area: offset 70 with a source of 32 starts at 64.
    for (int64 oy = fromY / srcHeight * srcHeight; oy <= toY; oy += srcHeight) {
        const int tileHeight = int(std::min(srcHeight, height - oy));
        for (int64 ox = fromX / srcWidth * srcWidth; ox <= toX; ox += srcWidth) {
            // A dest 70 wide with a source of 32 gets tiles of 32, 32 and 6; the source rectangle
            // is cut by the same amount.
            const int tileWidth = int(std::min(srcWidth, width - ox));
            const int x = dest.left() + int(ox), y = dest.top() + int(oy);
            addRect(Rect::fromCorners(x, y, x + tileWidth - 1, y + tileHeight - 1),
                    Rect::fromCorners(src.left(), src.top(), src.left() + tileWidth - 1, src.top() + tileHeight - 1));
        }
    }
}

void QuadBuffer::addBoxBorder(const Rect& rect, int width)
{
    // From the corners alone: a rectangle may be wider than an int counts.
    const int x1 = rect.left(), y1 = rect.top(), x2 = rect.right(), y2 = rect.bottom();
    // Each strip leaves one corner to its neighbour. For corners 0 to 9 and width 2, the top
    // covers x 0-7, the right side y 0-7, the bottom x 2-9 and the left side y 2-9.
    addRect(Rect::fromCorners(x1, y1, x2 - width, y1 + width - 1));
    addRect(Rect::fromCorners(x2 - width + 1, y1, x2, y2 - width));
    addRect(Rect::fromCorners(x1 + width, y2 - width + 1, x2, y2));
    addRect(Rect::fromCorners(x1, y1 + width, x1 + width - 1, y2));
}

Rect QuadBuffer::getBoundingRect() const
{
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    const VertexArray& vertices = *m_vertices;
    // Floats alternate x and y. Testing i + 1 keeps the unsigned count from wrapping when the
    // array is empty.
    for (uint32 i = 0; i + 1 < vertices.count(); i += 2) {
        minX = std::min(minX, vertices.at(i));
        maxX = std::max(maxX, vertices.at(i));
        minY = std::min(minY, vertices.at(i + 1));
        maxY = std::max(maxY, vertices.at(i + 1));
    }
    return Rect::fromCorners(int(minX), int(minY), int(maxX), int(maxY));
}
