#pragma once

// A font drawn from one glyph image. What exists so far is what the draw queue records a text with:
// the font's name, its unique number and the texture its glyphs lie in (null until the font is
// loaded; a font without one draws nothing). Threads: any (plain fields, written before sharing).
#include <framework/graphics/declarations.h>
#include <framework/stdext/types.h>
#include <string>

class BitmapFont : public stdext::shared_object
{
public:
    // Takes the next number of a process-wide counter that starts at 1.
    explicit BitmapFont(const std::string& name);
    ~BitmapFont() override;

    const std::string& getName() const { return m_name; }
    int getId() const { return m_id; }
    const TexturePtr& getTexture() const { return m_texture; }

protected:
    std::string m_name;
    int m_id;
    TexturePtr m_texture;
};
