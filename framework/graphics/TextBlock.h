#pragma once

// A piece of text that the world draws on its own (animated texts, names, speech bubbles): the text,
// its colour runs, its font and measured size, drawn centred in a rectangle through the draw queue's
// text items. A value embedded in its owner; the owner's thread (the logic thread) uses it.
#include <framework/graphics/const.h>
#include <framework/graphics/TextCache.h>
#include <framework/graphics/declarations.h>
#include <framework/stdext/rect.h>
#include <string>
#include <vector>

class TextBlock
{
public:
    // Takes the default font of this moment.
    TextBlock();
    ~TextBlock();
    TextBlock(const TextBlock&);
    TextBlock& operator=(const TextBlock&);

    // Drops the colour runs.
    void setText(const std::string& text);
    void setFont(const BitmapFontPtr& font);
    // Where the text sits in the rectangle it is drawn into (centred by default).
    void setAlignment(Fw::AlignmentFlag alignment) { m_alignment = alignment; }
    void updateSize();
    void wrapText(int maxWidth);
    // Alternating texts and colour texts; a colour that does not read gives white, a last text
    // without a colour is ignored.
    void setColoredText(const std::vector<std::string>& texts);
    // Records the text in the current draw queue; with colour runs the colour is not used.
    void draw(const Rect& rect, const Color& color);

    const std::string& getText() const { return m_text; }
    const Size& getTextSize() const { return m_textSize; }
    const BitmapFontPtr& getFont() const { return m_font; }
    const ColorRuns& getColors() const { return m_colors; }
    Fw::AlignmentFlag getAlignment() const { return m_alignment; }

private:
    std::string m_text;
    ColorRuns m_colors;
    Size m_textSize{-1, -1};
    BitmapFontPtr m_font;
    Fw::AlignmentFlag m_alignment = Fw::AlignCenter;
    // The layout recorded last: a name drawn frame after frame needs no look-up.
    TextLayoutMemo m_memo;
};
