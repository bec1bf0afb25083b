#include <client/session/Game.h>
#include <client/world/AnimatedText.h>
#include <client/world/Map.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <framework/core/EventDispatcher.h>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/FontManager.h>
#include <framework/stdext/cast.h>

namespace {

const std::string kFontName = "verdana-11px-rounded";

// Pixels risen per second.
constexpr float kRiseSpeed = 48.0f;
// The fade starts after five sixths of the life.
constexpr float kFadeStart = 833.3333f;
constexpr float kFadeLength = 166.66669f;

// A number text by the int rule of the text casts (digits after at most a leading minus), read whole:
// the protocol writes unsigned 32-bit numbers, and merged sums grow past the int range, where the int
// cast stops at its end. Beyond 64 bits the value stops at the end of that range.
int64 wholeNumber(const std::string& text)
{
    int checked = 0;
    if (!stdext::try_from_string<int>(text, checked)) throw stdext::cast_exception::make<std::string, int>();
    return std::strtoll(text.c_str(), nullptr, 10);
}

} // namespace

AnimatedText::AnimatedText()
{
    m_textBlock.setFont(g_fonts.getFont(kFontName));
    m_textBlock.setAlignment(Fw::AlignLeft);
}

AnimatedText::~AnimatedText() = default;

void AnimatedText::onAppear()
{
    m_animationTimer.restart();
    const AnimatedTextPtr self(this);
    g_dispatcher.scheduleEvent(
        "onAppear", [self] { g_map.removeThing(self); }, kLifeMillis);
}

void AnimatedText::setText(const std::string& text)
{
    m_textBlock.setText(text);
}

void AnimatedText::setFont(const std::string& fontName)
{
    m_textBlock.setFont(g_fonts.getFont(fontName));
}

void AnimatedText::setColor(int index)
{
    m_color = Color::fromCubeIndex(index);
}

bool AnimatedText::merge(const AnimatedTextPtr& other)
{
    if (!other || other->m_color != m_color) return false;
    // The same font object, not merely one of the same name.
    if (other->m_textBlock.getFont() != m_textBlock.getFont()) return false;
    if (m_animationTimer.ticksElapsed() > kMergeMillis) return false;
    const int64 a = wholeNumber(getText()), b = wholeNumber(other->getText());
    int64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) sum = a < 0 ? INT64_MIN : INT64_MAX;
    m_textBlock.setText(std::to_string(sum));
    return true;
}

void AnimatedText::drawText(const Point& dest, const Rect& visibleRect)
{
    const float t = float(m_animationTimer.ticksElapsed());
    const Size size = m_textBlock.getTextSize();
    const int w = size.width(), h = size.height();

    int x = dest.x - w / 2;
    // The diagonal drift to the left grows with time.
    if (g_game.getFeature(Kav::GameDiagonalAnimatedText))
        x = static_cast<int>(float(x) - (4.0f * t / 1000.0f + 8.0f * t * t / 1000000.0f));
    const int y = static_cast<int>(float(dest.y) - kRiseSpeed * t / 1000.0f) + m_offset.y;
    x += m_offset.x;

    const Rect rect = Rect::fromCorners(x, y, x + w - 1, y + h - 1);
    if (!visibleRect.contains(rect)) return;
    Color color = m_color;
    if (t > kFadeStart) color.setAlphaF(1.0f - (t - kFadeStart) / kFadeLength);
    m_textBlock.draw(rect, color);
}
