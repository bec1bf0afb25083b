#pragma once

// A short text, usually a number, that rises from a square for one second, fades out over its last
// sixth and takes itself off the map. A new number of the same colour and font at the same square
// within 400 ms is added into it instead (merge). Logic thread only; shared with scripts through
// AnimatedTextPtr. Times are milliseconds of g_clock, offsets pixels.
#include <client/world/Thing.h>
#include <framework/core/Timer.h>
#include <framework/graphics/TextBlock.h>
#include <string>

class AnimatedText : public Thing
{
public:
    static constexpr int kLifeMillis = 1000;
    static constexpr int kMergeMillis = 400;

    AnimatedText();
    ~AnimatedText() override;

    bool isAnimatedText() const override { return true; }
    // Restarts the animation and schedules the removal from the map a second later.
    void onAppear() override;

    void setText(const std::string& text);
    const std::string& getText() const { return m_textBlock.getText(); }
    // The font of that name, the default font when there is none.
    void setFont(const std::string& fontName);
    // A colour of the 6 x 6 x 6 cube (1 to 215); any other index is black.
    void setColor(int index);
    Color getColor() const { return m_color; }
    // Set by the map when texts pile up on one square.
    void setOffset(const Point& offset) { m_offset = offset; }
    const Point& getOffset() const { return m_offset; }
    // Milliseconds since it appeared.
    ticks_t getAge() const { return m_animationTimer.ticksElapsed(); }

    // Adds the other's number into this one when both share colour and font and this one is at most
    // 400 ms old; false otherwise. A text that is not a whole number throws stdext::cast_exception.
    bool merge(const AnimatedTextPtr& other);

    // Risen by the time shown, at the point's centre plus the offset, when all of it lies inside
    // visibleRect.
    void drawText(const Point& dest, const Rect& visibleRect);

private:
    Color m_color = Color::white;
    MilliTimer m_animationTimer;
    TextBlock m_textBlock;
    Point m_offset;
};
