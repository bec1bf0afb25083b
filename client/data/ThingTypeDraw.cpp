// Queuing a thing type's frames: at a map point, fitted into a rectangle, through a shader, and as
// one outfit layer's placement; and the shader item's drawing on the render thread.
#include <client/data/SpriteManager.h>
#include <client/data/ThingType.h>
#include <client/data/ThingTypeDraw.h>
#include <client/view/LightView.h>
#include <framework/core/Clock.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/FrameBuffer.h>
#include <framework/graphics/Painter.h>
#include <framework/graphics/ShaderManager.h>
#include <framework/graphics/ShaderProgram.h>

namespace {

// Integer halves drop the remainder: corners 0 and 31 give 15.
Point centerOf(const Rect& rect)
{
    return Point((rect.left() + rect.right()) / 2, (rect.top() + rect.bottom()) / 2);
}

// Below this, sizes in cells times 32 pixels and displacements are exact in float.
constexpr int kExactCells = 1 << 16;

// One unsigned comparison covers both ends, -65536 up to 65535. Adding 65536 maps -65536 to 0,
// which passes, and 65536 to 131072, which does not; anything below the range wraps to a large
// number and fails too.
bool exactInFloat(int value)
{
    return uint32(value) + uint32(kExactCells) < uint32(2 * kExactCells);
}

// Takes over the item in either case, so callers can pass a fresh new and must not touch the item
// afterwards: without a queue it is deleted here.
void enqueue(DrawQueueItem* item)
{
    if (g_drawQueue)
        g_drawQueue->add(item);
    else
        delete item;
}

} // namespace

// --- placing frames ---

// Inline: every draw of a map runs through these, and nearly every one finds its texture built.
[[gnu::always_inline]] inline int ThingType::drawableFrame(int layer, int xPattern, int yPattern, int zPattern,
                                                            int animationPhase)
{
    // The phase must be known to be non-negative before the cast to size_t below.
    if (m_null || animationPhase < 0 || animationPhase >= m_animationPhases) return -1;
    // A built texture as getTexture gives it, without the call: what nearly every draw finds.
    const Extras* extras = m_extras.get();
    // The slots may not be sized yet, and a texture built from an earlier generation of sprites
    // must not be used; both cases go to getTexture. This short way skips that call, so it has to
    // refresh m_lastUse itself.
    if (extras && size_t(animationPhase) < extras->phaseTextures.size() &&
        extras->phaseTextures[animationPhase].texture && extras->texturesSprites == g_sprites.getGeneration())
        m_lastUse = wholeSeconds(g_clock.seconds());
    else if (!getTexture(animationPhase))
        return -1;
    // As frameIndex, in 64 bits: scripts pass any numbers.
    const int64 frame = xPattern + int64(m_numPatternX) * (yPattern + int64(m_numPatternY) *
                                                                          (zPattern + int64(m_numPatternZ) * layer));
    // The check is on the combined index, not on each number. With m_numPatternX 4 and the other
    // pattern counts 1, layer 1 and xPattern 2 give 2 + 4 * 1 = 6, which needs at least seven
    // entries in the table.
    if (frame < 0 || uint64(frame) >= builtPhase(animationPhase).frames.visible.size()) return -1;
    return int(frame);
}

// The type grows up and left from dest, and only the visible pixels are placed. With size 32, dest
// (100, 100), 2 x 2 cells, displacement (8, 8) and offset (3, 5), the top left is 3 + 100 - 8 - 32
// = 63 and 5 + 100 - 8 - 32 = 65. The frame must come from drawableFrame: the tables are indexed
// unchecked.
[[gnu::always_inline]] inline Rect ThingType::placeFrame(const Point& dest, int phase, int frame,
                                                          bool scaleDisplacement) const
{
    const int size = g_sprites.getSpriteSize();
    const FrameTables& tables = builtPhase(phase).frames;
    const Rect& visible = tables.visible[frame];
    const Point& offset = tables.offsets[frame];
    int x1, y1;
    // Values kept in the record (16 bits) are exact in float.
    const int width = getWidth(), height = getHeight(), dx = getDisplacementX(), dy = getDisplacementY();
    // Values from the extras may be any int, so they take the integer way only where it gives the
    // same pixels as the float way: 65535 * 32 = 2097120 is well below 2^24, up to which a float
    // holds every whole number.
    if (size == 32 && (nearGeometry() || (exactInFloat(width) && exactInFloat(height) && exactInFloat(dx) && exactInFloat(dy)))) {
        // The usual sprite size scales nothing, and these products are exact in float: the same
        // pixels without the conversions.
        x1 = offset.x + dest.x - dx - (width - 1) * 32;
        y1 = offset.y + dest.y - dy - (height - 1) * 32;
    } else {
        const float s = float(size);
        // Displacements are counted for 32-pixel sprites: with sprites of 64 a displacement of 8
        // becomes 16, or stays 8 when unscaled. Each product is cut to an int by itself, so 5 at
        // size 48 is 7.5 and shifts by 7.
        const float scale = scaleDisplacement ? s / 32.0f : 1.0f;
        x1 = offset.x + dest.x - int(float(dx) * scale) - int(float(width - 1) * s);
        y1 = offset.y + dest.y - int(float(dy) * scale) - int(float(height - 1) * s);
    }
    // The corners keep the visible rectangle's own differences, so the frame is placed at its
    // texture size, unscaled.
    return Rect::fromCorners(x1, y1, x1 + (visible.right() - visible.left()), y1 + (visible.bottom() - visible.top()));
}

// The light sits at the middle of the rectangle passed in, which is that of the visible pixels and
// not of the tile.
void ThingType::addLight(const Rect& where, LightView* lightView) const
{
    if (!lightView || !hasLight()) return;
    const Light light = getLight();
    lightView->addLightSource(centerOf(where), light.color, light.intensity);
}

Color ThingType::withOpacity(Color color) const
{
    // The type's opacity replaces the alpha of the caller's colour, it does not multiply it: alpha
    // 0.5 with opacity 0.8 ends as 0.8. At 1 or more the colour is left as given.
    if (m_extras && m_extras->opacity < 1.0f) color.setAlphaF(m_extras->opacity);
    return color;
}

// Flattened: the queue's append is inlined into the one call that records nearly every map frame.
[[gnu::flatten]] DrawQueueItemTexturedRect* ThingType::draw(const Point& dest, int layer, int xPattern, int yPattern,
                                                            int zPattern, int animationPhase, const Color& color,
                                                            LightView* lightView)
{
    const int frame = drawableFrame(layer, xPattern, yPattern, zPattern, animationPhase);
    if (frame < 0) return nullptr;
    const Rect rect = placeFrame(dest, animationPhase, frame, true);
    // Comes before the queue is looked at, so the light is added even when there is no queue and
    // the answer is null.
    if (lightView) addLight(rect, lightView);
    DrawQueue* queue = g_drawQueue.get();
    if (!queue) return nullptr;
    const PhaseTexture& built = builtPhase(animationPhase);
    return queue->addTexturedRect(rect, built.texture, built.frames.visible[frame], withOpacity(color));
}

void ThingType::drawWithShader(const Point& dest, int layer, int xPattern, int yPattern, int zPattern,
                               int animationPhase, const std::string& shader, LightView* lightView)
{
    const int frame = drawableFrame(layer, xPattern, yPattern, zPattern, animationPhase);
    if (frame < 0) return;
    const Rect rect = placeFrame(dest, animationPhase, frame, true);
    addLight(rect, lightView);
    const FrameTables& tables = builtPhase(animationPhase).frames;
    // The colour is plain white: neither a caller's colour nor the type's opacity applies on this
    // way.
    enqueue(new DrawQueueItemThingWithShader(builtPhase(animationPhase).texture, Color::white, rect,
                                             tables.visible[frame], tables.offsets[frame], centerOf(rect), shader));
}

// Describes a layer relative to layer 0 of the same patterns: destination and source rectangle are
// those of the base frame, and the wanted layer is given as the distance between the two cells in
// the texture. All layers of one outfit frame thus land on the same pixels.
DrawOutfitParamsPtr ThingType::makeDrawOutfitParams(const Point& dest, int layer, int xPattern, int yPattern,
                                                    int zPattern, int animationPhase, const Color& color,
                                                    LightView* lightView)
{
    const int frame = drawableFrame(layer, xPattern, yPattern, zPattern, animationPhase);
    if (frame < 0) return nullptr;
    const FrameTables& tables = builtPhase(animationPhase).frames;
    const int base = frameIndex(0, xPattern, yPattern, zPattern);
    // drawableFrame vouched for the wanted layer's index only, so the base index needs its own
    // check.
    if (base < 0 || size_t(base) >= tables.visible.size()) return nullptr;
    const Rect& baseVisible = tables.visible[base];
    // A base frame without visible pixels gives no rectangle to place the layer on, so the answer
    // is null even if the layer itself has pixels.
    if (baseVisible.right() < baseVisible.left() || baseVisible.bottom() < baseVisible.top()) return nullptr;

    const Rect rect = placeFrame(dest, animationPhase, base, true);
    addLight(rect, lightView);
    auto params = std::make_shared<DrawOutfitParams>();
    params->dest = rect;
    params->texture = builtPhase(animationPhase).texture;
    params->src = baseVisible;
    // Each cell's top left, as the visible top left minus its offset.
    const Point cell = tables.visible[frame].topLeft() - tables.offsets[frame];
    const Point baseCell = baseVisible.topLeft() - tables.offsets[base];
    // With the base visible from (5, 7) at offset (5, 7), its cell starts at (0, 0); a layer
    // visible from (70, 9) at offset (6, 9) has its cell at (64, 0), so the offset is (64, 0)
    // however each frame was trimmed.
    params->offset = cell - baseCell;
    params->color = withOpacity(color);
    return params;
}

Rect ThingType::frameDrawRect(const Point& dest, int layer, int xPattern, int yPattern, int zPattern,
                              int animationPhase)
{
    // Not a mere query: this may build the phase's texture, and it refreshes m_lastUse.
    const int frame = drawableFrame(layer, xPattern, yPattern, zPattern, animationPhase);
    if (frame < 0) return Rect::fromCorners(0, 0, 0, 0);
    return placeFrame(dest, animationPhase, frame, false);
}

// --- fitting frames into rectangles ---

Rect ThingType::fitFrame(const Rect& dest, int phase, int frame, Point& offset) const
{
    // Scales the whole box of cells into dest by the smaller ratio, keeping proportions, then
    // places the visible part in it. A 2 x 2 type of 32-pixel sprites has a box of 64; in a dest
    // of 32 x 32 the scale is 0.5, an offset of 10 shifts by 5 and 40 visible pixels become 20.
    const int s = g_sprites.getSpriteSize();
    const Rect& visible = builtPhase(phase).frames.visible[frame];
    const int width = getWidth(), height = getHeight();
    Size box(int(float(width) * float(s)), int(float(height) * float(s)));
    offset = builtPhase(phase).frames.offsets[frame];
    const bool single = height <= 1 && width < 2;
    const int spanX = visible.right() - visible.left(), spanY = visible.bottom() - visible.top();
    // A larger type whose visible pixels fit one sprite is shown as one sprite, not shrunk with
    // its empty cells. For 2 x 2 cells of 32 and 20 x 24 visible pixels, the offset becomes (12 /
    // 2, 8 / 2) = (6, 4), which centres them.
    if (!single && spanX < s && spanY < s) {
        box = Size(s, s);
        offset = Point((s - (spanX + 1)) / width, (s - (spanY + 1)) / height);
    }
    const float scale = std::min(float(dest.height()) / float(box.height()), float(dest.width()) / float(box.width()));
    const int x1 = dest.left() + int(float(offset.x) * scale), y1 = dest.top() + int(float(offset.y) * scale);
    // The corners are inclusive, hence the 1 taken off: 20 pixels from x1 end at x1 + 19.
    return Rect::fromCorners(x1, y1, x1 + int(float(visible.width()) * scale) - 1,
                             y1 + int(float(visible.height()) * scale) - 1);
}

DrawQueueItemTexturedRect* ThingType::drawInRect(const Rect& dest, int layer, int xPattern, int yPattern, int zPattern,
                                                 int animationPhase, const Color& color)
{
    const float s = float(g_sprites.getSpriteSize());
    // A negative size, such as the -1 a record starts with, would make fitFrame's scale negative;
    // it is refused before a texture is built.
    if (int(float(getWidth()) * s) < 0 || int(float(getHeight()) * s) < 0) return nullptr;
    const int frame = drawableFrame(layer, xPattern, yPattern, zPattern, animationPhase);
    if (frame < 0) return nullptr;
    Point offset;
    const Rect rect = fitFrame(dest, animationPhase, frame, offset);
    if (!g_drawQueue) return nullptr;
    return g_drawQueue->emplace<DrawQueueItemTexturedRect>(
        rect, builtPhase(animationPhase).texture, builtPhase(animationPhase).frames.visible[frame], withOpacity(color));
}

void ThingType::drawWithShaderInRect(const Rect& dest, int layer, int xPattern, int yPattern, int zPattern,
                                     int animationPhase, const std::string& shader)
{
    const float s = float(g_sprites.getSpriteSize());
    if (int(float(getWidth()) * s) < 0 || int(float(getHeight()) * s) < 0) return;
    const int frame = drawableFrame(layer, xPattern, yPattern, zPattern, animationPhase);
    if (frame < 0) return;
    Point offset;
    const Rect rect = fitFrame(dest, animationPhase, frame, offset);
    // The offset is the one fitFrame settled on, which may differ from the table's, and it is not
    // scaled to dest.
    enqueue(new DrawQueueItemThingWithShader(builtPhase(animationPhase).texture, Color::white, rect,
                                             builtPhase(animationPhase).frames.visible[frame], offset, centerOf(rect),
                                             shader));
}

// --- the shader item ---

void drawShadedFrame(const Rect& dest, const Size& source, int buffer, const std::function<void(const Rect&)>& drawAt)
{
    // A blank frame has no source: it draws nothing, and no frame buffer of its size can be bound.
    if (!dest.isValid() || source.width() <= 0 || source.height() <= 0) return;
    // At equal sizes the frame is drawn straight to its place. Otherwise it is drawn at source
    // size into a temporary buffer, which is then stretched over dest, so the shader works on the
    // frame's own pixels and not on scaled ones.
    if (dest.size() == source) {
        drawAt(dest);
        return;
    }
    const FrameBufferPtr& frame = g_framebuffers.getTemporaryFrameBuffer(buffer);
    frame->resize(source);
    frame->bind();
    // Pixels left in the buffer from an earlier use would otherwise show where this frame is
    // transparent.
    g_painter->clear(Color::alpha);
    drawAt(Rect(0, 0, source.width(), source.height()));
    frame->release();
    // drawAt may have left its own colour set; stretching the buffer with it would tint the frame
    // a second time.
    g_painter->setColor(Color::white);
    frame->drawWhole(dest);
}

// The shader is kept by name and looked up only when the item is drawn.
DrawQueueItemThingWithShader::DrawQueueItemThingWithShader(const TexturePtr& texture, const Color& color,
                                                           const Rect& dest, const Rect& src, const Point& offset,
                                                           const Point& center, const std::string& shader)
    : DrawQueueItemTexturedRect(dest, texture, src, color), m_offset(offset), m_center(center), m_shader(shader)
{
}

void DrawQueueItemThingWithShader::draw()
{
    if (!m_texture) return;
    const PainterShaderProgramPtr program = g_shaders.getShader(m_shader);
    // With no shader of that name the frame still appears, as a plain textured rectangle.
    if (!program) {
        DrawQueueItemTexturedRect::draw();
        return;
    }
    // The lambda must draw at the rectangle it is given, which is the buffer's and not m_dest when
    // the sizes differ. It runs before this call returns, so capturing by reference holds.
    drawShadedFrame(m_dest, m_src.size(), 0, [&](const Rect& dest) { drawThroughShader(program, dest); });
}

void DrawQueueItemThingWithShader::drawThroughShader(const PainterShaderProgramPtr& program, const Rect& dest)
{
    g_painter->setColor(m_color);
    g_painter->setShaderProgram(program);
    g_painter->setOffset(m_offset);
    // The centre is the one computed when the item was queued, in the coordinates of m_dest, even
    // while drawing into the buffer.
    program->setCenter(m_center);
    program->bindMultiTextures();
    g_painter->drawTexturedRect(dest, m_texture, m_src);
    // Without this, whatever is painted next, the stretched buffer first of all, would go through
    // the shader again.
    g_painter->setShaderProgram(nullptr);
}
