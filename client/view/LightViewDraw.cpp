// The light map's drawing on the render thread: the texels computed into one buffer shared by all
// light views, loaded into the light texture, and multiplied over the map, one texel under each tile.
#include <client/view/LightView.h>
#include <framework/graphics/Image.h>
#include <framework/graphics/Painter.h>
#include <framework/graphics/QuadBuffer.h>
#include <framework/graphics/Texture.h>
#include <vector>

namespace {

// Only the render thread draws light views, so the buffer needs no lock.
std::vector<uint8>& sharedPixels()
{
    static std::vector<uint8> pixels;
    return pixels;
}

} // namespace

void LightView::draw()
{
    if (!g_painter || !m_lightTexture || m_dimension.width() <= 0 || m_dimension.height() <= 0) return;
    std::vector<uint8>& pixels = sharedPixels();
    computeTexels(pixels);
    // The whole table as the texture's level 0 (the image copies the first W x H x 4 bytes).
    m_lightTexture->replace(ImagePtr(new Image(m_dimension, 4, pixels.data())));
    g_painter->setTexture(m_lightTexture);

    // Texture coordinates in texels: one texel a tile of the frame buffer.
    const float s = float(m_spriteSize);
    const float u1 = float(m_srcRect.left()) / s, v1 = float(m_srcRect.top()) / s;
    const float u2 = float(m_srcRect.right() + 1) / s, v2 = float(m_srcRect.bottom() + 1) / s;
    const float x1 = float(m_destRect.left()), y1 = float(m_destRect.top());
    const float x2 = float(m_destRect.right() + 1), y2 = float(m_destRect.bottom() + 1);
    QuadBuffer coords;
    const float corners[6][4] = {{x1, y1, u1, v1}, {x2, y1, u2, v1}, {x1, y2, u1, v2},
                                 {x1, y2, u1, v2}, {x2, y1, u2, v1}, {x2, y2, u2, v2}};
    for (const auto& c : corners) {
        coords.addVertex(c[0], c[1]);
        coords.getTexCoords()->addVertex(c[2], c[3]);
    }

    g_painter->setColor(Color::white);
    g_painter->setCompositionMode(Painter::CompositionMode_Multiply);
    g_painter->drawTextureCoords(coords, m_lightTexture);
    g_painter->setCompositionMode(Painter::CompositionMode_Normal);
}
