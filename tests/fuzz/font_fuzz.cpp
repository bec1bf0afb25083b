// Font descriptions and the texts laid out with them. The input is a font file, then a NUL byte, then
// a text. A description that loads gives a font whose glyph widths are measured over a picture made
// from the text (any size against any cell), and whose layout, quads and wrapping of the text stay
// inside the text: one position per byte, quads only for glyphs, a wrapped text at least as long.
#include "FuzzMarkup.h"

#include <cstdint>
#include <cstdlib>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/Image.h>
#include <framework/graphics/QuadBuffer.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/exception.h>
#include <string>

namespace {

class FuzzFont : public BitmapFont
{
public:
    FuzzFont() : BitmapFont("fuzz") {}
    using BitmapFont::calculateGlyphWidths;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Nothing is mounted: every glyph image and texture the descriptions name is missing.
    static const bool resources = g_resources.init(nullptr);
    (void)resources;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string text = split == std::string::npos ? std::string() : input.substr(split + 1);
    const ZUMLDocumentPtr doc = parseFuzzMarkup(data, split == std::string::npos ? size : split, "/fonts/fuzz.zufont");
    if (!doc) return 0;

    stdext::shared_object_ptr<FuzzFont> font(new FuzzFont);
    try {
        font->load(doc->at("Font"));
    } catch (const stdext::exception&) {
        return 0;
    }
    if (font->getGlyphHeight() <= 0) std::abort();

    // A picture of the text's bytes as alpha, 1 to 64 pixels wide.
    const int width = text.empty() ? 1 : 1 + static_cast<uint8_t>(text[0]) % 64;
    const int height = static_cast<int>(text.size()) / width + 1;
    const ImagePtr image(new Image(Size(width, height)));
    for (size_t i = 0; i < text.size(); ++i)
        image->getPixelData()[i * 4 + 3] = static_cast<uint8_t>(text[i]);
    font->calculateGlyphWidths(image, Size(1 + static_cast<int>(text.size() % 17), font->getGlyphHeight()));

    Size box;
    const auto& positions = font->calculateGlyphsPositions(text, Fw::AlignCenter, &box);
    if (positions.size() < text.size()) std::abort();
    QuadBuffer coords;
    font->fillTextCoords(coords, text, Rect(0, 0, 64, 64), Fw::AlignBottomRight);
    if (coords.vertexCount() > text.size() * 6) std::abort();
    ColorRuns runs{{1, Color::red}, {static_cast<int>(text.size()), Color::blue}};
    const int wrapWidth = text.size() > 1 ? static_cast<int8_t>(text[1]) * 4 : 40;
    if (font->wrapText(text, wrapWidth, &runs).size() < text.size()) std::abort();
    return 0;
}
