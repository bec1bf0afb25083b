/*
 * Keeps a text measured and ready to record, and remembers its last layout. Changes of text or
 * font drop that memo and measure again, because the quick path in draw does not compare them; box
 * and alignment it compares itself.
 */
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/FontManager.h>
#include <framework/graphics/TextBlock.h>
#include <framework/graphics/TextCache.h>

TextBlock::TextBlock() : m_font(g_fonts.getDefaultFont()) {}
TextBlock::~TextBlock() = default;
TextBlock::TextBlock(const TextBlock&) = default;
TextBlock& TextBlock::operator=(const TextBlock&) = default;

void TextBlock::setText(const std::string& text)
{
    m_colors.clear();
    m_text = text;
    m_memo.entry.reset();
    updateSize();
}

void TextBlock::setFont(const BitmapFontPtr& font)
{
    m_font = font;
    m_memo.entry.reset();
    updateSize();
}

void TextBlock::updateSize()
{
    // Without a font the last measured size stays.
    if (m_font) m_textSize = m_font->calculateTextRectSize(m_text);
}

void TextBlock::wrapText(int maxWidth)
{
    if (!m_font) return;
    m_text = m_font->wrapText(m_text, maxWidth, m_colors.empty() ? nullptr : &m_colors);
    m_memo.entry.reset();
    updateSize();
}

void TextBlock::setColoredText(const std::vector<std::string>& texts)
{
    m_text.clear();
    m_colors.clear();
    m_memo.entry.reset();
    // Runs on across the parts, so each colour is stored with the glyph count at its end: "ab" in
    // red and "c" in blue give 2 and 3.
    int glyphs = 0;
    for (size_t i = 0; i + 1 < texts.size(); i += 2) {
        const std::string& part = texts[i];
        m_text += part;
        // Bytes up to 31, such as a newline, are not counted as glyphs: "a\nb" counts 2.
        for (const char c : part)
            if (static_cast<uint8>(c) > 31) ++glyphs;
        m_colors.emplace_back(glyphs, Color::fromString(texts[i + 1]));
    }
    updateSize();
}

void TextBlock::draw(const Rect& rect, const Color& color)
{
    // Without a font or a current queue nothing is recorded.
    if (!m_font || !g_drawQueue) return;
    if (!m_colors.empty()) {
        m_font->drawColoredText(m_text, rect, m_alignment, m_colors);
        return;
    }
    // The setters of the text and the font drop the memo: a layout it still holds, of this box and
    // alignment, is this text's, and a name drawn frame after frame is recorded without a look-up.
    if (m_memo.size == rect.size() && m_memo.alignment == m_alignment && g_textCache.isCurrent(m_memo))
        g_drawQueue->addText(m_memo, rect.topLeft(), m_font->getTexture(), color, false);
    else
        g_drawQueue->addText(m_font, m_text, rect, m_alignment, color, false, m_memo);
}
