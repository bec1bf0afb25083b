#pragma once

// The draw-queue items of an outfit's coloured body: the picture and its colour mask in one texture,
// the mask's four regions coloured by the outfit's palette colours on the GPU. Recorded on the logic
// thread by Outfit::draw, drawn on the render thread. The queue sees them as its outfit kinds
// (DrawQueueItemOutfit, DrawQueueItemOutfitWithShader), from which it reads only the centring flag.
// Offsets are texture pixels from the picture to its mask; everything else is pixels of the target.
#include <framework/graphics/DrawQueueItem.h>
#include <framework/graphics/declarations.h>
#include <string>

// The four colours of a colour word (head, body, legs, feet from the lowest byte up), one per
// 4 floats, in the order the outfit programs index them.
Matrix4 outfitColorMatrix(uint32 colorWord);

// Coloured by the painter's outfit-layers program, or batched from the atlas, where each (texture,
// frame, colours) is coloured once.
class DrawQueueItemOutfitLayers final : public DrawQueueItemOutfit
{
public:
    DrawQueueItemOutfitLayers(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color,
                              const Point& offset, uint32 colorWord, bool center);
    void draw() override;
    // Colours the frame at its source size into the atlas slot at location.
    void cache(const Point& location) override;
    bool batch() override;

    const Point& getOffset() const { return m_offset; }
    uint32 getColorWord() const { return m_colorWord; }
    // The atlas place of the frame in these colours. A hash, as the atlas keys are: its parts overlap.
    uint64 atlasKey() const;

private:
    // The palette colours times tint: white into the atlas, whose rectangle takes the item's colour.
    void colorInto(const Rect& dest, const Color& tint);

    Point m_offset;
    uint32 m_colorWord;
};

// Through a named program, always drawn alone. Without a program of that name it draws as a plain
// textured rectangle; drawn at another size than its source, it goes through a frame buffer that
// these items share.
class DrawQueueItemOutfitShaded final : public DrawQueueItemOutfitWithShader
{
public:
    DrawQueueItemOutfitShaded(const Rect& dest, const TexturePtr& texture, const Rect& src, const Point& offset,
                              const Point& centerPoint, uint32 colorWord, const std::string& shader, bool center);
    void draw() override;
    void cache(const Point&) override {}

    const Point& getOffset() const { return m_offset; }
    const Point& getCenterPoint() const { return m_centerPoint; }
    uint32 getColorWord() const { return m_colorWord; }
    const std::string& getShader() const { return m_shader; }

private:
    void drawThrough(PainterShaderProgram& program, const Rect& dest);

    Point m_offset;
    Point m_centerPoint;
    uint32 m_colorWord;
    std::string m_shader;
};
