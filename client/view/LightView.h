#pragma once

// The light map of one recorded frame of the map: one texel per drawn tile, multiplied over the map.
// Made and filled on the logic thread while the map view records its background pass (things with
// light add their sources, solid grounds mark which sources may reach their tile); appended to the
// draw queue by the foreground pass, which then owns it, and drawn on the render thread. Points are
// pixels of the map's frame buffer; colours are indexes into the 6 x 6 x 6 colour cube; the dimension
// is in tiles.
#include <framework/graphics/DrawQueueItem.h>
#include <framework/stdext/color.h>
#include <framework/stdext/size.h>
#include <framework/stdext/types.h>
#include <vector>

class LightView : public DrawQueueItem
{
public:
    struct LightSource
    {
        Point center;
        uint8 color = 0;
        uint8 intensity = 0; // reach in tiles, roughly
    };
    // Sources from `start` on (in registration order) may light the tile; those before were registered
    // while deeper floors were drawn.
    struct TileLight
    {
        uint64 start = 0;
    };

    // lightTexture is shared with the map view; ambientColor is already multiplied by ambientIntensity.
    // The sprite size is taken now, so that the render thread never reads the sprite manager.
    LightView(const TexturePtr& lightTexture, const Size& dimension, const Rect& dest, const Rect& src,
              const Color& ambientColor, float ambientIntensity);

    // A source at the previous one's point with its colour only raises that one's intensity, unless a
    // tile starts at the new source (solid ground of the floor being drawn, over the previous one).
    void addLightSource(const Point& center, uint8 color, uint8 intensity);
    // The tile under the point gets start as its first source; a point off the table is ignored.
    void setFieldBrightness(const Point& point, uint64 start);

    // Render thread (LightViewDraw.cpp): computes the texels into the buffer shared by all light
    // views, uploads them to the light texture and multiplies the map under destRect by it.
    void draw() override;

    // The RGBA texels, row by row, of the whole dimension: the ambient colour raised by every source
    // that reaches each tile's centre. The buffer grows to W x H x 4 bytes when smaller, never shrinks.
    void computeTexels(std::vector<uint8>& pixels) const;

    const std::vector<LightSource>& getLightSources() const { return m_lightSources; }
    const std::vector<TileLight>& getTileLights() const { return m_tileLights; }
    const TexturePtr& getLightTexture() const { return m_lightTexture; }
    const Size& getDimension() const { return m_dimension; }
    const Rect& getDestRect() const { return m_destRect; }
    const Rect& getSrcRect() const { return m_srcRect; }
    const Color& getAmbientColor() const { return m_ambientColor; }
    float getAmbientIntensity() const { return m_ambientIntensity; }
    int getSpriteSize() const { return m_spriteSize; }

private:
    TexturePtr m_lightTexture;
    Size m_dimension;
    Rect m_destRect;
    Rect m_srcRect;
    Color m_ambientColor;
    float m_ambientIntensity;
    std::vector<LightSource> m_lightSources;
    std::vector<TileLight> m_tileLights;
    // The first source last given to a tile. A floor's tiles are given the count of sources so far, which
    // only grows: no tile can start at the next source unless the last one given does.
    uint64 m_lastTileStart = UINT64_MAX;
    int m_spriteSize;
};
