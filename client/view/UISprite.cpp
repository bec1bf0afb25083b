#include <client/data/SpriteManager.h>
#include <client/view/UISprite.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/Graphics.h>
#include <framework/graphics/Image.h>
#include <framework/graphics/Texture.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

UISprite::UISprite() = default;
UISprite::~UISprite() = default;

void UISprite::setSpriteId(uint32 id)
{
    if (!g_sprites.isLoaded()) return;
    m_spriteId = id;
    makeTexture();
}

void UISprite::makeTexture()
{
    m_spriteTexture = nullptr;
    m_spriteGeneration = g_sprites.getGeneration();
    if (m_spriteId == 0 || !g_sprites.isLoaded()) return;
    // Ids beyond the int range are ids no file holds.
    if (m_spriteId > 0x7FFFFFFF) return;
    ImagePtr image;
    // A sprite the file cannot give (cut short, or not deciphering) shows nothing: the error would
    // otherwise lose the frame being drawn, or the style keys after "sprite-id".
    try {
        image = g_sprites.getSpriteImage(static_cast<int>(m_spriteId));
    } catch (const stdext::exception& e) {
        g_logger.error(stdext::format("sprite %d cannot be read: %s", m_spriteId, e.what()));
    }
    // A CWM sprite is a PNG of any size: one wider or taller than a texture may be would end the program.
    if (image && !g_graphics.fitsTexture(image->getWidth(), image->getHeight())) {
        g_logger.error(stdext::format("sprite %d is %dx%d pixels, too large", m_spriteId, image->getWidth(),
                                      image->getHeight()));
        return;
    }
    if (image) m_spriteTexture = stdext::make_shared_object<Texture>(image);
}

void UISprite::drawSelf(Fw::DrawPane pane)
{
    if (pane != Fw::ForegroundPane) return;
    // The number names a sprite of the file loaded now: one unloaded or loaded since leaves the texture stale.
    if (m_spriteGeneration != g_sprites.getGeneration()) makeTexture();
    const Rect& rect = getRect();
    if (getBackgroundColor().aF() > 0.003f) drawBackground(rect);
    drawImage(rect);
    if (m_spriteVisible && m_spriteTexture) {
        const Rect whole(0, 0, m_spriteTexture->getWidth(), m_spriteTexture->getHeight());
        g_drawQueue->add(new DrawQueueItemTexturedRect(getPaddingRect(), m_spriteTexture, whole, m_spriteColor));
    }
    drawBorder(rect);
    drawIcon(rect);
    drawText(rect);
}

void UISprite::onStyleApply(const std::string& styleName, const ZUMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for (const ZUMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "sprite-id")
            setSpriteId(node->value<unsigned int>());
        else if (tag == "sprite-visible")
            setSpriteVisible(node->value<bool>());
        else if (tag == "sprite-color")
            setSpriteColor(node->value<Color>());
    }
}
