// Picture files turned into textures by the texture manager: any bytes give no texture, a refusal
// as an exception of ours, a still texture of the picture's size, or an animation whose every frame
// has that size and a delay, with frames only from slots the data filled.
#include <cstdint>
#include <cstdlib>
#include <framework/graphics/AnimatedTexture.h>
#include <framework/graphics/PngCodec.h>
#include <framework/graphics/TextureManager.h>
#include <framework/stdext/exception.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PngCodec::MemoryInput in(data, size);
    TexturePtr texture;
    try {
        texture = g_textures.loadTexture(in, "fuzz");
    } catch (const stdext::exception&) {
        return 0;
    }
    if (!texture) return 0;
    if (texture->getWidth() <= 0 || texture->getHeight() <= 0) std::abort();
    if (texture->isAnimatedTexture()) {
        const auto* animated = static_cast<const AnimatedTexture*>(texture.get());
        if (animated->getFrameCount() < 2 || animated->getDelays().size() != animated->getFrameCount()) std::abort();
        for (size_t i = 0; i < animated->getFrameCount(); ++i)
            if (animated->getFrame(i)->getSize() != texture->getSize()) std::abort();
    }
    g_textures.clearCache();
    return 0;
}
