// The widget's text: plain or in coloured runs, wrapped to the widget's width, the widget resized to
// fit it, its style keys and its drawing.
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/FontManager.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/format.h>
#include <framework/stdext/numeric.h>
#include <framework/stdext/text.h>
#include <framework/ui/UILayout.h>
#include <framework/ui/UIStyleKeys.h>
#include <framework/ui/UITranslator.h>
#include <framework/ui/UIWidget.h>

void UIWidget::initText()
{
    m_font = g_fonts.getDefaultFont();
    drawChanged();
}

void UIWidget::setText(std::string text, bool dontFireLuaCall)
{
    if (m_textOnlyUpperCase) stdext::toupper(text);
    // The runs belong to the text they were set with, even when the same text comes again.
    m_textColors.clear();
    m_drawnTextColors.clear();
    if (text == m_text) return;
    const std::string oldText = std::move(m_text);
    m_text = std::move(text);
    updateText();
    if (!dontFireLuaCall) onTextChange(m_text, oldText);
}

void UIWidget::setColoredText(const std::vector<std::string>& texts, bool dontFireLuaCall)
{
    m_textColors.clear();
    m_drawnTextColors.clear();
    std::string text;
    int glyphs = 0;
    // Pairs of (piece, colour word); a last piece without a colour is left out.
    for (size_t i = 0; texts.size() >= 2 && i + 1 < texts.size(); i += 2) {
        // A word that is not a colour alone takes what its start reads (white when nothing does), and
        // is reported with that colour.
        Color color;
        if (!stdext::try_from_string<Color>(texts[i + 1], color)) {
            color = Color::fromString(texts[i + 1]);
            g_logger.warning(stdext::format("unknown color '%s' in the colored text of widget '%s', %s taken",
                                            texts[i + 1], m_id, color.toHexString()));
        }
        // Stored with eight bits a channel.
        color = Color::fromRGBA8(color.r(), color.g(), color.b(), color.a());
        text += texts[i];
        for (const unsigned char c : texts[i]) {
            if (c >= 32) ++glyphs;
        }
        m_textColors.emplace_back(glyphs, color);
    }
    if (m_textOnlyUpperCase) stdext::toupper(text);
    const std::string oldText = std::move(m_text);
    m_text = std::move(text);
    updateText();
    if (!dontFireLuaCall) onTextChange(m_text, oldText);
}

void UIWidget::setFont(const std::string& fontName)
{
    m_font = g_fonts.getFont(fontName);
    drawChanged();
    updateText();
    onFontChange(fontName);
}

void UIWidget::setTextOnlyUpperCase(bool onlyUpperCase)
{
    m_textOnlyUpperCase = onlyUpperCase;
    setText(m_text);
}

void UIWidget::updateText()
{
    const bool valid = m_rect.isValid();
    drawChanged();
    m_drawnTextColors = m_textColors;
    // Offsets and paddings may be anywhere in the int range: sums are taken wide.
    if (m_textWrap && valid && m_font) {
        const int64 room = int64(getWidth()) - m_textOffset.x;
        m_drawnText = m_font->wrapText(m_text, stdext::saturated_int(room), &m_drawnTextColors);
    } else
        m_drawnText = m_text;
    if (!m_font || (valid && !m_textHorizontalAutoResize && !m_textVerticalAutoResize)) return;

    const Size measured = m_font->calculateTextRectSize(m_drawnText);
    const int64 width = int64(measured.width()) + m_padding.right + m_padding.left + m_textOffset.x;
    const int64 height = int64(measured.height()) + m_padding.bottom + m_padding.top + m_textOffset.y;
    // A wrapped text never changes the width it is wrapped to.
    int64 newWidth = getWidth(), newHeight = getHeight();
    if (newWidth < 1 || (m_textHorizontalAutoResize && !m_textWrap)) newWidth = width;
    if (newHeight < 1 || m_textVerticalAutoResize) newHeight = height;
    // Sizes as far as the layouts place widgets; the top-left corner stays where it is.
    setRect(Rect::fromCorners(m_rect.left(), m_rect.top(), endOf(m_rect.left(), UILayout::clampCoord(newWidth)),
                              endOf(m_rect.top(), UILayout::clampCoord(newHeight))));
}

Size UIWidget::getTextSize() const
{
    return m_font ? m_font->calculateTextRectSize(m_drawnText) : Size(0, 0);
}

void UIWidget::resizeToText()
{
    setSize(getTextSize());
}

std::string UIWidget::getFont() const
{
    return m_font ? m_font->getName() : std::string();
}

void UIWidget::parseTextStyle(const ZUMLNodePtr& styleNode)
{
    static const UIStyleKeys keys = {
        UI_STYLE_KEY("text", w.setText(n->value())),
        UI_STYLE_KEY("text-align", w.setTextAlign(Fw::translateAlignment(n->value()))),
        UI_STYLE_KEY("text-offset", w.setTextOffset(n->value<Point>())),
        UI_STYLE_KEY("text-wrap", w.setTextWrap(n->value<bool>())),
        UI_STYLE_KEY("text-auto-resize", w.setTextAutoResize(n->value<bool>())),
        UI_STYLE_KEY("text-horizontal-auto-resize", w.setTextHorizontalAutoResize(n->value<bool>())),
        UI_STYLE_KEY("text-vertical-auto-resize", w.setTextVerticalAutoResize(n->value<bool>())),
        UI_STYLE_KEY("text-only-upper-case", w.setTextOnlyUpperCase(n->value<bool>())),
        UI_STYLE_KEY("font", w.setFont(n->value())),
        UI_STYLE_KEY("shadow", w.setShadow(n->value<bool>())),
    };
    applyStyleKeys(*this, styleNode, keys);
}

void UIWidget::drawText(const Rect& screenCoords)
{
    // Exactly 0: a nearly transparent text still draws.
    if (m_drawnText.empty() || m_color.aF() == 0.0f) return;
    const Rect textRect =
        UILayout::clampRect(int64(screenCoords.left()) + m_textOffset.x, int64(screenCoords.top()) + m_textOffset.y,
                            screenCoords.right(), screenCoords.bottom());
    if (!m_font) return;
    if (m_drawnTextColors.empty())
        m_font->drawText(m_drawnText, textRect, m_textAlign, m_color, m_shadow);
    else
        m_font->drawColoredText(m_drawnText, textRect, m_textAlign, m_drawnTextColors, m_shadow);
}
