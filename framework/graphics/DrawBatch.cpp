/*
 * Appends rectangles, quad-buffer vertices and glyphs to parallel arrays of positions, texture
 * coordinates and colours, which a flush hands to the painter in one call. The bulk adds first
 * settle how many vertices to take, then make room, write from the current count on and raise the
 * count last. Making room may flush and set the count back to zero, so write positions must be
 * worked out after it.
 */
#include <algorithm>
#include <framework/graphics/Atlas.h>
#include <framework/graphics/DrawBatch.h>
#include <framework/graphics/Painter.h>
#include <framework/graphics/QuadBuffer.h>

DrawBatch g_drawBatch;

namespace {

// Plain-colour vertices of a rectangle take their texture coordinates from this one: -10 or -9.
constexpr Rect kSolidRect = Rect::fromCorners(-10, -10, -10, -10);

} // namespace

void DrawBatch::flush()
{
    // Stands before the empty check because the atlas can be bound with no vertices waiting;
    // returning first would leave it as the render target.
    releaseAtlas();
    if (m_count == 0) return;
    g_painter->drawBatch(m_vertices, m_texCoords, m_colors, m_count);
    m_count = 0;
}

void DrawBatch::bindAtlas()
{
    if (m_atlasBound) return;
    g_atlas.bind();
    m_atlasBound = true;
}

void DrawBatch::releaseAtlas()
{
    if (!m_atlasBound) return;
    g_atlas.release();
    m_atlasBound = false;
}

void DrawBatch::addFilledRect(const Rect& rect, const Color& color)
{
    // The far edges come out as -10 + 1 = -9, still negative, so all six vertices count as plain
    // colour.
    addTexturedRect(rect, kSolidRect, color);
}

void DrawBatch::addFillCoords(const QuadBuffer& coords, const Color& color)
{
    const VertexArray& vertices = coords.getVertexArray();
    // Two floats make a vertex. The cap guarantees that k fits once a flush has emptied the batch;
    // vertices beyond it are left out.
    const int k = std::min<int>(static_cast<int>(vertices.count() / 2), kMaxVertices);
    reserve(k);
    std::copy(vertices.data(), vertices.data() + k * 2, m_vertices + m_count * 2);
    std::fill(m_texCoords + m_count * 2, m_texCoords + (m_count + k) * 2, kSolid);
    writeColor(m_count, k, color);
    m_count += k;
}

void DrawBatch::addTextureCoords(const QuadBuffer& coords, const Point& location, const Color& color)
{
    const VertexArray& vertices = coords.getVertexArray();
    const VertexArray& texCoords = coords.getTextureCoordArray();
    // Only vertices that have a texture coordinate: a shorter array must not be read past its end.
    const int k =
        std::min<int>({static_cast<int>(vertices.count() / 2), static_cast<int>(texCoords.count() / 2), kMaxVertices});
    reserve(k);
    std::copy(vertices.data(), vertices.data() + k * 2, m_vertices + m_count * 2);
    const float dx = float(location.x), dy = float(location.y);
    const float* in = texCoords.data();
    float* out = m_texCoords + m_count * 2;
    for (int i = 0; i < k; ++i) {
        out[i * 2] = in[i * 2] + dx;
        out[i * 2 + 1] = in[i * 2 + 1] + dy;
    }
    writeColor(m_count, k, color);
    m_count += k;
}

void DrawBatch::addGlyphs(const QuadBuffer& coords, const Point& offset, const Color& color, int first, int count)
{
    const VertexArray& vertices = coords.getVertexArray();
    const VertexArray& texCoords = coords.getTextureCoordArray();
    const int available =
        std::min<int>(static_cast<int>(vertices.count() / 2), static_cast<int>(texCoords.count() / 2)) - first;
    const int k = std::min({count, available, kMaxVertices});
    // A negative first would enlarge available instead of shrinking it, so it needs its own test;
    // a first at or past the end gives k <= 0.
    if (first < 0 || k <= 0) return;
    reserve(k);
    const int layer = g_atlas.getSize();
    const float scale = static_cast<float>(layer) / static_cast<float>(Atlas::kBlockEdge);
    // With a layer of 4096 and a block edge of 2048, scale is 2 and base 8192: texel (100, 50)
    // becomes (8392, 100). Only x carries the base.
    const float base = fontLayerBase(layer);
    const float dx = float(offset.x), dy = float(offset.y);
    const float* inV = vertices.data() + first * 2;
    const float* inT = texCoords.data() + first * 2;
    float* outV = m_vertices + m_count * 2;
    float* outT = m_texCoords + m_count * 2;
    for (int i = 0; i < k * 2; i += 2) {
        outV[i] = inV[i] + dx;
        outV[i + 1] = inV[i + 1] + dy;
        outT[i] = inT[i] * scale + base;
        outT[i + 1] = inT[i + 1] * scale;
    }
    writeColor(m_count, k, color);
    m_count += k;
}
