// The base-style setters that do more than store a value: the icon's texture and the all-sides
// border setters.
#include <framework/graphics/Texture.h>
#include <framework/graphics/TextureManager.h>
#include <framework/ui/UIWidget.h>

void UIWidget::setIcon(const std::string& iconFile)
{
    if (iconFile.empty()) {
        m_icon = nullptr;
        m_iconPath.clear();
    } else {
        m_icon = g_textures.getTexture(iconFile);
        m_iconPath = iconFile;
    }
    // A clip chosen earlier stays; otherwise the whole texture shows.
    if (m_icon && !m_iconClip.isValid()) m_iconClip = Rect(0, 0, m_icon->getWidth(), m_icon->getHeight());
}

void UIWidget::setBorderWidth(int width)
{
    m_borderWidth = Sides{width, width, width, width};
    updateLayout();
}

void UIWidget::setBorderColor(const Color& color)
{
    for (Color& side : m_borderColor)
        side = color;
    updateLayout();
}
