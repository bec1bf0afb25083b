/*
 * Queues what one speaker says and shows it as a single bubble that shrinks as messages expire.
 * Adding a message rebuilds the whole text and starts a timer if none is waiting; the timer drops
 * the oldest message, then either rebuilds and starts the next timer or asks for the bubble to be
 * taken off the map. m_updateEvent is set just while a timer waits, and that is how a new message
 * knows whether to start one. The callbacks hold a StaticTextPtr, so the bubble outlives its
 * removal from elsewhere until they are done.
 */
#include <algorithm>
#include <client/world/Map.h>
#include <client/world/StaticText.h>
#include <framework/core/EventDispatcher.h>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/FontManager.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>

namespace {

const std::string kFontName = "verdana-11px-rounded";

constexpr ticks_t kMinimumLife = 3000;
constexpr ticks_t kLifePerCharacter = 60;

// Yells and the like stay twice as long.
bool isLongLived(int mode)
{
    return mode == 3 || mode == 35 || mode == 43;
}

// The heading after the speaker's name and the bubble colour of the speak modes the bubble knows.
struct SpeakStyle
{
    const char* heading; // null: no heading
    // Read only when heading is set, so both may be null together.
    const char* headingColor;
    Color color;
};

// The styles are statics, so the returned pointer stays valid. Null means an unknown mode, which
// compose shows without a heading.
const SpeakStyle* styleOf(int mode)
{
    static const SpeakStyle says{" says:\n", "#EFEF00", Color::fromRGBA8(239, 239, 0)};
    static const SpeakStyle whispers{" whispers:\n", "#EFEF00", Color::fromRGBA8(239, 239, 0)};
    static const SpeakStyle yells{" yells:\n", "#EFEF00", Color::fromRGBA8(239, 239, 0)};
    static const SpeakStyle monster{nullptr, nullptr, Color::fromRGBA8(254, 101, 0)};
    static const SpeakStyle npc{" says:\n", "#5FF7F7", Color::fromRGBA8(95, 247, 247)};
    switch (mode) {
    case 1:
        return &says;
    case 2:
        return &whispers;
    case 3:
        return &yells;
    case 9:
    case 34:
    case 35:
    case 43:
    case 44:
        return &monster;
    case 10:
    case 51:
        return &npc;
    default:
        return nullptr;
    }
}

} // namespace

StaticText::StaticText()
{
    m_textBlock.setFont(g_fonts.getFont(kFontName));
}

StaticText::~StaticText() = default;

bool StaticText::addMessage(const std::string& name, Kav::MessageMode mode, const std::string& text)
{
    return addColoredMessage(name, mode, {text, ""});
}

bool StaticText::addColoredMessage(const std::string& name, Kav::MessageMode mode,
                                   const std::vector<std::string>& texts)
{
    // The loops here and in compose step by two and read the colour at i + 1, which an odd list
    // would not have.
    if (texts.empty() || texts.size() % 2 != 0) return false;
    if (!m_messages.empty()) {
        if (name != m_name || mode != m_mode) return false;
        // Tested before the new message joins, so the queue can reach 11: at 11 the oldest goes
        // and the new one takes its place. The waiting timer was set for the message just dropped,
        // so it is cancelled and cleared, which makes the end of this method start one for the new
        // front.
        if (m_messages.size() > kMaxQueuedMessages) {
            m_messages.pop_front();
            if (m_updateEvent) m_updateEvent->cancel();
            m_updateEvent = nullptr;
        }
    } else {
        // An emptied bubble keeps its old name and mode but no longer insists on them, so any
        // speaker may take it over.
        m_name = name;
        m_mode = mode;
    }

    ticks_t characters = 0;
    for (size_t i = 0; i < texts.size(); i += 2)
        characters += static_cast<ticks_t>(texts[i].size());
    // The minimum rules up to 50 characters: 20 characters stay 3000 ms and 100 stay 6000 ms, or
    // 12000 ms in a long-lived mode. Colour entries do not count.
    ticks_t life = std::max(kMinimumLife, kLifePerCharacter * characters);
    if (isLongLived(mode)) life *= 2;
    m_messages.push_back({texts, g_clock.millis() + life});

    compose();
    // A timer already waiting belongs to the front message, which a message added at the back does
    // not change.
    if (!m_updateEvent) scheduleUpdate();
    return true;
}

void StaticText::setText(const std::string& text)
{
    // The queue is untouched, so the next compose, on a new message or an expiry, replaces this
    // text.
    m_textBlock.setText(text);
}

void StaticText::setFont(const std::string& fontName)
{
    m_textBlock.setFont(g_fonts.getFont(fontName));
}

std::vector<std::string> StaticText::getMessageLines() const
{
    return m_messages.empty() ? std::vector<std::string>() : m_messages.front().texts;
}

void StaticText::compose()
{
    // Alternates text and colour, as the text block is given it. Ann saying Hi in mode 1 yields
    // her name with the heading, #EFEF00, Hi, and the bubble's colour.
    std::vector<std::string> parts;
    if (const SpeakStyle* style = styleOf(m_mode)) {
        m_color = style->color;
        if (style->heading) {
            parts.push_back(m_name + style->heading);
            parts.emplace_back(style->headingColor);
        }
    } else {
        g_logger.warning(stdext::format("Unknown speak type: %d", static_cast<int>(m_mode)));
    }

    // Taken after the style has set m_color, so that texts without a colour of their own get the
    // mode's. An unknown mode leaves m_color as it was.
    const std::string bubbleColor = m_color.toHexString();
    for (size_t m = 0; m < m_messages.size(); ++m) {
        const std::vector<std::string>& texts = m_messages[m].texts;
        for (size_t i = 0; i < texts.size(); i += 2) {
            parts.push_back(texts[i]);
            // Each message starts on a line of its own.
            if (i + 2 == texts.size() && m + 1 < m_messages.size()) parts.back() += "\n";
            parts.push_back(texts[i + 1].empty() ? bubbleColor : texts[i + 1]);
        }
    }
    m_textBlock.setColoredText(parts);
    m_textBlock.wrapText(kWrapWidth);
}

void StaticText::scheduleUpdate()
{
    // Needs a queued message. A short message behind a long one may have expired before it reaches
    // the front; its delay is then 0 instead of negative.
    const ticks_t delay = std::max<ticks_t>(0, m_messages.front().expiry - g_clock.millis());
    const StaticTextPtr self(this);
    m_updateEvent = g_dispatcher.scheduleEvent(
        "scheduleUpdate",
        [self] {
            // Cleared before update, which may store the next timer here; clearing afterwards
            // would lose it.
            self->m_updateEvent = nullptr;
            self->update();
        },
        static_cast<int>(std::min<ticks_t>(delay, INT32_MAX)));
}

void StaticText::update()
{
    if (!m_messages.empty()) m_messages.pop_front();
    if (!m_messages.empty()) {
        compose();
        scheduleUpdate();
        return;
    }
    const StaticTextPtr self(this);
    // A message said at the square before this runs joins the emptied bubble, which then stays for it.
    g_dispatcher.addEvent("update", [self] {
        if (self->m_messages.empty()) g_map.removeThing(self);
    });
}

void StaticText::drawText(const Point& dest, const Rect& parentRect)
{
    const Size size = m_textBlock.getTextSize();
    const int w = size.width(), h = size.height();
    // Centred 20 pixels right of dest.x, with the bottom edge at dest.y + 4. For dest (100, 100)
    // and a text of 60 by 14, the corners are (90, 91) and (149, 104), both inclusive.
    const int x1 = dest.x - w / 2 + 20, y1 = dest.y - h + 5;
    Rect rect = Rect::fromCorners(x1, y1, x1 + w - 1, dest.y + 4);

    const bool parentEmpty = parentRect.isNull();
    if ((w != 0 || h != 0) && !parentEmpty) {
        // Left and top are corrected last, so they win when the bubble is larger than its parent:
        // the start of the text stays visible and the far end is cut.
        if (rect.right() > parentRect.right()) rect.moveRight(parentRect.right());
        if (rect.bottom() > parentRect.bottom()) rect.moveBottom(parentRect.bottom());
        if (rect.left() < parentRect.left()) rect.moveLeft(parentRect.left());
        if (rect.top() < parentRect.top()) rect.moveTop(parentRect.top());
    }

    // Marks where this bubble's draws begin, so that the clip below covers them and not what was
    // queued earlier.
    const size_t first = g_drawQueue ? g_drawQueue->size() : 0;
    m_textBlock.draw(rect, m_color);
    // A bubble larger than its parent still shows only inside it.
    if (g_drawQueue && g_drawQueue->size() > first && !parentEmpty && !parentRect.contains(rect))
        g_drawQueue->addCondition(new DrawQueueConditionClip(first, g_drawQueue->size(), parentRect));
}
