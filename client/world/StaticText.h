#pragma once

// A speech bubble: the messages one speaker says in one speak mode at one square, shown as coloured
// lines under a heading of the speaker's name and the kind of speech. Each message expires on its own
// (at least 3 s, 60 ms a character, twice that for yells and the like); the bubble takes itself off
// the map when the last is gone. Tiles also use one for their text and countdown. Logic thread only;
// shared with scripts through StaticTextPtr. Times are milliseconds of g_clock.
#include <client/session/MessageMode.h>
#include <client/world/Thing.h>
#include <deque>
#include <framework/core/declarations.h>
#include <framework/graphics/TextBlock.h>
#include <string>
#include <vector>

class StaticText : public Thing
{
public:
    // More than this many queued messages lose the oldest before a new one joins.
    static constexpr size_t kMaxQueuedMessages = 10;
    // Lines wrap to this width in pixels.
    static constexpr int kWrapWidth = 275;

    StaticText();
    ~StaticText() override;

    bool isStaticText() const override { return true; }

    // addColoredMessage with the text in the default colour.
    bool addMessage(const std::string& name, Kav::MessageMode mode, const std::string& text);
    // texts alternate text and colour text ("" for the bubble's colour). Refused (false, nothing
    // changed) when the list is empty or odd, or another speaker or mode is queued.
    bool addColoredMessage(const std::string& name, Kav::MessageMode mode, const std::vector<std::string>& texts);
    // Replaces the shown text (composed lines too).
    void setText(const std::string& text);
    const std::string& getText() const { return m_textBlock.getText(); }
    const Size& getTextSize() const { return m_textBlock.getTextSize(); }
    // The font of that name, the default font when there is none.
    void setFont(const std::string& fontName);
    void setColor(const Color& color) { m_color = color; }
    Color getColor() const { return m_color; }

    const std::string& getName() const { return m_name; }
    Kav::MessageMode getMessageMode() const { return m_mode; }
    // The texts of the oldest message, empty when none is queued.
    std::vector<std::string> getMessageLines() const;
    size_t getMessageCount() const { return m_messages.size(); }

    // The bubble above the point, pushed inside parentRect (and clipped to it when still larger).
    void drawText(const Point& dest, const Rect& parentRect);

private:
    struct Message
    {
        std::vector<std::string> texts;
        ticks_t expiry;
    };

    // The heading and every queued message into the text block, in the mode's colours.
    void compose();
    // The expiry of the oldest message.
    void scheduleUpdate();
    void update();

    std::deque<Message> m_messages;
    std::string m_name;
    Kav::MessageMode m_mode = Kav::MessageMode(0);
    Color m_color = Color::white;
    TextBlock m_textBlock;
    ScheduledEventPtr m_updateEvent;
};
