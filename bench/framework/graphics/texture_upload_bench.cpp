// Upload throughput of glTexImage2D on this machine (reported, no goal): a texture's first update,
// which uploads its image, beside glTexImage2D called alone on the same pixels. bytes_per_second is
// the figure; "ratio" = Texture::update time / bare glTexImage2D time.
#include <bench/support/GraphicsUp.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <framework/core/EventDispatcher.h>
#include <framework/graphics/Image.h>
#include <framework/graphics/Texture.h>
#include <framework/graphics/gl.h>

namespace {

void BM_TextureUpload(benchmark::State& state)
{
    if (!graphicsUp()) {
        state.SkipWithError("needs an X display with GLX");
        return;
    }
    const int side = int(state.range(0));
    const ImagePtr source(new Image(Size(side, side)));
    double subject = 0, yardstick = 0;
    for (auto _ : state) {
        TexturePtr texture(new Texture(ImagePtr(new Image(*source))));
        auto start = std::chrono::steady_clock::now();
        texture->update();
        glFinish();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        subject += seconds;

        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        start = std::chrono::steady_clock::now();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, source->getPixelData());
        glFinish();
        yardstick += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &id);
        texture.reset();
        g_graphicsDispatcher.poll(); // the texture's GL name goes here
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 4);
    state.counters["ratio"] = subject / yardstick;
}
BENCHMARK(BM_TextureUpload)->Arg(64)->Arg(512)->Arg(2048)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
