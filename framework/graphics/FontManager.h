#pragma once

// The registry of bitmap fonts (g_fonts): fonts by name in import order, and the default font used
// wherever no font is named or a name is not found. Threads: imports run on the render thread (a
// call elsewhere is posted there as "importFont"); lookups, clearFonts and setDefaultFont come from
// the logic thread. One mutex guards the list and the default, never held while a font loads.
#include <framework/graphics/declarations.h>
#include <mutex>
#include <string>
#include <vector>

class FontManager
{
public:
    // The default font starts as an "emptyfont" that is never loaded and draws nothing.
    FontManager();

    // Releases every font; the default becomes null.
    void terminate();
    // Releases every font; the default becomes a new "emptyfont".
    void clearFonts();
    // Loads a font file (".zufont" added when it has no type). A name already registered keeps its
    // font; failures are logged as "Unable to load font from file '%s': %s".
    void importFont(const std::string& file);
    bool fontExists(const std::string& name);
    // The font of exactly that name, else "font '%s' not found" is logged and the default returned.
    BitmapFontPtr getFont(const std::string& name);
    BitmapFontPtr getDefaultFont();
    void setDefaultFont(const std::string& name);

private:
    // Under the lock: the font of a name, null when absent.
    BitmapFontPtr find(const std::string& name) const;

    std::mutex m_mutex;
    std::vector<BitmapFontPtr> m_fonts;
    BitmapFontPtr m_defaultFont;
};

extern FontManager g_fonts;
