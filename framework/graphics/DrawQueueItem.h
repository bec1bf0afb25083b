#pragma once

// The items of a draw queue: what to draw, recorded on the logic thread and replayed on the render
// thread. An item draws itself directly (draw), copies its texture into the atlas (cache), or adds
// itself to the draw batch (batch, false when it cannot). Its colour may change after recording
// (a translucent widget fades what it queued). Units: pixels of the queue's target.
#include <framework/graphics/QuadBuffer.h>
#include <framework/graphics/Texture.h>
#include <framework/stdext/color.h>
#include <framework/stdext/point.h>
#include <framework/stdext/rect.h>
#include <framework/stdext/types.h>
#include <string>
#include <utility>
#include <vector>

class DrawQueueItem
{
public:
    // Made by a queue in its own storage, the queue holding the texture's reference for all its items
    // of that texture: such an item counts no reference and is never destroyed (DrawQueue::emplace).
    // Only a queue makes the tag.
    class QueueHeld
    {
        QueueHeld() = default;
        friend class DrawQueue;
    };

    DrawQueueItem(const TexturePtr& texture, const Color& color);
    DrawQueueItem(QueueHeld, Texture* texture, const Color& color)
        : m_texture(texture, stdext::no_add_ref), m_color(color)
    {
    }
    virtual ~DrawQueueItem();
    // A queue-held item's texture pointer counts no reference: assigning over it would release one.
    DrawQueueItem(const DrawQueueItem&) = default;
    DrawQueueItem& operator=(const DrawQueueItem&) = delete;

    // Draws the item with the painter (render thread).
    virtual void draw() {}
    // Copies the item's texture to `location` of the atlas, which is the bound target (render thread).
    virtual void cache(const Point& location) {}
    // Adds the item to the draw batch; false when it must be drawn directly (render thread).
    virtual bool batch() { return false; }
    // Whether drawing `other` now puts the same pixels on the screen as drawing this item did: the
    // render loop skips a frame whose whole recording draws like the last frame drawn. A kind that
    // does not know says no (the base does), and so does one whose drawing moves on by itself (an
    // animated texture, a texture with pending changes, a frame buffer's texture, a shader's time).
    virtual bool drawsLike(const DrawQueueItem& other) const { return false; }

    const TexturePtr& getTexture() const { return m_texture; }
    const Color& getColor() const { return m_color; }
    void setColor(const Color& color) { m_color = color; }

protected:
    // Colour runs as drawn: each run's alpha times the item's. Items in runs are recorded white, so
    // their own colour says only how far a translucent widget (or floor) faded them.
    ColorRuns fadedRuns(const ColorRuns& runs) const;
    static Color fadedBy(Color color, float alpha)
    {
        color.setAlphaF(color.aF() * alpha);
        return color;
    }
    // Places the texture in the atlas, copying it there when the place is new; false when it does
    // not go in (no texture, not cacheable, too large, or the atlas just filled up). A padded place
    // has a border of the texture's edge texels around it, so that an enlarged drawing filtered
    // linearly never blends in a neighbour; location is then where the texture itself starts.
    bool placeInAtlas(Point& location, bool padded = false);
    // The texture with its edge texels repeated one texel around it, from `location` of the atlas.
    void cachePadded(const Point& location);

    TexturePtr m_texture;
    Color m_color;
};

class DrawQueueItemTexturedRect : public DrawQueueItem
{
public:
    // src is in texture pixels.
    DrawQueueItemTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src,
                              const Color& color = Color::white);
    DrawQueueItemTexturedRect(QueueHeld held, const Rect& dest, Texture* texture, const Rect& src, const Color& color)
        : DrawQueueItem(held, texture, color), m_dest(dest), m_src(src)
    {
    }
    void draw() override;
    void cache(const Point& location) override;
    // Never for drawings larger than their source.
    bool batch() override;
    bool drawsLike(const DrawQueueItem& other) const override;

    const Rect& getDest() const { return m_dest; }
    const Rect& getSrc() const { return m_src; }
    void setDest(const Rect& dest) { m_dest = dest; }

protected:
    Rect m_dest;
    Rect m_src;
};

// Triangles in pixels with texture coordinates in texture pixels. Drawn larger than its texels it
// takes a padded atlas place. Drawn other than one to one and not smooth, it is drawn directly so
// that its texels stay sharp: the atlas always filters linearly.
class DrawQueueItemTextureCoords : public DrawQueueItem
{
public:
    DrawQueueItemTextureCoords(const QuadBuffer& coords, const TexturePtr& texture, const Color& color = Color::white);
    void draw() override;
    void cache(const Point& location) override;
    bool batch() override;
    bool drawsLike(const DrawQueueItem& other) const override;

    const QuadBuffer& getCoords() const { return m_coords; }
    // Some triangle covers more pixels than texels in width or height.
    bool isEnlarged() const { return m_enlarged; }
    // Draws with this filtering whatever the texture was last set to: widgets showing one texture
    // may each ask for their own. Unset, the texture's own filtering is used.
    void setSmooth(bool smooth) { m_smooth = smooth ? 1 : 0; }

protected:
    bool isSmooth() const { return m_smooth < 0 ? m_texture->isSmooth() : m_smooth == 1; }
    // Render thread: gives the texture this item's filtering before a direct draw.
    void applySmooth();

    QuadBuffer m_coords;
    bool m_enlarged;
    // Drawn other than one to one somewhere (enlarged or shrunk).
    bool m_resampled;
    int8 m_smooth = -1; // -1: the texture's own, else 0 or 1
    // The texels the coordinates reach, in texture pixels: the batch takes only those inside the texture.
    float m_texelsLeft = 0, m_texelsTop = 0, m_texelsRight = 0, m_texelsBottom = 0;
};

// Runs of quads in their own colours; always drawn directly.
class DrawQueueItemColoredTextureCoords : public DrawQueueItem
{
public:
    DrawQueueItemColoredTextureCoords(const QuadBuffer& coords, const TexturePtr& texture, const ColorRuns& runs);
    void draw() override;
    bool drawsLike(const DrawQueueItem& other) const override;
    const QuadBuffer& getCoords() const { return m_coords; }
    const ColorRuns& getRuns() const { return m_runs; }

private:
    QuadBuffer m_coords;
    ColorRuns m_runs;
};

// Texture coordinates drawn with a program of the shader manager, always directly; nothing without
// a texture or a program of that name.
class DrawQueueItemImageWithShader : public DrawQueueItemTextureCoords
{
public:
    DrawQueueItemImageWithShader(const QuadBuffer& coords, const TexturePtr& texture, const Color& color,
                                 const std::string& shader);
    void draw() override;
    void cache(const Point& location) override;
    bool batch() override { return false; }

private:
    std::string m_shader;
};

class DrawQueueItemFilledRect : public DrawQueueItem
{
public:
    DrawQueueItemFilledRect(const Rect& rect, const Color& color);
    // An invalid rectangle is taken and draws nothing.
    bool batch() override;
    bool drawsLike(const DrawQueueItem& other) const override;

    const Rect& getRect() const { return m_rect; }

private:
    Rect m_rect;
};

// Plain-colour triangles: only the coordinates' vertex positions count.
class DrawQueueItemFillCoords : public DrawQueueItem
{
public:
    DrawQueueItemFillCoords(const QuadBuffer& coords, const Color& color);
    // Only when the batch cannot take the coordinates: more vertices than it holds.
    void draw() override;
    bool batch() override;
    bool drawsLike(const DrawQueueItem& other) const override;

    const QuadBuffer& getCoords() const { return m_coords; }

private:
    QuadBuffer m_coords;
};

// Sets the rectangle to the colour, alpha included, ignoring blending.
class DrawQueueItemClearRect : public DrawQueueItem
{
public:
    DrawQueueItemClearRect(const Rect& rect, const Color& color);
    void draw() override;
    bool drawsLike(const DrawQueueItem& other) const override;

private:
    Rect m_rect;
};

class DrawQueueItemLine : public DrawQueueItem
{
public:
    DrawQueueItemLine(const std::vector<Point>& points, int width, const Color& color);
    void draw() override;
    bool drawsLike(const DrawQueueItem& other) const override;

    const std::vector<Point>& getPoints() const { return m_points; }
    int getWidth() const { return m_width; }

private:
    std::vector<Point> m_points;
    int m_width;
};

// A laid-out text of the text cache, by key; point is the top-left of its box. The item holds the
// cache's entry from recording to drawing, so no trim in between loses it. Glyphs in the atlas's font
// layer go into the batch, the shadow (black at (+1, +1), faded with the item) first.
class DrawQueueItemText : public DrawQueueItem
{
public:
    DrawQueueItemText(const Point& point, const TexturePtr& texture, uint64 key, bool shadow, const Color& color);
    DrawQueueItemText(const Point& point, const TexturePtr& texture, TextRenderCachePtr entry, uint64 key, bool shadow,
                      const Color& color);
    // Made by a queue in its own storage, the queue holding the font texture's reference.
    DrawQueueItemText(QueueHeld held, const Point& point, Texture* texture, TextRenderCachePtr entry, uint64 key,
                      bool shadow, const Color& color)
        : DrawQueueItem(held, texture, color), m_entry(std::move(entry)), m_point(point), m_key(key), m_shadow(shadow),
          m_queueHeld(true), m_recordedAlpha(color.aF())
    {
    }
    // A copy would count a reference its original may not have.
    DrawQueueItemText(const DrawQueueItemText&) = delete;
    ~DrawQueueItemText() override;
    void draw() override;
    bool batch() override;
    bool drawsLike(const DrawQueueItem& other) const override;

    const Point& getPoint() const { return m_point; }
    uint64 getKey() const { return m_key; }
    bool hasShadow() const { return m_shadow; }
    // Opaque black, faded as far as the item was since it was recorded (a translucent widget's text).
    Color shadowColor() const;

private:
    TextRenderCachePtr m_entry;
    Point m_point;
    uint64 m_key;
    bool m_shadow;
    bool m_queueHeld = false;
    float m_recordedAlpha;
};

// Each run colours the glyph quads up to its end (no runs: white); no shadow is drawn.
class DrawQueueItemTextColored : public DrawQueueItem
{
public:
    DrawQueueItemTextColored(const Point& point, const TexturePtr& texture, uint64 key, const ColorRuns& runs,
                             bool shadow);
    DrawQueueItemTextColored(const Point& point, const TexturePtr& texture, TextRenderCachePtr entry, uint64 key,
                             const ColorRuns& runs, bool shadow);
    void draw() override;
    bool batch() override;
    bool drawsLike(const DrawQueueItem& other) const override;

    const Point& getPoint() const { return m_point; }
    uint64 getKey() const { return m_key; }
    const ColorRuns& getRuns() const { return m_runs; }
    bool hasShadow() const { return m_shadow; }

private:
    TextRenderCachePtr m_entry;
    Point m_point;
    uint64 m_key;
    ColorRuns m_runs;
    bool m_shadow;
};

// The world view's outfit kinds derive from these and do their own drawing; the queue reads only
// the centre flag (fitInRect).
class DrawQueueItemOutfit : public DrawQueueItemTexturedRect
{
public:
    DrawQueueItemOutfit(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color, bool center)
        : DrawQueueItemTexturedRect(dest, texture, src, color), m_center(center)
    {
    }
    bool isCentered() const { return m_center; }

protected:
    bool m_center;
};

class DrawQueueItemOutfitWithShader : public DrawQueueItemTexturedRect
{
public:
    DrawQueueItemOutfitWithShader(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color,
                                  bool center)
        : DrawQueueItemTexturedRect(dest, texture, src, color), m_center(center)
    {
    }
    bool batch() override { return false; }
    bool isCentered() const { return m_center; }

protected:
    bool m_center;
};
