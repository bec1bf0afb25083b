#pragma once

// Counts the GL calls that upload uniforms or switch programs, by putting counting functions into
// GLEW's entry-point pointers for as long as a GlCallCount lives. Everything calls GL through those
// pointers, so the program's own calls are the ones counted. Render thread only.
#include <GL/glew.h>

namespace gltest {

struct GlCalls
{
    int uniforms = 0;
    int programs = 0;
};

inline GlCalls g_glCalls;

// The entry point in Slot, counted in the field Counter.
template<auto* Slot, int GlCalls::*Counter> struct Counted;
template<class R, class... A, R (**Slot)(A...), int GlCalls::*Counter> struct Counted<Slot, Counter>
{
    static inline R (*original)(A...) = nullptr;
    static R call(A... args)
    {
        ++(g_glCalls.*Counter);
        return original(args...);
    }
    static void install()
    {
        original = *Slot;
        *Slot = &call;
    }
    static void uninstall() { *Slot = original; }
};

class GlCallCount
{
public:
    GlCallCount()
    {
        g_glCalls = {};
        forEach([](auto hook) { hook.install(); });
    }
    ~GlCallCount()
    {
        forEach([](auto hook) { hook.uninstall(); });
    }
    GlCallCount(const GlCallCount&) = delete;
    GlCallCount& operator=(const GlCallCount&) = delete;

    int uniforms() const { return g_glCalls.uniforms; }
    int programs() const { return g_glCalls.programs; }
    void reset() { g_glCalls = {}; }

private:
    template<class F> static void forEach(F f)
    {
        constexpr auto uniforms = &GlCalls::uniforms;
        f(Counted<&__glewUniform1f, uniforms>{});
        f(Counted<&__glewUniform1i, uniforms>{});
        f(Counted<&__glewUniform2f, uniforms>{});
        f(Counted<&__glewUniform4f, uniforms>{});
        f(Counted<&__glewUniformMatrix3fv, uniforms>{});
        f(Counted<&__glewUniformMatrix4fv, uniforms>{});
        f(Counted<&__glewUseProgram, &GlCalls::programs>{});
    }
};

} // namespace gltest
