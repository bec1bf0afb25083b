#pragma once

// Geometry handed to the painter: a vertex array of positions and one of texture coordinates, both in
// pixels, holding whole triangles. Copying a quad buffer shares both arrays; once the arrays are
// shared (copied, or drawn and so possibly copied into a GL buffer) the buffer is marked cached, and
// the next change goes to fresh arrays. That copy-on-write is what lets the logic thread keep
// building while the render thread draws what was recorded. Threads: one writer at a time per
// buffer; shared arrays are never written.
#include <framework/graphics/VertexArray.h>
#include <framework/stdext/rect.h>

class QuadBuffer
{
public:
    QuadBuffer();
    // Both copies share the arrays and are marked cached, so neither writes into the other.
    QuadBuffer(const QuadBuffer& other);
    QuadBuffer& operator=(const QuadBuffer& other);

    // Leaves the shared arrays: with discard for new empty ones, else for private copies.
    void detach(bool discard);
    void markCached() { m_cached = true; }
    bool isCached() const { return m_cached; }
    // Render thread, before a draw: marks the buffer cached and gives each array of 48 floats or more
    // its GL buffer once; no buffer stays bound, so client-memory pointers set afterwards are unaffected.
    void uploadOnce();
    // Empties both arrays (fresh empty ones when cached).
    void clear();

    // Six vertices for dest; with src, six texture coordinates too.
    void addRect(const Rect& dest);
    void addRect(const Rect& dest, const Rect& src);
    // Four vertices in triangle-strip order for dest and for src.
    void addQuad(const Rect& dest, const Rect& src);
    // One vertex position (free triangles are built so).
    void addVertex(float x, float y);
    // Tiles src over dest from its top-left; the last row and column are cut, not scaled. With a valid
    // area, only the tiles that meet it are added.
    void addRepeatedRects(const Rect& dest, const Rect& src, const Rect& area = Rect());
    // Four rectangles that form a frame of `width` inside rect without overlapping.
    void addBoxBorder(const Rect& rect, int width);

    // Corners over all vertex positions, each starting at 0, so the origin is always inside.
    Rect getBoundingRect() const;

    const VertexArray& getVertexArray() const { return *m_vertices; }
    const VertexArray& getTextureCoordArray() const { return *m_texCoords; }
    // For attaching hardware buffers; the floats themselves change only through the operations above.
    const VertexArrayPtr& getVertices() const { return m_vertices; }
    const VertexArrayPtr& getTexCoords() const { return m_texCoords; }
    uint32 vertexCount() const { return m_vertices->vertexCount(); }

private:
    void beforeChange()
    {
        if (m_cached) detach(false);
    }

    // Set on copies as well as by the painter, so mutable on the source of a copy.
    mutable bool m_cached = false;
    VertexArrayPtr m_vertices;
    VertexArrayPtr m_texCoords;
};
