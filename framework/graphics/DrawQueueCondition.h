#pragma once

// Conditions of a draw queue: painter state over the items start <= i < end (clipping, rotation,
// marking). A condition is recorded after the items it covers, and only when they are at least one.
// Replay starts it before its first item and ends it after the batch holding its items was drawn.
#include <cstddef>
#include <framework/graphics/declarations.h>
#include <framework/stdext/color.h>
#include <framework/stdext/point.h>
#include <framework/stdext/rect.h>

class DrawQueueCondition
{
public:
    DrawQueueCondition(size_t start, size_t end) : m_start(start), m_end(end) {}
    virtual ~DrawQueueCondition() = default;

    virtual void start(DrawQueue& queue) = 0;
    virtual void end(DrawQueue& queue) = 0;
    // As DrawQueueItem::drawsLike: the same range and state; a kind that does not know says no.
    virtual bool drawsLike(const DrawQueueCondition& other) const { return false; }
    // Its items are drawn turned: they sample their textures between texels.
    virtual bool turns() const { return false; }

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
    // The clip found at the start narrowed to the rectangle (the rectangle alone when there is none).
    void start(DrawQueue& queue) override;
    // Back to the clip found at the start.
    void end(DrawQueue& queue) override;
    bool drawsLike(const DrawQueueCondition& other) const override;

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
    bool drawsLike(const DrawQueueCondition& other) const override;
    bool turns() const override { return true; }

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
    bool drawsLike(const DrawQueueCondition& other) const override;

    const Color& getColor() const { return m_color; }

private:
    Color m_color;
};
