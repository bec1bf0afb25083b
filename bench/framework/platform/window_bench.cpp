// Cost of the window's input path, each beside a baseline:
// - key translation through the ordered key table vs a flat array indexed by scancode;
// - a mouse move posted as "windowProc" and handled on the next dispatcher poll vs handled in place.
// The "ratio" counter is subject time / baseline time over the same number of runs.
#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_scancode.h>
#include <array>
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <framework/core/EventDispatcher.h>
#include <framework/platform/sdl/SDLTranslate.h>
#include <framework/platform/sdl/SDLWindow.h>
#include <memory>

namespace {

const int kScancodes[] = {SDL_SCANCODE_A,     SDL_SCANCODE_KP_8,  SDL_SCANCODE_UP, SDL_SCANCODE_F6,
                          SDL_SCANCODE_SPACE, SDL_SCANCODE_LCTRL, SDL_SCANCODE_7,  SDL_SCANCODE_SEMICOLON};

void BM_TranslateKey(benchmark::State& state)
{
    const auto table = SDLTranslate::buildKeyTable();
    std::array<uint8_t, SDL_NUM_SCANCODES> flat{};
    for (const auto& [sc, key] : table)
        flat[static_cast<size_t>(sc)] = key;
    size_t i = 0;
    compare(
        state,
        [&] {
            const int sc = kScancodes[i++ % std::size(kScancodes)];
            benchmark::DoNotOptimize(SDLTranslate::translateKey(table, sc, 0, (i & 1) != 0));
        },
        [&] {
            const int sc = kScancodes[i++ % std::size(kScancodes)];
            benchmark::DoNotOptimize(flat[static_cast<size_t>(sc)]);
        });
}
BENCHMARK(BM_TranslateKey);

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
    SDLWindow* w = window.get();
    int i = 0;
    compare(
        state,
        [&] {
            const PlatformMessage m = mouseMove(i++);
            g_dispatcher.addEvent("windowProc", [w, m] { w->processWindowMessage(m); });
            g_dispatcher.poll();
        },
        [&] { w->processWindowMessage(mouseMove(i++)); });
    benchmark::DoNotOptimize(handled);
}
BENCHMARK(BM_MouseMovePostedAsWindowProc);

} // namespace
