// GL calls (uniform uploads and program switches) per 1,000 textured draws through the painter,
// whose programs upload a uniform only when its value changed, beside the same draws made with every
// uniform uploaded each time. The draws change colour every 50, texture (and so texture matrix)
// every 5 and transform every 100, as a frame of widgets and texts does. Counters: "calls" and
// "yardstick_calls" per 1,000 draws, "changes" (the uploads that changed something), "ratio" =
// calls / yardstick calls; the goal is uploads only on change, calls <= changes.
#include <bench/support/GraphicsUp.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <framework/graphics/FrameBuffer.h>
#include <framework/graphics/Image.h>
#include <framework/graphics/ShaderProgram.h>
#include <framework/graphics/Texture.h>
#include <framework/graphics/gl.h>
#include <tests/support/GlCalls.h>

namespace {

constexpr int kDraws = 1000;
const Color kColors[4] = {Color::white, Color::red, Color(0.5f, 0.5f, 0.5f, 1.0f), Color::yellow};

struct Scene
{
    FrameBufferPtr target;
    TexturePtr textures[2];
    // What the previous draw used, to count the changes.
    Color color = Color::alpha;
    int texture = -1;
    int shift = -1;
};

Scene& scene()
{
    static Scene s = [] {
        Scene out;
        out.target = g_framebuffers.createFrameBuffer();
        out.target->resize(Size(256, 256));
        out.textures[0] = new Texture(ImagePtr(new Image(Size(32, 32))));
        out.textures[1] = new Texture(ImagePtr(new Image(Size(64, 16))));
        return out;
    }();
    return s;
}

// The painter's draws: its programs skip uploads of unchanged values.
int cachedDraws(Scene& s)
{
    int changes = 0;
    const auto changed = [&changes](auto& last, const auto& now) {
        changes += last != now;
        last = now;
    };
    s.target->bind(); // the transform starts as identity
    for (int i = 0; i < kDraws; ++i) {
        const Color& color = kColors[(i / 50) % 4];
        g_painter->setColor(color);
        if (i % 100 == 99) g_painter->translate(1, 0);
        const int texture = (i / 5) % 2;
        changed(s.color, color);
        changed(s.texture, texture);
        changed(s.shift, (i + 1) / 100);
        g_painter->drawTexturedRect(Rect(i % 200, 10, 16, 16), s.textures[texture], Rect(0, 0, 16, 16));
    }
    s.target->release();
    return changes;
}

// The same draws with every uniform of the painter's textured program sent each time.
void uncachedDraws(Scene& s)
{
    PainterShaderProgram* program = g_painter->getDefaultProgram(Painter::DrawTexturedProgram);
    const auto at = [&](int slot) { return program->getUniformLocation(slot); };
    Matrix3 transform = kIdentity3;
    const Matrix3 projection = Painter::projectionFor(Size(256, 256));
    s.target->bind();
    for (int i = 0; i < kDraws; ++i) {
        const Color& color = kColors[(i / 50) % 4];
        if (i % 100 == 99) transform[6] += 1;
        const TexturePtr& texture = s.textures[(i / 5) % 2];
        texture->update();
        glBindTexture(GL_TEXTURE_2D, texture->getId());
        glUseProgram(program->getProgramId());
        glUniformMatrix3fv(at(PainterShaderProgram::TransformMatrixUniform), 1, GL_FALSE, transform.data());
        glUniformMatrix3fv(at(PainterShaderProgram::ProjectionMatrixUniform), 1, GL_FALSE, projection.data());
        glUniformMatrix3fv(at(PainterShaderProgram::TextureMatrixUniform), 1, GL_FALSE,
                           texture->getTransformMatrix().data());
        glUniform4f(at(PainterShaderProgram::ColorUniform), color.rF(), color.gF(), color.bF(), color.aF());
        glUniform2f(at(PainterShaderProgram::ResolutionUniform), 256, 256);
        glUniform1f(at(PainterShaderProgram::TimeUniform), 0);
        const float x = float(i % 200);
        const float quad[8] = {x, 10, x + 16, 10, x, 26, x + 16, 26};
        const float coords[8] = {0, 0, 16, 0, 0, 16, 16, 16};
        glVertexAttribPointer(PainterShaderProgram::TexCoordAttr, 2, GL_FLOAT, GL_FALSE, 0, coords);
        glVertexAttribPointer(PainterShaderProgram::VertexAttr, 2, GL_FLOAT, GL_FALSE, 0, quad);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    ShaderProgram::release();
    s.target->release();
    g_painter->refreshState();
}

void BM_GlCallsPer1000Draws(benchmark::State& state)
{
    if (!graphicsUp()) {
        state.SkipWithError("needs an X display with GLX");
        return;
    }
    Scene& s = scene();
    cachedDraws(s); // the programs' caches settle on the frame's values
    int calls = 0, changes = 0;
    for (auto _ : state) {
        gltest::GlCallCount count;
        changes = cachedDraws(s);
        calls = count.uniforms() + count.programs();
    }
    glFinish();
    gltest::GlCallCount count;
    uncachedDraws(s);
    const int yardstick = count.uniforms() + count.programs();
    glFinish();
    state.counters["calls"] = calls;
    state.counters["changes"] = changes;
    state.counters["yardstick_calls"] = yardstick;
    state.counters["ratio"] = double(calls) / double(yardstick);
    state.counters["goal_met"] = calls <= changes;
    char label[96];
    std::snprintf(label, sizeof label, "ratio %.3f, goal: calls <= changes (%d <= %d): %s", double(calls) / yardstick,
                  calls, changes, calls <= changes ? "holds" : "MISSED");
    state.SetLabel(label);
}
BENCHMARK(BM_GlCallsPer1000Draws)->Unit(benchmark::kMillisecond);

} // namespace
