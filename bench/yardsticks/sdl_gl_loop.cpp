// The plain SDL2 + OpenGL yardsticks of the frame-loop benchmarks (bench/framework/app):
//   sdl_gl_loop start W H            opens a W x H OpenGL window, clears and shows one frame, quits;
//   sdl_gl_loop idle W H FPS SECONDS a frame-limited loop (events, clear, swap, sleep until the next
//                                    frame) that prints the CPU seconds it used per second, measured
//                                    from 0.5 s to the end, as "cpu_s_per_s <value>".
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

int idle(SDL_Window* window, int fps, double seconds)
{
    const Uint64 frequency = SDL_GetPerformanceFrequency();
    const Uint64 interval = frequency / static_cast<Uint64>(fps);
    const Uint64 start = SDL_GetPerformanceCounter();
    const Uint64 end = start + static_cast<Uint64>(seconds * static_cast<double>(frequency));
    const Uint64 from = start + frequency / 2;
    double cpuFrom = -1;
    Uint64 next = start;
    for (Uint64 now = start; now < end; now = SDL_GetPerformanceCounter()) {
        if (cpuFrom < 0 && now >= from)
            cpuFrom = cpuSeconds();
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
        drawFrame(window);
        next += interval;
        now = SDL_GetPerformanceCounter();
        if (next > now)
            SDL_Delay(static_cast<Uint32>((next - now) * 1000 / frequency));
        else
            next = now;
    }
    std::printf("cpu_s_per_s %f\n", (cpuSeconds() - cpuFrom) / (seconds - 0.5));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool isIdle = argc == 6 && std::strcmp(argv[1], "idle") == 0;
    if (!isIdle && !(argc == 4 && std::strcmp(argv[1], "start") == 0)) {
        std::fprintf(stderr, "usage: %s start W H | idle W H FPS SECONDS\n", argv[0]);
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
    } else {
        drawFrame(window);
        std::printf("window up\n");
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return result;
}
