#pragma once

// What the thing-type draw operations hand out besides textured rectangles: one outfit layer's
// placement, and the draw-queue item that draws a frame through a named shader (with the drawing of a
// shaded frame scaled, which the outfit's shaded items share). Items are recorded on the logic thread
// and drawn on the render thread.
#include <framework/graphics/DrawQueueItem.h>
#include <functional>
#include <memory>
#include <string>

struct DrawOutfitParams
{
    Rect dest;
    TexturePtr texture;
    Rect src;
    // The layer's cell relative to layer 0's, for the outfit's colour layers.
    Point offset;
    Color color = Color::white;
};

using DrawOutfitParamsPtr = std::shared_ptr<DrawOutfitParams>;

// A frame drawn through a shader program by `drawAt`, on the render thread: at dest when dest has the
// source's size; otherwise at the source's size into the painter's temporary frame buffer `buffer`,
// which is then drawn scaled to dest (the program works on the frame's own pixels).
void drawShadedFrame(const Rect& dest, const Size& source, int buffer, const std::function<void(const Rect&)>& drawAt);

// Drawn alone, never through the atlas or the batch. Without a program of that name it draws as a plain
// textured rectangle; with one and a destination of another size than the source, it draws into the
// painter's temporary frame buffer first and scales that.
class DrawQueueItemThingWithShader : public DrawQueueItemTexturedRect
{
public:
    DrawQueueItemThingWithShader(const TexturePtr& texture, const Color& color, const Rect& dest, const Rect& src,
                                 const Point& offset, const Point& center, const std::string& shader);
    void draw() override;
    void cache(const Point& location) override {}
    bool batch() override { return false; }

    const Point& getOffset() const { return m_offset; }
    const Point& getCenter() const { return m_center; }
    const std::string& getShader() const { return m_shader; }

private:
    void drawThroughShader(const PainterShaderProgramPtr& program, const Rect& dest);

    Point m_offset;
    Point m_center;
    std::string m_shader;
};
