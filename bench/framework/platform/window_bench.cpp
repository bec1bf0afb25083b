// Cost of the window's input path, each beside a baseline:
// - key translation through the ordered key table vs a flat array indexed by scancode;
// - a mouse move posted as "windowProc" and handled on the next dispatcher poll vs handled in place.
// The ratio of each pair is the figure of interest (the pair's times are printed side by side).
#include <framework/core/EventDispatcher.h>
#include <framework/platform/sdl/SDLTranslate.h>
#include <framework/platform/sdl/SDLWindow.h>

#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_scancode.h>
#include <array>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

const int kScancodes[] = {SDL_SCANCODE_A,  SDL_SCANCODE_KP_8, SDL_SCANCODE_UP, SDL_SCANCODE_F6,
                          SDL_SCANCODE_SPACE, SDL_SCANCODE_LCTRL, SDL_SCANCODE_7, SDL_SCANCODE_SEMICOLON};

void BM_TranslateKey(benchmark::State& state)
{
    const auto table = SDLTranslate::buildKeyTable();
    size_t i = 0;
    for (auto _ : state) {
        const int sc = kScancodes[i++ % std::size(kScancodes)];
        benchmark::DoNotOptimize(SDLTranslate::translateKey(table, sc, 0, (i & 1) != 0));
    }
}
BENCHMARK(BM_TranslateKey);

void BM_TranslateKeyFlatArrayBaseline(benchmark::State& state)
{
    std::array<uint8_t, SDL_NUM_SCANCODES> flat{};
    for (const auto& [sc, key] : SDLTranslate::buildKeyTable())
        flat[static_cast<size_t>(sc)] = key;
    size_t i = 0;
    for (auto _ : state) {
        const int sc = kScancodes[i++ % std::size(kScancodes)];
        benchmark::DoNotOptimize(flat[static_cast<size_t>(sc)]);
    }
}
BENCHMARK(BM_TranslateKeyFlatArrayBaseline);

PlatformMessage mouseMove(int i)
{
    PlatformMessage m;
    m.type = PlatformMessage::MouseMove;
    m.x = i % 600;
    m.y = i % 480;
    return m;
}

void BM_MouseMovePostedAsWindowProc(benchmark::State& state)
{
    auto window = std::make_unique<SDLWindow>();
    int handled = 0;
    window->setOnInputEvent([&](const InputEvent&) { ++handled; });
    int i = 0;
    for (auto _ : state) {
        const PlatformMessage m = mouseMove(i++);
        SDLWindow* w = window.get();
        g_dispatcher.addEvent("windowProc", [w, m] { w->processWindowMessage(m); });
        g_dispatcher.poll();
    }
    benchmark::DoNotOptimize(handled);
}
BENCHMARK(BM_MouseMovePostedAsWindowProc);

void BM_MouseMoveHandledInPlaceBaseline(benchmark::State& state)
{
    auto window = std::make_unique<SDLWindow>();
    int handled = 0;
    window->setOnInputEvent([&](const InputEvent&) { ++handled; });
    int i = 0;
    for (auto _ : state)
        window->processWindowMessage(mouseMove(i++));
    benchmark::DoNotOptimize(handled);
}
BENCHMARK(BM_MouseMoveHandledInPlaceBaseline);

} // namespace
