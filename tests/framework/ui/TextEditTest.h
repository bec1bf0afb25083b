#pragma once

// The fixture of the text editor's tests: a font of fixed metrics (every glyph 5 x 10, no spacing, the
// glyph of code c at (5 * (c % 16), 10 * (c / 16)) of its texture) with a texture object that never
// reaches GL, so layout and drawing run without a window; edits made here are destroyed at the end.
#include "UITest.h"

#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/FontManager.h>
#include <framework/graphics/Texture.h>
#include <framework/ui/UITextEdit.h>
#include <memory>
#include <support/Files.h>
#include <support/WriteDirSandbox.h>

// Reaches the protected glyph tables of a loaded font, which only the loader fills.
struct FontTables : BitmapFont
{
    static void give(BitmapFont& font, const TexturePtr& texture)
    {
        font.*(&FontTables::m_texture) = texture;
        Rect* texCoords = font.*(&FontTables::m_glyphsTextureCoords);
        for (int c = 0; c < kGlyphs; ++c)
            texCoords[c] = Rect(5 * (c % 16), 10 * (c / 16), 5, 10);
    }
    // As the loader leaves a code whose cell lies past the glyph image.
    static void dropCell(BitmapFont& font, int code) { (font.*(&FontTables::m_glyphsTextureCoords))[code] = Rect(); }
    // As the loader leaves a glyph wider than what its cell holds: the pixels fewer than the room.
    static void narrowCell(BitmapFont& font, int code, int width)
    {
        (font.*(&FontTables::m_glyphsTextureCoords))[code].setWidth(width);
    }
};

class TextEditTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        m_sandbox = std::make_unique<WriteDirSandbox>("ui-edit");
        ASSERT_TRUE(m_sandbox->ok());
        writeFile(m_sandbox->writeDir() / "fonts/edit.zufont", "Font\n  name: edit\n  texture: none\n"
                                                               "  glyph-size: 5 10\n  height: 10\n"
                                                               "  fixed-glyph-width: 5\n  space-width: 5\n");
        g_fonts.importFont("/fonts/edit");
        ASSERT_TRUE(g_fonts.fontExists("edit"));
        g_fonts.setDefaultFont("edit");
        FontTables::give(*g_fonts.getFont("edit"), TexturePtr(new Texture(Size(80, 160))));
        logged(); // the missing glyph image
        g_ui.getRootWidget()->setRect(Rect(0, 0, 400, 300));
    }
    void TearDown() override
    {
        for (const UITextEditPtr& e : m_edits) {
            if (!e->isDestroyed()) e->destroy();
        }
        m_edits.clear();
        g_drawQueue = nullptr;
        g_fonts.clearFonts();
        UITest::TearDown();
        m_sandbox.reset();
    }

    // An edit on the root at rect, focused, its geometry settled, and known to scripts as `id`.
    UITextEditPtr edit(const Rect& rect = Rect(10, 10, 100, 20), const std::string& id = "e")
    {
        UITextEditPtr e = stdext::make_shared_object<UITextEdit>();
        m_edits.push_back(e);
        e->setId(id);
        g_ui.getRootWidget()->addChild(e);
        e->setRect(rect);
        g_ui.getRootWidget()->focusChild(e, Fw::ActiveFocusReason);
        poll();
        run(id + " = g_ui.getRootWidget():getChildById('" + id + "')");
        return e;
    }

    static bool keyPress(const UITextEditPtr& e, Fw::Key keyCode, int modifiers = Fw::ModifierNone)
    {
        return e->onKeyPress(keyCode, modifiers, 0);
    }

    std::unique_ptr<WriteDirSandbox> m_sandbox;
    std::vector<UITextEditPtr> m_edits;
};
