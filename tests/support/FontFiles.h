#pragma once

// Bitmap fonts made by the tests: a glyph image whose cells are drawn from a rule, and its font file.
// Each glyph of code c lights columns [0, width(c)) of the top half of its cell and column 0 of the
// bottom half, so a glyph drawn upside down or shifted shows in the pixels.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <support/Files.h>
#include <support/PngFiles.h>
#include <vector>

namespace fonttest {

struct FontSpec
{
    std::string name = "test";
    int cellWidth = 6, cellHeight = 8;
    int height = 8; // the "height" key
    int firstGlyph = 32;
    int cellsPerRow = 16;
    // Lit columns of each glyph; 0 leaves its cell empty.
    std::function<int(int code)> litWidth = [](int code) { return code == 32 ? 0 : 5; };
    // More lines of the Font node, each "key: value".
    std::vector<std::string> extraKeys;
};

inline int rowsOfCells(const FontSpec& spec)
{
    const int cells = 256 - spec.firstGlyph;
    return (cells + spec.cellsPerRow - 1) / spec.cellsPerRow;
}

// Whether the glyph of `code` lights the pixel (x, y) of its cell.
inline bool litInCell(const FontSpec& spec, int code, int x, int y)
{
    const int width = spec.litWidth(code);
    if (width <= 0) return false;
    return y < spec.height / 2 ? x < width : x == 0;
}

// The glyph image as RGBA bytes, white where lit, transparent elsewhere.
inline std::vector<uint8> glyphPixels(const FontSpec& spec, int& width, int& height)
{
    width = spec.cellWidth * spec.cellsPerRow;
    height = spec.cellHeight * rowsOfCells(spec);
    std::vector<uint8> rgba(size_t(width) * size_t(height) * 4, 0);
    for (int code = spec.firstGlyph; code < 256; ++code) {
        const int k = code - spec.firstGlyph;
        const int left = (k % spec.cellsPerRow) * spec.cellWidth, top = (k / spec.cellsPerRow) * spec.cellHeight;
        for (int y = 0; y < std::min(spec.cellHeight, spec.height); ++y)
            for (int x = 0; x < spec.cellWidth; ++x)
                if (litInCell(spec, code, x, y))
                    std::fill_n(rgba.begin() + long((size_t(top + y) * size_t(width) + size_t(left + x)) * 4), 4, 255);
    }
    return rgba;
}

inline std::string fontFileText(const FontSpec& spec, const std::string& texture)
{
    std::string text = "Font\n  name: " + spec.name + "\n  texture: " + texture +
                       "\n  glyph-size: " + std::to_string(spec.cellWidth) + " " + std::to_string(spec.cellHeight) +
                       "\n  height: " + std::to_string(spec.height) +
                       "\n  first-glyph: " + std::to_string(spec.firstGlyph) + "\n";
    for (const std::string& line : spec.extraKeys)
        text += "  " + line + "\n";
    return text;
}

// Writes <dir>/<file>.png and <dir>/<file>.zufont (file defaults to the font's name).
inline void writeFont(const std::filesystem::path& dir, const FontSpec& spec, std::string file = {})
{
    if (file.empty()) file = spec.name;
    int width = 0, height = 0;
    const std::vector<uint8> rgba = glyphPixels(spec, width, height);
    writeFile(dir / (file + ".png"), pngtest::makePng(width, height, 8, 6, pngtest::rgbaRows(width, rgba)));
    writeFile(dir / (file + ".zufont"), fontFileText(spec, file));
}

} // namespace fonttest
