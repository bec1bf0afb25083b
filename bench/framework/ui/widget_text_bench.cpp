// setText of a 4 KB chat line on a console line widget (wrapped to 400 pixels, its height following the
// text), beside calculateGlyphsPositions alone with the box size on the same line and font: the layout
// that drawing the text does anyway. Goal: ratio <= 3 (the wrap builds a new string, and the height
// needs one layout of the wrapped text).
#include <algorithm>
#include <bench/support/Compare.h>
#include <bench/support/UiFiles.h>
#include <benchmark/benchmark.h>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/FontManager.h>
#include <framework/ui/UIWidget.h>
#include <string>

namespace {

// "Name [12]: " and words of 1 to 9 letters up to 4,096 bytes; `last` ends it, so two lines differ.
std::string chatLine(char last)
{
    std::string line = "Someone Else [123]: ";
    for (int i = 0; line.size() < 4095; ++i)
        line += std::string(size_t(1 + i * 7 % 9), char('a' + i % 26)) + (i % 11 == 10 ? ", " : " ");
    line.resize(4095);
    return line + last;
}

void BM_SetTextWrapped4KChatLine(benchmark::State& state)
{
    UiFiles files;
    // Metrics only: every glyph 6 wide and a 1-pixel gap, spaces 4 wide; no glyph image is needed.
    files.write("chat.zufont", "Font\n  name: chat\n  texture: none\n  glyph-size: 8 14\n  height: 14\n"
                               "  fixed-glyph-width: 6\n  space-width: 4\n  spacing: 1 0\n");
    g_fonts.importFont("/chat");
    const BitmapFontPtr font = g_fonts.getFont("chat");

    const UIWidgetPtr widget = stdext::make_shared_object<UIWidget>();
    widget->setRect(Rect(10, 10, 400, 14));
    widget->setFont("chat");
    widget->setTextWrap(true);
    widget->setTextVerticalAutoResize(true);

    // The text must change each time or setText returns early.
    const std::string lines[2] = {chatLine('x'), chatLine('y')};
    int subjectRuns = 0, yardstickRuns = 0;
    Size box;
    compare(
        state, [&] { widget->setText(lines[++subjectRuns & 1]); },
        [&] {
            benchmark::DoNotOptimize(
                font->calculateGlyphsPositions(lines[++yardstickRuns & 1], Fw::AlignTopLeft, &box).data());
        },
        3.0);
    const std::string& drawn = widget->getDrawText();
    state.counters["lines"] = double(std::count(drawn.begin(), drawn.end(), '\n') + 1);
    widget->destroy();
    g_fonts.clearFonts();
}
BENCHMARK(BM_SetTextWrapped4KChatLine)->Unit(benchmark::kMicrosecond);

} // namespace
