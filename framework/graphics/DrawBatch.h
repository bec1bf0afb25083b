#pragma once

// The one vertex batch (g_drawBatch) into which draw-queue replay merges consecutive items: up to
// 65536 vertices of positions, atlas texture coordinates and colours, drawn by one painter call per
// flush. A vertex with a negative texture coordinate is a plain colour. The batch also holds the
// atlas as render target while textures are copied in; a flush always lets go of it first, so the
// painter never draws a batch into the atlas. Threads: render thread only. Units: pixels.
#include <cstring>
#include <framework/graphics/declarations.h>
#include <framework/stdext/color.h>
#include <framework/stdext/point.h>
#include <framework/stdext/rect.h>

class DrawBatch
{
public:
    static constexpr int kMaxVertices = 65536;
    // The texture coordinate of plain-colour vertices.
    static constexpr float kSolid = -10.0f;

    // Lets go of the atlas, then draws what was added (if anything) and empties the batch.
    void flush();
    // Makes the atlas the render target until the next flush; bound once however often it is called.
    void bindAtlas();
    void releaseAtlas();

    // Callers check room first (see the item kinds); were that ever missed, the batch is flushed
    // rather than written past its arrays. The rectangle writes are inline: replay makes one per item.
    void addFilledRect(const Rect& rect, const Color& color);
    // atlasRect is in atlas pixels.
    void addTexturedRect(const Rect& dest, const Rect& atlasRect, const Color& color)
    {
        reserve(6);
        const int n = m_count;
        writeTexturedRect(n, dest, atlasRect, color);
        m_count = n + 6;
    }
    // A rectangle written at vertex `at` without any check, for replay's runs of rectangles, which
    // keep the count themselves (at + 6 <= kMaxVertices) and hand it back with setCount.
    void writeTexturedRect(int at, const Rect& dest, const Rect& atlasRect, const Color& color)
    {
        writeRect(m_vertices + at * 2, dest);
        writeRect(m_texCoords + at * 2, atlasRect);
        writeSixColors(at, color);
    }
    void setCount(int count) { m_count = count; }
    // The vertex positions of coords, all in one colour.
    void addFillCoords(const QuadBuffer& coords, const Color& color);
    // The vertices of coords with their texture coordinates moved by the atlas location.
    void addTextureCoords(const QuadBuffer& coords, const Point& location, const Color& color);
    // `count` vertices of glyph geometry from `first` on, moved by offset; their texture coordinates
    // are in the atlas's font layer (see fontTexCoord).
    void addGlyphs(const QuadBuffer& coords, const Point& offset, const Color& color, int first, int count);

    // Font-layer texels travel in the batch scaled to the texture layer's pixels and moved right by
    // two layer widths, which the batch program takes as "sample the font layer". With layer size s:
    // x' = x * s / 2048 + 2s, y' = y * s / 2048.
    static float fontLayerBase(int layerSize) { return 2.0f * static_cast<float>(layerSize); }

    int count() const { return m_count; }
    bool isAtlasBound() const { return m_atlasBound; }
    // Vertex i's floats: positions at 2i, texture coordinates at 2i, colours at 4i.
    const float* vertices() const { return m_vertices; }
    const float* texCoords() const { return m_texCoords; }
    const float* colors() const { return m_colors; }

private:
    // Room for n more vertices.
    void reserve(int n)
    {
        if (m_count + n > kMaxVertices) flush();
    }
    // Two triangles, the far edges one past the inclusive corners (summed wide: a corner may stand at
    // the end of the int range).
    static void writeRect(float* out, const Rect& rect)
    {
        const float x1 = float(rect.left()), y1 = float(rect.top());
        const float x2 = float(int64(rect.right()) + 1), y2 = float(int64(rect.bottom()) + 1);
        const float corners[12] = {x1, y1, x2, y1, x1, y2, x1, y2, x2, y1, x2, y2};
        std::memcpy(out, corners, sizeof(corners));
    }
    void writeColor(int first, int n, const Color& color)
    {
        const float rgba[4] = {color.rF(), color.gF(), color.bF(), color.aF()};
        float* out = m_colors + first * 4;
        for (int i = 0; i < n; ++i, out += 4)
            std::memcpy(out, rgba, sizeof(rgba));
    }
    // A rectangle's, spelled out: the loop above costs more than the stores for six.
    void writeSixColors(int first, const Color& color)
    {
        const float rgba[4] = {color.rF(), color.gF(), color.bF(), color.aF()};
        float* out = m_colors + first * 4;
        std::memcpy(out, rgba, sizeof(rgba));
        std::memcpy(out + 4, rgba, sizeof(rgba));
        std::memcpy(out + 8, rgba, sizeof(rgba));
        std::memcpy(out + 12, rgba, sizeof(rgba));
        std::memcpy(out + 16, rgba, sizeof(rgba));
        std::memcpy(out + 20, rgba, sizeof(rgba));
    }

    float m_vertices[kMaxVertices * 2] = {};
    float m_texCoords[kMaxVertices * 2] = {};
    float m_colors[kMaxVertices * 4] = {};
    bool m_atlasBound = false;
    int m_count = 0;
};

extern DrawBatch g_drawBatch;
