#pragma once

// The fixture of the font tests: graphics up, a write directory of their own for the font files, and
// the font registry, the texture cache and the text cache emptied afterwards.
#include "graphics_test_support.h"

#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/FontManager.h>
#include <framework/graphics/TextCache.h>
#include <framework/graphics/TextureManager.h>
#include <framework/markup/ZUMLDocument.h>
#include <framework/markup/ZUMLNode.h>
#include <memory>
#include <support/FontFiles.h>

namespace gfxtest {

class FontTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GFX_REQUIRE_GL();
        m_sandbox = std::make_unique<WriteDirSandbox>("fonts");
        ASSERT_TRUE(m_sandbox->ok());
        g_fonts.clearFonts();
    }
    void TearDown() override
    {
        g_fonts.clearFonts();
        g_textures.clearCache();
        g_textCache.clear();
        m_sandbox.reset();
    }

    void writeFont(const fonttest::FontSpec& spec, const std::string& file = {})
    {
        fonttest::writeFont(m_sandbox->writeDir(), spec, file);
    }
    // A font loaded straight from its file, outside the registry.
    BitmapFontPtr loadFile(const std::string& file, const std::string& name)
    {
        const ZUMLDocumentPtr doc = ZUMLDocument::parseFile(file);
        BitmapFontPtr font(new BitmapFont(name));
        font->load(doc->at("Font"));
        return font;
    }
    BitmapFontPtr load(const fonttest::FontSpec& spec)
    {
        writeFont(spec);
        return loadFile("/" + spec.name + ".zufont", spec.name);
    }

    std::unique_ptr<WriteDirSandbox> m_sandbox;
};

} // namespace gfxtest
