// Text layout and wrapping per character, each beside a loop that sums the same glyph advances (the
// least any layout must do).
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/Image.h>
#include <string>

namespace {

// Glyph widths measured from a picture whose cells light 2 to 7 columns; no file and no GL.
class BenchFont : public BitmapFont
{
public:
    BenchFont() : BitmapFont("bench")
    {
        m_glyphHeight = 14;
        m_firstGlyph = 32;
        m_glyphSpacing = Size(1, 2);
        const Size cell(8, 14);
        const ImagePtr image(new Image(Size(cell.width() * 16, cell.height() * 14)));
        for (int code = 32; code < 256; ++code) {
            const int k = code - 32, left = (k % 16) * cell.width(), top = (k / 16) * cell.height();
            const int lit = 2 + code % 6;
            image->getPixelData()[(size_t(top) * size_t(image->getWidth()) + size_t(left + lit - 1)) * 4 + 3] = 255;
        }
        calculateGlyphWidths(image, cell);
        m_glyphsSize[32].setWidth(4);
        m_glyphsSize[10] = Size(1, 14);
    }
};

// A chat-like paragraph of about 1,000 characters with a few line feeds.
std::string paragraph()
{
    std::string text;
    for (int i = 0; text.size() < 1000; ++i)
        text += (i % 9 == 8 ? "line\n" : "word") + std::to_string(i) + " ";
    return text;
}

int sumOfAdvances(const BitmapFont& font, const std::string& text)
{
    int sum = 0;
    for (const char c : text)
        sum += font.getGlyphsSize()[static_cast<uint8>(c)].width() + font.getGlyphSpacing().width();
    return sum;
}

void perCharacter(benchmark::State& state, const std::string& text)
{
    state.counters["per_char"] = benchmark::Counter(
        static_cast<double>(text.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LayoutPerCharacter(benchmark::State& state)
{
    const BenchFont font;
    const std::string text = paragraph();
    Size box;
    // Centred, with the box size: two passes and a position stored per byte, hence the goal of 8.
    compare(
        state, [&] { benchmark::DoNotOptimize(font.calculateGlyphsPositions(text, Fw::AlignCenter, &box).data()); },
        [&] { benchmark::DoNotOptimize(sumOfAdvances(font, text)); }, 8.0);
    perCharacter(state, text);
}
BENCHMARK(BM_LayoutPerCharacter);

void BM_WrapPerCharacter(benchmark::State& state)
{
    const BenchFont font;
    const std::string text = paragraph();
    ColorRuns runs{{100, Color::red}, {500, Color::blue}, {int(text.size()), Color::white}};
    // 200 pixels, three colour runs: it builds a new string, hence the goal of 8.
    compare(
        state, [&] { benchmark::DoNotOptimize(font.wrapText(text, 200, &runs)); },
        [&] { benchmark::DoNotOptimize(sumOfAdvances(font, text)); }, 8.0);
    perCharacter(state, text);
}
BENCHMARK(BM_WrapPerCharacter);

} // namespace
