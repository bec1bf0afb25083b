#pragma once

// One raw sprite of the loaded sprite file, by number, drawn over the padding rectangle. Logic thread
// only; draws on the foreground pane.
#include <client/declarations.h>
#include <framework/graphics/declarations.h>
#include <framework/stdext/color.h>
#include <framework/ui/UIWidget.h>
#include <string>

class UISprite : public UIWidget
{
public:
    UISprite();
    ~UISprite() override;

    void drawSelf(Fw::DrawPane pane) override;
    void onStyleApply(const std::string& styleName, const ZUMLNodePtr& styleNode) override;

    // Ignored until a sprite file is loaded. 0, or a number the file lacks, leaves no texture.
    void setSpriteId(uint32 id);
    void clearSprite() { setSpriteId(0); }
    uint32 getSpriteId() const { return m_spriteId; }
    bool hasSprite() const { return m_spriteTexture != nullptr; }
    void setSpriteColor(const Color& color) { m_spriteColor = color; }
    const Color& getSpriteColor() const { return m_spriteColor; }
    void setSpriteVisible(bool visible) { m_spriteVisible = visible; }
    bool isSpriteVisible() const { return m_spriteVisible; }
    const TexturePtr& getSpriteTexture() const { return m_spriteTexture; }

private:
    // The texture of m_spriteId from the sprite file loaded now; none without one.
    void makeTexture();

    TexturePtr m_spriteTexture;
    // The sprite file's generation the texture was made in.
    uint32 m_spriteGeneration = 0;
    uint32 m_spriteId = 0;
    Color m_spriteColor = Color::white;
    bool m_spriteVisible = true;
};
