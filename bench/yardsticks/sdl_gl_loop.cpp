// The plain SDL2 + OpenGL yardsticks of the frame-loop benchmarks (bench/framework/app):
//   sdl_gl_loop start W H            opens a W x H OpenGL window, clears and shows one frame, quits;
//   sdl_gl_loop idle W H FPS SECONDS a frame-limited loop (events, clear, swap, sleep until the next
//                                    frame) that prints the CPU seconds it used per second, measured
//                                    from 0.5 s to the end, as "cpu_s_per_s <value>";
//   sdl_gl_loop keys W H FPS COUNT   the same loop, which prints "window <X window id>" once shown and
//                                    "key <microseconds>" (monotonic clock) when SDL delivers a key
//                                    press; it quits after COUNT presses or 60 s.
#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void drawFrame(SDL_Window* window)
{
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
}

long long monotonicMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Frames at `fps`: events, clear, swap, sleep until the next frame is due. `frame` runs at each frame's
// start with the time (performance counter) and ends the loop by returning false; `event` sees each event.
template<class Frame, class Event>
void frameLoop(SDL_Window* window, int fps, Frame&& frame, Event&& event)
{
    const Uint64 frequency = SDL_GetPerformanceFrequency();
    const Uint64 interval = frequency / static_cast<Uint64>(fps);
    Uint64 next = SDL_GetPerformanceCounter();
    for (Uint64 now = next; frame(now); now = SDL_GetPerformanceCounter()) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            event(e);
        drawFrame(window);
        next += interval;
        now = SDL_GetPerformanceCounter();
        if (next > now)
            SDL_Delay(static_cast<Uint32>((next - now) * 1000 / frequency));
        else
            next = now;
    }
}

int idle(SDL_Window* window, int fps, double seconds)
{
    const Uint64 frequency = SDL_GetPerformanceFrequency();
    const Uint64 start = SDL_GetPerformanceCounter();
    const Uint64 end = start + static_cast<Uint64>(seconds * static_cast<double>(frequency));
    const Uint64 from = start + frequency / 2;
    double cpuFrom = -1;
    frameLoop(
        window, fps,
        [&](Uint64 now) {
            if (cpuFrom < 0 && now >= from)
                cpuFrom = cpuSeconds();
            return now < end;
        },
        [](const SDL_Event&) {});
    std::printf("cpu_s_per_s %f\n", (cpuSeconds() - cpuFrom) / (seconds - 0.5));
    return 0;
}

int keys(SDL_Window* window, int fps, int count)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return 1;
    std::printf("window %lu\n", static_cast<unsigned long>(info.info.x11.window));
    std::fflush(stdout);
    const Uint64 end = SDL_GetPerformanceCounter() + 60 * SDL_GetPerformanceFrequency();
    int seen = 0;
    frameLoop(
        window, fps, [&](Uint64 now) { return seen < count && now < end; },
        [&](const SDL_Event& e) {
            if (e.type == SDL_KEYDOWN && !e.key.repeat) {
                std::printf("key %lld\n", monotonicMicros());
                std::fflush(stdout);
                ++seen;
            }
        });
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool isIdle = argc == 6 && std::strcmp(argv[1], "idle") == 0;
    const bool isKeys = argc == 6 && std::strcmp(argv[1], "keys") == 0;
    if (!isIdle && !isKeys && !(argc == 4 && std::strcmp(argv[1], "start") == 0)) {
        std::fprintf(stderr, "usage: %s start W H | idle W H FPS SECONDS | keys W H FPS COUNT\n", argv[0]);
        return 2;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("yardstick", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          std::atoi(argv[2]), std::atoi(argv[3]), SDL_WINDOW_OPENGL);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context)
        return 1;
    SDL_GL_SetSwapInterval(0);
    int result = 0;
    if (isIdle) {
        result = idle(window, std::atoi(argv[4]), std::atof(argv[5]));
    } else if (isKeys) {
        result = keys(window, std::atoi(argv[4]), std::atoi(argv[5]));
    } else {
        drawFrame(window);
        std::printf("window up\n");
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return result;
}
