// A keystroke in the text editor (one typed character and its layout, measured as a typed character
// and a Backspace, per keystroke) on multi-line texts of 1, 16 and 64 KB, beside laying the same text
// out with calculateGlyphsPositions alone and beside a memcpy of its bytes; goal: under 1 ms a
// keystroke at 64 KB. And a redraw after a layout change (layout, then the quads rebuilt and recorded)
// beside the font's own fillTextCoords of the same text. The font has fixed metrics and a texture that
// never reaches GL; no Lua state is needed (no script field is set).
#include <bench/support/Compare.h>
#include <cstring>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/FontManager.h>
#include <framework/graphics/QuadBuffer.h>
#include <framework/graphics/Texture.h>
#include <framework/ui/UITextEdit.h>
#include <string>
#include <vector>

namespace {

// Gives the default font (never loaded) the metrics of a 6 x 12 font and a texture object.
struct FontSetup : BitmapFont
{
    static void give(BitmapFont& font)
    {
        font.*(&FontSetup::m_glyphHeight) = 12;
        font.*(&FontSetup::m_glyphSpacing) = Size(0, 0);
        font.*(&FontSetup::m_texture) = TexturePtr(new Texture(Size(96, 192)));
        Size* sizes = font.*(&FontSetup::m_glyphsSize);
        Rect* texCoords = font.*(&FontSetup::m_glyphsTextureCoords);
        for (int c = 32; c < kGlyphs; ++c) {
            sizes[c] = Size(6, 12);
            texCoords[c] = Rect(6 * (c % 16), 12 * (c / 16 - 2), 6, 12);
        }
        sizes[10] = Size(1, 12);
    }
};

const BitmapFontPtr& benchFont()
{
    static const BitmapFontPtr font = [] {
        BitmapFontPtr f = g_fonts.getDefaultFont();
        FontSetup::give(*f);
        return f;
    }();
    return font;
}

// Lines of 63 letters and a line break.
std::string multilineText(size_t bytes)
{
    std::string text;
    for (size_t i = 0; text.size() < bytes; ++i)
        text += (i % 64 == 63) ? '\n' : char('a' + i % 26);
    return text;
}

// A focused-looking 400 x 300 multi-line edit holding the text, the cursor at its end.
UITextEditPtr makeEdit(const std::string& text)
{
    benchFont();
    UITextEditPtr edit = stdext::make_shared_object<UITextEdit>();
    edit->setRect(Rect(0, 0, 400, 300));
    edit->setMultiline(true);
    edit->setText(text);
    edit->setCursorPos(-1);
    return edit;
}

void typeAndErase(UITextEdit& edit)
{
    edit.appendText("x");
    edit.removeCharacter(false);
}

void BM_KeystrokeVsLayoutAlone(benchmark::State& state)
{
    const std::string text = multilineText(size_t(state.range(0)) * 1024);
    const UITextEditPtr edit = makeEdit(text);
    const BitmapFontPtr& font = benchFont();
    // Two keystrokes a run on each side.
    compare(
        state, [&] { typeAndErase(*edit); },
        [&] {
            for (int i = 0; i < 2; ++i) {
                Size box;
                benchmark::DoNotOptimize(font->calculateGlyphsPositions(text, Fw::AlignTopLeft, &box).data());
            }
        });
    // The absolute goal, from a run of its own.
    const int runs = 200;
    const double perKeystrokeMs = secondsFor([&] { typeAndErase(*edit); }, runs) / (2.0 * runs) * 1000.0;
    state.counters["ms_per_keystroke"] = perKeystrokeMs;
    state.counters["goal_ms_max"] = 1.0;
    char label[160];
    std::snprintf(label, sizeof label, "ratio %.2f, no goal: reported; %.3f ms a keystroke, goal < 1 ms: %s",
                  state.counters["ratio"].value, perKeystrokeMs, perKeystrokeMs < 1.0 ? "holds" : "MISSED");
    state.SetLabel(label);
    edit->destroy();
}
BENCHMARK(BM_KeystrokeVsLayoutAlone)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeVsMemcpy(benchmark::State& state)
{
    const std::string text = multilineText(size_t(state.range(0)) * 1024);
    const UITextEditPtr edit = makeEdit(text);
    std::vector<char> copy(text.size());
    compare(
        state, [&] { typeAndErase(*edit); },
        [&] {
            for (int i = 0; i < 2; ++i) {
                std::memcpy(copy.data(), text.data(), text.size());
                benchmark::ClobberMemory();
            }
        });
    edit->destroy();
}
BENCHMARK(BM_KeystrokeVsMemcpy)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_RedrawAfterLayoutChange(benchmark::State& state)
{
    const std::string text = multilineText(1024);
    const UITextEditPtr edit = makeEdit(text);
    const BitmapFontPtr& font = benchFont();
    g_drawQueue = stdext::make_shared_object<DrawQueue>();
    QuadBuffer coords;
    compare(
        state,
        [&] {
            edit->update(false);
            g_drawQueue = stdext::make_shared_object<DrawQueue>();
            edit->drawSelf(Fw::ForegroundPane);
        },
        [&] {
            coords.clear();
            font->fillTextCoords(coords, text, Rect(0, 0, 400, 300), Fw::AlignTopLeft);
            benchmark::DoNotOptimize(coords.vertexCount());
        });
    g_drawQueue = nullptr;
    edit->destroy();
}
BENCHMARK(BM_RedrawAfterLayoutChange)->Unit(benchmark::kMicrosecond);

} // namespace
