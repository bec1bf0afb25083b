#pragma once

// A metrics-only "verdana-11px-rounded" font (every glyph 10 x 10, no image) in g_fonts: the font every
// creature names itself with, so that making one logs no missing font. g_fonts.clearFonts() drops it.
#include <filesystem>
#include <framework/graphics/FontManager.h>
#include <support/Files.h>
#include <support/LogLines.h>

inline void importNameFont(const std::filesystem::path& writeDir)
{
    writeFile(writeDir / "verdana.zufont", "Font\n  name: verdana-11px-rounded\n  texture: none\n  glyph-size: 10 10\n"
                                           "  height: 10\n  fixed-glyph-width: 10\n  space-width: 10\n");
    LogLines quiet; // the missing glyph image
    g_fonts.importFont("/verdana");
}
