// The outfit's coloured items on the render thread: colouring through the painter's outfit-layers
// program or a named one, and batching the coloured frames through the atlas.
#include <client/data/ThingTypeDraw.h>
#include <client/view/Outfit.h>
#include <client/view/OutfitItems.h>
#include <framework/graphics/Atlas.h>
#include <framework/graphics/DrawBatch.h>
#include <framework/graphics/Painter.h>
#include <framework/graphics/ShaderManager.h>
#include <framework/graphics/ShaderProgram.h>
#include <framework/graphics/Texture.h>

namespace {

// A rectangle needs six vertices, and the batch holds 65535 at most.
constexpr int kMaxCountBeforeRect = 65529;
// Spreads the texture number's bits above the 16 that fit at the top of the key.
constexpr uint64 kTextureHighFactor = 0x9E3779B97F4A7C15ull;
// Spreads the left edge's bits above the 12 that fit in its field.
constexpr uint64 kLeftHighFactor = 0xC2B2AE3D27D4EB4Full;
// Spreads the top edge's bits above the 12 that fit in its field.
constexpr uint64 kTopHighFactor = 0x27D4EB2F165667C5ull;
// Scratch buffer 0 belongs to the thing types' shader items.
constexpr int kShadedFrameBuffer = 1;

// The colour word spread over the whole key, differently for each word (a bijection, 0 kept). A
// plain multiple of it left nearby words nearby in the key's low fields: head colours one apart, in
// textures four numbers apart, met where the frames' heights differed by 27 pixels.
uint64 spreadColorWord(uint32 colorWord)
{
    uint64 z = colorWord;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

Matrix4 outfitColorMatrix(uint32 colorWord)
{
    Matrix4 matrix{};
    for (int part = 0; part < 4; ++part) {
        const Color color = Outfit::paletteColor(int((colorWord >> (8 * part)) & 0xFF));
        matrix[4 * part + 0] = color.rF();
        matrix[4 * part + 1] = color.gF();
        matrix[4 * part + 2] = color.bF();
        matrix[4 * part + 3] = color.aF();
    }
    return matrix;
}

// --- coloured by the outfit-layers program ---

DrawQueueItemOutfitLayers::DrawQueueItemOutfitLayers(const Rect& dest, const TexturePtr& texture, const Rect& src,
                                                     const Color& color, const Point& offset, uint32 colorWord,
                                                     bool center)
    : DrawQueueItemOutfit(dest, texture, src, color, center), m_offset(offset), m_colorWord(colorWord)
{
}

uint64 DrawQueueItemOutfitLayers::atlasKey() const
{
    // Unsigned throughout: the parts wrap as the key is defined to.
    const uint64 texture = uint64(uint32(m_texture->getUniqueId()));
    // Textures are numbered on through a session (the light map takes a number each frame): without
    // the high bits, two textures 65536 numbers apart would share their frames' slots.
    // Sheets of large sprites reach past 4096 pixels across, where the left edge's field ends: its
    // higher bits would land on the texture number's, and a frame would share the slot of one in the
    // texture made next. Down the sheet likewise the top edge's would land on the left edge's, and a
    // frame would share the slot of the one a pixel to its right 4096 pixels higher.
    const uint64 left = uint64(uint32(m_src.left())), top = uint64(uint32(m_src.top()));
    return (texture << 48) + (texture >> 16) * kTextureHighFactor + (left << 36) + (left >> 12) * kLeftHighFactor +
           (top << 24) + (top >> 12) * kTopHighFactor + uint64(uint32(m_src.width())) * 4096 +
           uint64(uint32(m_src.height())) + spreadColorWord(m_colorWord);
}

void DrawQueueItemOutfitLayers::colorInto(const Rect& dest, const Color& tint)
{
    PainterShaderProgram* program = g_painter->getDefaultProgram(Painter::DrawOutfitLayersProgram);
    Matrix4 colors = outfitColorMatrix(m_colorWord);
    const float channels[4] = {tint.rF(), tint.gF(), tint.bF(), tint.aF()};
    for (int i = 0; i < 16; ++i)
        colors[i] *= channels[i % 4];
    g_painter->setMatrixColor(colors);
    g_painter->setShaderProgram(program);
    g_painter->setOffset(m_offset);
    g_painter->drawTexturedRect(dest, m_texture, m_src);
    g_painter->setShaderProgram(nullptr);
}

void DrawQueueItemOutfitLayers::draw()
{
    if (!m_texture) return;
    // Drawn directly, as when the atlas has no room: the item's colour (a fading floor's alpha, the
    // type's opacity) applies here, as the atlas's rectangle applies it.
    colorInto(m_dest, m_color);
}

void DrawQueueItemOutfitLayers::cache(const Point& location)
{
    if (!m_texture) return;
    // The program leaves the transparent pixels alone: what an earlier tenant of the slot left there
    // must go first. At the source size, since the slot is kept by source and colours, not by size.
    const Rect slot(location, m_src.size());
    g_painter->clearRect(Color::alpha, slot);
    colorInto(slot, Color::white);
}

bool DrawQueueItemOutfitLayers::batch()
{
    if (!m_texture) return false;
    if (!m_dest.isValid() || !m_src.isValid()) return true; // draws nothing either way
    m_texture->update();
    bool isNew = false;
    const Point location = g_atlas.place(atlasKey(), m_src.size(), isNew);
    if (location.x < 0) return false;
    if (isNew) {
        g_drawBatch.bindAtlas();
        cache(location);
    }
    if (g_drawBatch.count() > kMaxCountBeforeRect) return false;
    g_drawBatch.addTexturedRect(m_dest, Rect(location, m_src.size()), m_color);
    return true;
}

// --- through a named program ---

DrawQueueItemOutfitShaded::DrawQueueItemOutfitShaded(const Rect& dest, const TexturePtr& texture, const Rect& src,
                                                     const Point& offset, const Point& centerPoint, uint32 colorWord,
                                                     const std::string& shader, bool center)
    : DrawQueueItemOutfitWithShader(dest, texture, src, Color::white, center), m_offset(offset),
      m_centerPoint(centerPoint), m_colorWord(colorWord), m_shader(shader)
{
}

void DrawQueueItemOutfitShaded::draw()
{
    if (!m_texture) return;
    const PainterShaderProgramPtr program = g_shaders.getShader(m_shader);
    if (!program) {
        DrawQueueItemTexturedRect::draw();
        return;
    }
    // Scaled in a widget.
    drawShadedFrame(m_dest, m_src.size(), kShadedFrameBuffer, [&](const Rect& dest) { drawThrough(*program, dest); });
}

void DrawQueueItemOutfitShaded::drawThrough(PainterShaderProgram& program, const Rect& dest)
{
    g_painter->setColor(m_color);
    g_painter->setShaderProgram(&program);
    g_painter->setOffset(m_offset);
    // A program without the colour matrix has a colour there, which the painter sets.
    if (program.hasColorMatrix()) program.setMatrixColor(outfitColorMatrix(m_colorWord));
    program.setCenter(m_centerPoint);
    program.bindMultiTextures();
    g_painter->drawTexturedRect(dest, m_texture, m_src);
    g_painter->setShaderProgram(nullptr);
}
