// The widget's image texture: from a file, from Base64 text or as a QR code, with the widget's size
// fitted to it.
#include <framework/graphics/Image.h>
#include <framework/graphics/Texture.h>
#include <framework/graphics/TextureManager.h>
#include <framework/resources/Crypt.h>
#include <framework/ui/UIWidget.h>
#include <sstream>

void UIWidget::setImageTexture(const TexturePtr& texture)
{
    m_imageTexture = texture;
    if (texture) {
        const bool widthValid = m_rect.right() >= m_rect.left();
        const bool heightValid = m_rect.bottom() >= m_rect.top();
        Size size = m_rect.size();
        if (m_imageAutoResize) {
            size = texture->getSize();
        } else if (!widthValid) {
            size = Size(texture->getWidth(), heightValid ? size.height() : texture->getHeight());
        } else if (!heightValid) {
            size.setHeight(texture->getHeight());
        }
        if (size != m_rect.size()) setRect(Rect(m_rect.topLeft(), size));
    }
    m_imageMustRecache = true;
}

void UIWidget::setImageSource(const std::string& source)
{
    setImageTexture(source.empty() ? nullptr : g_textures.getTexture(source));
}

void UIWidget::setImageSourceBase64(const std::string& data)
{
    if (data.empty() || data.size() % 4 != 0) {
        setImageTexture(nullptr);
        return;
    }
    std::istringstream in(g_crypt.base64Decode(data));
    setImageTexture(g_textures.loadTexture(in, "base64"));
}

void UIWidget::setQRCode(const std::string& code, int border)
{
    TexturePtr texture;
    if (const ImagePtr image = Image::fromQRCode(code, border)) {
        texture = stdext::make_shared_object<Texture>(image);
        texture->setCacheable(false);
    }
    setImageTexture(texture);
}

void UIWidget::setImageBorder(int border)
{
    m_imageBorder = Sides{border, border, border, border};
    recacheBorderedImage();
}

int UIWidget::getImageTextureWidth() const
{
    return m_imageTexture ? m_imageTexture->getWidth() : 0;
}

int UIWidget::getImageTextureHeight() const
{
    return m_imageTexture ? m_imageTexture->getHeight() : 0;
}
