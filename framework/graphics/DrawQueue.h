#pragma once

// The recorded form of one layer of one frame. The logic thread appends items (what to draw) and
// conditions (painter state over a range of items) to the queue in g_drawQueue; the render thread
// replays a whole queue with draw(). A queue is never recorded and drawn at the same time: the
// application hands whole queues over under its mutex. The queue owns its items and conditions.
// Units: pixels of the target the queue is drawn into.
#include <framework/graphics/Texture.h>
#include <framework/stdext/color.h>
#include <framework/stdext/point.h>
#include <framework/stdext/rect.h>
#include <framework/stdext/size.h>
#include <framework/stdext/types.h>
#include <memory>
#include <string>
#include <vector>

class DrawQueueItem
{
public:
    DrawQueueItem(const TexturePtr& texture, const Color& color);
    virtual ~DrawQueueItem();

    // Draws the item directly with the painter (render thread).
    virtual void draw() {}
    // Copies the item's texture into the atlas at `location` (render thread).
    virtual void cache(const Point& location) {}
    // Appends the item to the draw batch; false when it must be drawn directly.
    virtual bool batch() { return false; }

    const TexturePtr& getTexture() const { return m_texture; }
    const Color& getColor() const { return m_color; }
    void setColor(const Color& color) { m_color = color; }

protected:
    TexturePtr m_texture;
    Color m_color;
};

class DrawQueueItemTexturedRect : public DrawQueueItem
{
public:
    DrawQueueItemTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color);
    void draw() override;
    void cache(const Point& location) override;

    const Rect& getDest() const { return m_dest; }
    const Rect& getSrc() const { return m_src; }
    void setDest(const Rect& dest) { m_dest = dest; }

protected:
    Rect m_dest;
    Rect m_src;
};

class DrawQueueItemFilledRect : public DrawQueueItem
{
public:
    DrawQueueItemFilledRect(const Rect& rect, const Color& color);
    // Drawn directly until the vertex batch exists.
    void draw() override;

    const Rect& getRect() const { return m_rect; }

private:
    Rect m_rect;
};

class DrawQueueItemClearRect : public DrawQueueItem
{
public:
    DrawQueueItemClearRect(const Rect& rect, const Color& color);
    void draw() override;

private:
    Rect m_rect;
};

class DrawQueueItemLine : public DrawQueueItem
{
public:
    DrawQueueItemLine(const std::vector<Point>& points, int width, const Color& color);
    void draw() override;

private:
    std::vector<Point> m_points;
    int m_width;
};

class DrawQueueCondition
{
public:
    DrawQueueCondition(size_t start, size_t end) : m_start(start), m_end(end) {}
    virtual ~DrawQueueCondition() = default;

    virtual void start(DrawQueue& queue) = 0;
    virtual void end(DrawQueue& queue) = 0;

    size_t getStart() const { return m_start; }
    size_t getEnd() const { return m_end; }

protected:
    size_t m_start;
    size_t m_end;
};

class DrawQueueConditionClip : public DrawQueueCondition
{
public:
    DrawQueueConditionClip(size_t start, size_t end, const Rect& rect) : DrawQueueCondition(start, end), m_rect(rect) {}
    void start(DrawQueue& queue) override;
    void end(DrawQueue& queue) override;

    const Rect& getRect() const { return m_rect; }

private:
    Rect m_rect;
    Rect m_prevClip;
};

class DrawQueueConditionRotation : public DrawQueueCondition
{
public:
    DrawQueueConditionRotation(size_t start, size_t end, const Point& center, float angle)
        : DrawQueueCondition(start, end), m_center(center), m_angle(angle)
    {
    }
    void start(DrawQueue& queue) override;
    void end(DrawQueue& queue) override;

    const Point& getCenter() const { return m_center; }
    float getAngle() const { return m_angle; } // radians

private:
    Point m_center;
    float m_angle;
};

// Draws, after its items, a silhouette of every textured rectangle among them in one colour.
class DrawQueueConditionMark : public DrawQueueCondition
{
public:
    DrawQueueConditionMark(size_t start, size_t end, const Color& color)
        : DrawQueueCondition(start, end), m_color(color)
    {
    }
    void start(DrawQueue& queue) override {}
    void end(DrawQueue& queue) override;

private:
    Color m_color;
};

class DrawQueue : public stdext::shared_object
{
public:
    static constexpr int kMaxFrameBufferSide = 2048;

    DrawQueue();
    ~DrawQueue() override;

    // Recording (logic thread). The queue takes ownership.
    void add(DrawQueueItem* item);
    void addCondition(DrawQueueCondition* condition);
    void addFilledRect(const Rect& rect, const Color& color);
    void addTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src,
                         const Color& color = Color::white);
    void addClearRect(const Rect& rect, const Color& color);
    void addLine(const std::vector<Point>& points, int width, const Color& color);
    // Map queues: the items are drawn into a frame buffer of `size`, whose `src` part goes onto `dest`.
    // Sides above 2048 halve the scale until they fit.
    void setFrameBuffer(const Rect& dest, const Size& size, const Rect& src);

    // Replay (render thread): part 0 all items, 1 those before the split index, 2 the rest.
    void draw(uint8 part = 0);

    size_t size() const { return m_items.size(); }
    DrawQueueItem* getItem(size_t index) const { return m_items[index].get(); }
    size_t conditionCount() const { return m_conditions.size(); }
    const DrawQueueCondition* getCondition(size_t index) const { return m_conditions[index].get(); }

    size_t getSplitIndex() const { return m_splitIndex; }
    void setSplitIndex(size_t index) { m_splitIndex = index; }
    void markSplit() { m_splitIndex = m_items.size(); }
    const std::string& getShader() const { return m_shader; }
    void setShader(const std::string& shader) { m_shader = shader; }
    bool hasFrameBuffer() const { return m_useFrameBuffer; }
    const Size& getFrameBufferSize() const { return m_frameBufferSize; }
    const Rect& getFrameBufferDest() const { return m_frameBufferDest; }
    const Rect& getFrameBufferSrc() const { return m_frameBufferSrc; }
    float getScale() const { return m_scale; }

private:
    std::vector<std::unique_ptr<DrawQueueItem>> m_items;
    std::vector<std::unique_ptr<DrawQueueCondition>> m_conditions;
    Size m_frameBufferSize{-1, -1};
    Rect m_frameBufferDest{0, 0, 0, 0};
    Rect m_frameBufferSrc{0, 0, 0, 0};
    size_t m_splitIndex = 0;
    bool m_useFrameBuffer = false;
    float m_scale = 1.0f;
    std::string m_shader;
};

// The queue being recorded (logic thread only).
extern DrawQueuePtr g_drawQueue;
